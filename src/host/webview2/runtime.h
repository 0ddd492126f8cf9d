// The WebView2 runtime installed on the machine, found through its registration, and the
// start of its environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/webview2/webview2_interfaces.h"
#include "util/result.h"

namespace orvik::host::webview2 {

struct RuntimeInstall {
    std::wstring client_dll;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll (found: its final name)
    std::wstring version;     // "120.0.2210.91"
};

// The install that a registration value names (the runtime's folder of one version); none
// when the value is empty.
std::optional<RuntimeInstall> runtime_from_registration(const std::wstring& folder);

// The oldest runtime the host works with: the first with a web view's default background
// colour (ICoreWebView2Controller2).
inline constexpr const wchar_t* kMinimumRuntime = L"86.0.616.0";

// Whether a dotted version ("120.0.2210.91") is at least `minimum`; false when it is not a
// version.
bool version_at_least(const std::wstring& version, const std::wstring& minimum);

// The runtime registered for the machine (HKEY_LOCAL_MACHINE, 32-bit view; never the user's
// registration, which the user's programs write), whose version is at least kMinimumRuntime
// and whose DLL, itself no link, really lies inside %ProgramFiles% or %ProgramFiles(x86)%
// (their final names, from the machine's registration); none else.
std::optional<RuntimeInstall> find_runtime();

using EnvironmentReady = std::function<void(HRESULT, ICoreWebView2Environment*)>;

// Starts the runtime's environment with its user data in `user_data_folder`; `ready` runs on
// this thread's message loop with the outcome and the environment (asked for by its id).
// The DLL is checked as find_runtime checks it, and held against changes while it loads.
// A failure to load or call the runtime is the result, and `ready` does not run.
HRESULT start_environment(const RuntimeInstall& runtime, const std::wstring& user_data_folder, EnvironmentReady ready);

}  // namespace orvik::host::webview2
