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
    std::wstring client_dll;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::wstring version;     // "120.0.2210.91"
};

// The install that a registration value names (the runtime's folder of one version); none
// when the value is empty.
std::optional<RuntimeInstall> runtime_from_registration(const std::wstring& folder);

// The runtime registered for the machine, else for the user; none when neither is.
std::optional<RuntimeInstall> find_runtime();

using EnvironmentReady = std::function<void(HRESULT, ICoreWebView2Environment*)>;

// Starts the runtime's environment with its user data in `user_data_folder`; `ready` runs on
// this thread's message loop. Fails when the runtime cannot be loaded.
Status start_environment(const RuntimeInstall& runtime, const std::wstring& user_data_folder, EnvironmentReady ready);

}  // namespace orvik::host::webview2
