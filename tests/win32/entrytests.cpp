// Stands for the program behind its entry point (system/win32/winentry.cpp): it runs only
// when the version gate let the start through and the C runtime started.

#include <cstdio>

int wmain()
{
    std::puts("the C runtime started");
    return 0;
}
