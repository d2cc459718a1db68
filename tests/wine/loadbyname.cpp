// The planted DLLs' control: loads each DLL named on the command line by its bare name, as
// a program does that leaves the search order as it is, and prints "<name> loaded" or
// "<name> not loaded".

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t **argv)
{
    int missing = 0;
    for (int i = 1; i < argc; ++i) {
        const bool loaded = LoadLibraryW(argv[i]) != nullptr;
        missing += loaded ? 0 : 1;
        std::printf("%ls %s\n", argv[i], loaded ? "loaded" : "not loaded");
    }
    return missing == 0 ? 0 : 1;
}
