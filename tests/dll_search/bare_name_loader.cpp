// The check's control: loads winhttp.dll by its bare name with the default search order, as the
// program's delay-load helper did before it limited the search to System32.
#include <windows.h>

int main() { return LoadLibraryW(L"winhttp.dll") ? 0 : 1; }
