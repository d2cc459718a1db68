// The planted DLLs' control: loads each DLL named on the command line by its bare name, as
// a program does that leaves the search order as it is. The stand-ins leave their marks and
// refuse to stay, so what LoadLibrary returns says nothing here: the marks tell.

#include <windows.h>


int wmain(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; ++i)
        LoadLibraryW(argv[i]);
    return 0;
}
