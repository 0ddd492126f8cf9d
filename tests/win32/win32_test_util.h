// Shared pieces of the tests that run the Win32 layer (under Wine on the build machine).
#pragma once

#include "platform/win32/win32_util.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace orvik::testing {

// Wine exports wine_get_version from its ntdll; Windows does not.
inline bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A fresh folder under the temporary folder, removed with its content afterwards.
class Win32TempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(std::string_view name) const { return root + "\\" + std::string(name); }

    std::unique_ptr<platform::PlatformServices> services = platform::make_platform();
    platform::Platform& platform = services->platform();
    platform::FileSystem& fs = platform.fs;
    std::string root;
};

}  // namespace orvik::testing
