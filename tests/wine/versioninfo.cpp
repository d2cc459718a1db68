// Reads a program's version resource back as Windows reads it for the file's properties
// (GetFileVersionInfoW), and prints it one "Name=value" a line in UTF-8: the numeric
// versions first, then the strings of the first language the resource lists.
//
//   versioninfo.exe <program>    exit code 1 when there is no version resource

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The measured size includes the terminator, which the last resize removes again. Empty text and a
// failed conversion both give an empty string.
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

std::string dotted(DWORD high, DWORD low)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(HIWORD(high)), unsigned(LOWORD(high)), unsigned(HIWORD(low)),
                  unsigned(LOWORD(low)));
    return text;
}

} // namespace

// Prints as it goes, so when the translation is missing the two fixed lines are already out before
// it ends with 1. A wrong number of arguments ends with 2.
int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::printf("usage: versioninfo.exe <program>\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    std::vector<BYTE> data(size);
    // A size of 0 already means that there is no resource to read, so it is tested before the
    // load.
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, data.data())) {
        std::printf("no version resource (error %lu)\n", GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root block holds the numeric versions. VerQueryValueW returns pointers into data, so
    // data must stay alive and unchanged while fixed, translations and value are used.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || !fixed) {
        std::printf("no fixed version information\n");
        return 1;
    }
    std::printf("fixed FileVersion=%s\n", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("fixed ProductVersion=%s\n", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());

    // Matches the layout of an entry in the resource's translation list, so the order and size of
    // the two fields must stay. Only the first entry is read.
    struct Translation {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    // The length is in bytes here, so this makes sure that at least one whole entry is present.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations),
                        &length)
        || length < sizeof *translations) {
        std::printf("no translation listed\n");
        return 1;
    }
    wchar_t block[64];
    // The strings are filed under language and code page as eight hex digits: 0x0409 and 0x04b0
    // give "\StringFileInfo\040904b0\", to which each name is then added.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language, translations->codePage);
    for (const wchar_t *name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t *value = nullptr;
        const std::wstring query = std::wstring(block) + name;
        // A string that the resource lacks is left out without a message and does not change the
        // exit code.
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) && value)
            std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
    return 0;
}
