// Looks at a window of the case's prefix from outside, as the system and a person would:
//   windowprobe text <title>            prints the text of each static control of the window
//                                       with that title (the words of a message box)
//   windowprobe button-created <title>  sends the window "TaskbarButtonCreated", as the shell
//                                       does when it has made the window's taskbar button again
// Ends with 1 when no window has the title.

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

BOOL CALLBACK printStatic(HWND child, LPARAM)
{
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    if (_wcsicmp(className, L"Static") != 0)
        return TRUE;
    wchar_t text[1024] = {};
    if (GetWindowTextW(child, text, 1024) == 0)
        return TRUE;
    char line[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line - 1, nullptr, nullptr);
    std::printf("%s\n", line);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: windowprobe text|button-created <title>\n");
        return 2;
    }
    const HWND window = FindWindowW(nullptr, argv[2]);
    if (!window) {
        std::fprintf(stderr, "no window with that title\n");
        return 1;
    }
    if (std::wcscmp(argv[1], L"text") == 0) {
        EnumChildWindows(window, printStatic, 0);
        return 0;
    }
    if (std::wcscmp(argv[1], L"button-created") == 0) {
        const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
        DWORD_PTR result = 0;
        return message && SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
