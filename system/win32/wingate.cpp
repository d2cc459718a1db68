/*
 * Judges the running Windows by the shared version rule and words the refusal shown when it fails.
 * The texts are built by `fill` in a Refusal on the stack, which the message box reads while it is
 * open.
 */
#include "system/win32/wingate.h"

#include "system/productwords.h"
#include "system/versiongate.h"
#include "system/win32/winplatform.h"

namespace wingate {

bool windowsSupported()
{
    const winplatform::WindowsVersion version = winplatform::windowsVersion();
    return isSupportedWindowsVersion(version.ok, std::uint32_t(version.major), std::uint32_t(version.minor),
                                     std::uint32_t(version.build));
}

bool fill(wchar_t *out, std::size_t room, const char *pattern, const char *argument)
{
    std::size_t used = 0;
    const auto put = [&](char c) {
        // One place stays reserved for the closing zero: a room of 4 takes three characters.
        // Written as a sum because `room - 1` would wrap when the room is 0.
        if (used + 1 >= room)
            return false;
        out[used++] = wchar_t(static_cast<unsigned char>(c));
        return true;
    };
    for (const char *p = pattern; *p; ++p) {
        bool fits = true;
        if (p[0] == '%' && p[1] == '1') {
            for (const char *a = argument; *a && fits; ++a)
                fits = put(*a);
            // Steps onto the "1"; the loop's own step then passes it.
            ++p;
        } else {
            fits = put(*p);
        }
        if (!fits) {
            if (room > 0)
                out[0] = L'\0';
            return false;
        }
    }
    if (room > 0)
        out[used] = L'\0';
    return room > 0;
}

Refusal unsupportedWindows()
{
    Refusal refusal;
    // The results are not looked at: words that do not fit leave an empty string, and the box
    // still appears.
    fill(refusal.title, sizeof refusal.title / sizeof *refusal.title, errorTitleSource, applicationNameSource);
    fill(refusal.text, sizeof refusal.text / sizeof *refusal.text, unsupportedWindowsSource, applicationNameSource);
    return refusal;
}

void showUnsupportedWindows()
{
    const Refusal refusal = unsupportedWindows();
    MessageBoxW(nullptr, refusal.text, refusal.title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace wingate
