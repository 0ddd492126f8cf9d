// Part of the program's executable only (not of the platform library): before any other code
// runs, DLLs loaded by name come from System32 alone. The program is often started from the
// Downloads folder, where a DLL of a system name could lie beside it and would run elevated.
// Every DLL that is not one of Windows' KnownDLLs is delay-loaded (cmake/hosts.cmake), so
// that none is looked up before this runs.
#include <windows.h>

namespace {

// Ahead of every other constructor (GCC runs lower priorities first; 0-100 are its own).
__attribute__((constructor(101))) void load_dlls_from_system32_only() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
