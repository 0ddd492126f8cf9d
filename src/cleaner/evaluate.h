// Item evaluation: what one scan item would clean (files its FileKeys find, folders to remove
// once empty, registry keys and values that exist, its special action). Nothing is deleted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cleaner/guards.h"
#include "cleaner/records.h"
#include "platform/platform.h"

namespace orvik::cleaner {

struct Evaluation {
    CleanItem item;
    ItemResult result;
};

// Nothing when the scan is cancelled before the item starts, or when it finds nothing.
std::optional<Evaluation> evaluate_item(platform::Platform& platform, const ProtectedFolders& protected_folders,
                                        ScanContext& context, const ScanItem& item);

// The comparison form of a registry key: long root names shortened ("hkcu"), everything lower
// case. "HKEY_CURRENT_USER\Software\X" and "hkcu\software\x" give the same text.
std::string normalize_registry_key(std::string_view key);

}  // namespace orvik::cleaner
