// The Windows program's entry point, run before the C runtime and everything it starts.
// The program runs with administrator rights from wherever it was saved, often a folder
// where anyone may leave a DLL. From here on a DLL that is not yet loaded comes from the
// system folder only; the import table names nothing but KnownDLLs (whose copies are the
// system's own), and every other DLL is delay-loaded, so none is loaded before this.

#include "system/exitcodes.h"

#include <windows.h>

extern "C" int WinMainCRTStartup();

extern "C" int systemFolderEntry()
{
    // Only a Windows older than any the program supports lacks the call.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        ExitProcess(UINT(exitStatus(ExitCode::UnsupportedWindows)));
    return WinMainCRTStartup();
}
