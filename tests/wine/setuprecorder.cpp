// Stands in for the downloaded setup program under wine. It writes the arguments it was
// started with, split as every Windows program splits its command line
// (CommandLineToArgvW), one a line in UTF-8, to setup-arguments.txt beside itself, and
// exits 0. The file appears whole: it is written under another name and then renamed.

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.resize(size_t(size) - 1);
    return result;
}

std::wstring ownFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool writeWhole(const std::wstring &path, const std::string &text)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)
        && written == text.size();
    CloseHandle(file);
    return ok;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return 1;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += utf8(arguments[i]) + '\n';
    LocalFree(arguments);

    const std::wstring folder = ownFolder();
    const std::wstring partial = folder + L"setup-arguments.txt.part";
    if (!writeWhole(partial, text))
        return 2;
    if (!MoveFileExW(partial.c_str(), (folder + L"setup-arguments.txt").c_str(), MOVEFILE_REPLACE_EXISTING))
        return 3;
    return 0;
}
