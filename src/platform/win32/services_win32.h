// Factories of the Win32 services that make_platform() assembles; tests may use them alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvik::platform::win32 {

std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<Registry> make_registry();
std::unique_ptr<Env> make_env();
std::unique_ptr<ProcessRunner> make_process_runner();
std::unique_ptr<Sampler> make_sampler();
std::unique_ptr<Volumes> make_volumes();
std::unique_ptr<Shell> make_shell();
std::unique_ptr<ServiceManager> make_service_manager();
std::unique_ptr<Http> make_http();

// Registers or replaces a scheduled task from its XML definition through the Task Scheduler's
// COM interface (the process runner's register_task).
Status register_task_definition(std::string_view name, std::string_view xml);

// One argument quoted by the rules CommandLineToArgvW and the C runtime parse by: unchanged
// when it has no space, tab, newline or quote and is not empty; otherwise in quotes, with the
// backslashes before a quote (or before the closing quote) doubled and the quote escaped.
std::string quote_argument(std::string_view argument);
// The program and its arguments as one command line, each quoted by quote_argument.
std::string command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace orvik::platform::win32
