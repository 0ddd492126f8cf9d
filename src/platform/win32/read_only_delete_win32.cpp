#include "platform/win32/read_only_delete_win32.h"

namespace orvik::platform::win32 {
namespace {

// What FileBasicInfo sets (as SetFileAttributesW does); the others are the system's to keep.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Zero times leave the file's times as they are; attributes of 0 would mean "unchanged" too.
bool set_attributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & kSettable) ? (attributes & kSettable) : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)) != 0;
}

}  // namespace

Status delete_clearing_read_only(HANDLE file, DWORD attributes) {
    if (!set_attributes(file, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return last_error("SetFileInformationByHandle");
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition))) return {};
    Error refused = last_error("SetFileInformationByHandle");
    (void)set_attributes(file, attributes);
    return refused;
}

}  // namespace orvik::platform::win32
