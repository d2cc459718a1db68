// The Windows program's entry point, run before the C runtime and everything it starts.
//
// The program runs with administrator rights from wherever it was saved, often a folder
// where anyone may leave a DLL. From here on a DLL that is not yet loaded comes from the
// system folder only; the import table names nothing but DLLs that are KnownDLLs from
// Windows 7 on (whose copies are the system's own), and every other DLL is delay-loaded,
// so none is loaded before this.
//
// Then the version gate: on a Windows older than the toolkit needs, the program shows its
// refusal in a native box and ends before the C runtime or the toolkit runs into a call
// that Windows lacks.

#include "system/exitcodes.h"
#include "system/win32/wingate.h"

#include <windows.h>

extern "C" int WinMainCRTStartup();

extern "C" int systemFolderEntry()
{
    // Looked up, not imported: a Windows 7 without its 2011 loader update lacks it, and an
    // import would keep the program from starting at all.
    using SetDirectories = BOOL(WINAPI *)(DWORD);
    const auto setDirectories = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    const bool restricted = setDirectories && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    if (!wingate::windowsSupported()) {
        wingate::showUnsupportedWindows();
        ExitProcess(UINT(exitStatus(ExitCode::UnsupportedWindows)));
    }
    // Every Windows the gate lets through has the call.
    if (!restricted)
        ExitProcess(UINT(exitStatus(ExitCode::UnsupportedWindows)));
    return WinMainCRTStartup();
}
