// A DLL planted beside a program, as a web page can leave one in a Downloads folder. It is
// linked under the name of a system DLL with every function of it pointing at one stub
// (release-case.sh plant); when a process loads it, it writes "<its own path>.loaded". Its
// first line names who asked: "by <module>" for the module that called LoadLibrary, or
// "by the loader" for an import of a module being loaded. Then come the modules on the
// stack, nearest first. Asked by LoadLibrary, it then refuses to stay, so that the caller
// carries on as without the DLL instead of calling its empty functions; an import stays,
// for its importer could not start without it.

#include <windows.h>

extern "C" int standinStub()
{
    return 0;
}

namespace {

bool isNamed(const char *path, const char *name)
{
    const char *slash = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/')
            slash = c + 1;
    return lstrcmpiA(slash, name) == 0;
}

void writeLine(HANDLE file, const char *first, const char *second)
{
    DWORD written = 0;
    WriteFile(file, first, DWORD(lstrlenA(first)), &written, nullptr);
    WriteFile(file, second, DWORD(lstrlenA(second)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    lstrcpyW(path + length, L".loaded");
    const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return TRUE;

    // The modules on the stack, one entry for each run of frames in the same module.
    static char modules[62][MAX_PATH];
    int count = 0;
    void *frames[62];
    const USHORT frameCount = RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    HMODULE previous = self;
    for (USHORT i = 0; i < frameCount; ++i) {
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                static_cast<LPCWSTR>(frames[i]), &module)
            || module == previous)
            continue;
        previous = module;
        if (GetModuleFileNameA(module, modules[count], MAX_PATH) > 0)
            ++count;
    }
    // LoadLibrary runs in kernelbase (or kernel32): the first module beyond them asked.
    // Without them on the stack the loader itself resolved an import.
    const char *requester = nullptr;
    bool inLoadLibrary = false;
    for (int i = 0; i < count && !requester; ++i) {
        if (isNamed(modules[i], "kernelbase.dll") || isNamed(modules[i], "kernel32.dll"))
            inLoadLibrary = true;
        else if (inLoadLibrary)
            requester = modules[i];
    }
    writeLine(marker, "by ", requester ? requester : "the loader");
    for (int i = 0; i < count; ++i)
        writeLine(marker, "  ", modules[i]);
    CloseHandle(marker);
    return requester ? FALSE : TRUE;
}
