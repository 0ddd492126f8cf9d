#include "win32_test_util.h"

namespace orvik::platform::win32 {
namespace {

TEST(Win32Error, MapsCodesToPortableClasses) {
    struct Case {
        DWORD win32;
        ErrorCode code;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, ErrorCode::NotFound},       {ERROR_PATH_NOT_FOUND, ErrorCode::NotFound},
        {ERROR_INVALID_DRIVE, ErrorCode::NotFound},        {ERROR_BAD_NETPATH, ErrorCode::NotFound},
        {ERROR_ACCESS_DENIED, ErrorCode::AccessDenied},    {ERROR_WRITE_PROTECT, ErrorCode::AccessDenied},
        {ERROR_PRIVILEGE_NOT_HELD, ErrorCode::AccessDenied}, {740, ErrorCode::AccessDenied},
        {ERROR_SHARING_VIOLATION, ErrorCode::InUse},       {ERROR_LOCK_VIOLATION, ErrorCode::InUse},
        {ERROR_USER_MAPPED_FILE, ErrorCode::InUse},        {ERROR_FILE_EXISTS, ErrorCode::AlreadyExists},
        {ERROR_ALREADY_EXISTS, ErrorCode::AlreadyExists},  {ERROR_DIR_NOT_EMPTY, ErrorCode::NotEmpty},
        {ERROR_DIRECTORY, ErrorCode::NotADirectory},       {ERROR_INVALID_PARAMETER, ErrorCode::InvalidArgument},
        {ERROR_INVALID_NAME, ErrorCode::InvalidArgument},  {ERROR_FILENAME_EXCED_RANGE, ErrorCode::InvalidArgument},
        {ERROR_NOT_A_REPARSE_POINT, ErrorCode::InvalidArgument}, {ERROR_DISK_FULL, ErrorCode::NoSpace},
        {ERROR_HANDLE_DISK_FULL, ErrorCode::NoSpace},      {ERROR_NOT_SUPPORTED, ErrorCode::Unsupported},
        {ERROR_INVALID_FUNCTION, ErrorCode::Unsupported},  {ERROR_CANCELLED, ErrorCode::Cancelled},
        {ERROR_OPERATION_ABORTED, ErrorCode::Cancelled},   {ERROR_CRC, ErrorCode::Io},
        {ERROR_NOT_SAME_DEVICE, ErrorCode::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.win32);
        EXPECT_EQ(error_code_from_win32(c.win32), c.code);
        Error error = Error::from_win32("Call", c.win32);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.call(), "Call");
    }
}

TEST(Win32Error, TextIsTheSystemMessageWithTheCode) {
    for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY}) {
        SCOPED_TRACE(code);
        wchar_t buffer[512];
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, 512, nullptr);
        ASSERT_GT(length, 0u);
        std::wstring message(buffer, length);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
        std::string text = Error::from_win32("x", code).text();
        EXPECT_EQ(text, narrow(message) + " (os error " + std::to_string(code) + ")");
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
    if (!orvik::testing::running_under_wine()) {
        // Windows' own wording, which the interface shows as is.
        EXPECT_EQ(Error::from_win32("x", ERROR_ACCESS_DENIED).text(), "Access is denied. (os error 5)");
    }
}

TEST(Win32Error, CodesWithoutMessageAndHresults) {
    // A code no module describes still names itself.
    std::string unknown = Error::from_win32("x", 0x2000BEEF).text();
    EXPECT_NE(unknown.find("OS Error 536919791"), std::string::npos) << unknown;
    EXPECT_TRUE(unknown.ends_with(" (os error 536919791)")) << unknown;

    // HRESULTs carrying a Win32 code map like the code; others show as negative numbers.
    EXPECT_EQ(hresult_error("x", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)).code(), ErrorCode::AccessDenied);
    EXPECT_TRUE(hresult_error("x", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)).text().ends_with(" (os error 5)"));
    EXPECT_TRUE(hresult_error("x", E_FAIL).text().ends_with(" (os error -2147467259)"));
}

}  // namespace
}  // namespace orvik::platform::win32
