// The check's control: loads each DLL named on its command line by its bare name with the
// default search order, as the program's delay-load helper did before it limited the search
// to System32. Exits with the number of names it could not load.
#include <windows.h>

int main(int argc, char** argv) {
    int missing = 0;
    for (int i = 1; i < argc; ++i)
        if (!LoadLibraryA(argv[i])) ++missing;
    return missing;
}
