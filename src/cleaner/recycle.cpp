#include "cleaner/recycle.h"

#include <algorithm>

namespace orvik::cleaner {

RecycleBinTotals query_recycle_bin(platform::Shell& shell) {
    auto info = shell.recycle_bin_info();
    if (!info.ok()) return {};
    return {info->bytes, info->items};
}

namespace {

// The reasons in the order the report gives them.
constexpr std::string_view kReasons[] = {"inUse", "denied", "readOnlyDrive", "failed", "notDeleted"};

std::string reason_for(const Error& error) {
    switch (error.code()) {
        case ErrorCode::AccessDenied: return "denied";
        case ErrorCode::InUse: return "inUse";
        case ErrorCode::ReadOnlyAsIs: return "readOnlyDrive";
        default: return "failed";
    }
}

std::string reason_for(const Status& status) { return status.ok() ? "notDeleted" : reason_for(status.error()); }

// What the bins still hold, by reason: each item the program's own pass left under its own
// reason, and what else is there (the shell's part, or a bin folder the pass could not go
// through) under `rest`. The items add up to `left_items`, however many the pass met (an item
// restored meanwhile is no longer there); one reason alone holds all `left_bytes`.
std::vector<LeftForReason> left_by_reason(const platform::LeftInBin& own, const std::string& rest,
                                          uint64_t left_items, uint64_t left_bytes) {
    std::vector<LeftForReason> by_reason;
    for (std::string_view name : kReasons) by_reason.push_back({std::string(name), 0, 0});
    auto slot = [&](const std::string& name) -> LeftForReason& {
        return *std::find_if(by_reason.begin(), by_reason.end(), [&](const auto& r) { return r.reason == name; });
    };
    uint64_t items = left_items, bytes = left_bytes;
    for (const platform::StayedItem& item : own.items) {
        if (items == 0) break;
        LeftForReason& left = slot(reason_for(item.why));
        const uint64_t taken = std::min(item.bytes, bytes);
        ++left.items;
        left.bytes += taken;
        --items;
        bytes -= taken;
    }
    if (items > 0) {
        LeftForReason& left = slot(rest);
        left.items += items;
        left.bytes += bytes;
    }
    std::erase_if(by_reason, [](const LeftForReason& r) { return r.items == 0; });
    if (by_reason.size() == 1) by_reason.front().bytes = left_bytes;
    return by_reason;
}

}  // namespace

EmptyingReport empty_recycle_bin(platform::Shell& shell) {
    auto before = shell.recycle_bin_info();
    Status status = shell.empty_recycle_bin();
    auto after = shell.recycle_bin_info();
    // Items the shell leaves for their read-only attribute were deleted by the user and asked
    // to be emptied: the program deletes them as they are. What still stays (in use, protected)
    // is reported with the reason the program met for each item, else the shell's.
    platform::LeftInBin own;
    if (after.ok() && after->items > 0) {
        own = shell.delete_left_in_recycle_bin();
        after = shell.recycle_bin_info();
    }
    EmptyingReport report;
    if (after.ok()) {
        report.left_bytes = after->bytes;
        report.left_items = after->items;
    } else if (!status.ok()) {
        // Nothing can be said to have gone.
        report.left_bytes = before.ok() ? before->bytes : 0;
        report.left_items = before.ok() ? std::max<uint64_t>(before->items, 1) : 1;
    }
    if (before.ok()) {
        report.removed_bytes = before->bytes > report.left_bytes ? before->bytes - report.left_bytes : 0;
        report.removed_items = before->items > report.left_items ? before->items - report.left_items : 0;
    }
    if (report.left_items > 0) {
        const std::string rest = own.unreached.ok() ? reason_for(status) : reason_for(own.unreached);
        report.reasons = left_by_reason(own, rest, report.left_items, report.left_bytes);
        report.reason = report.reasons.front().reason;
    }
    return report;
}

Json to_json(const EmptyingReport& report) {
    Json out = Json::object();
    out["removedBytes"] = report.removed_bytes;
    out["removedItems"] = report.removed_items;
    out["leftBytes"] = report.left_bytes;
    out["leftItems"] = report.left_items;
    out["reason"] = report.reason;
    Json reasons = Json::array();
    for (const LeftForReason& left : report.reasons) {
        Json one = Json::object();
        one["reason"] = left.reason;
        one["items"] = left.items;
        one["bytes"] = left.bytes;
        reasons.push_back(std::move(one));
    }
    out["reasons"] = std::move(reasons);
    return out;
}

}  // namespace orvik::cleaner
