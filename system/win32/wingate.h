#pragma once

// The version gate at the entry point, in plain Win32: it runs before the C runtime and
// the toolkit, so it calls nothing but the system and keeps its words in fixed buffers.

#include <windows.h>

#include <cstddef>

namespace wingate {

// Whether this Windows runs the program, by the version GetVersionExW reports.
bool windowsSupported();

// `pattern` with "%1" replaced by `argument`, widened (the words are ASCII), into `out`
// of `room` characters with the closing zero; false, and `out` empty, when it does not fit.
bool fill(wchar_t *out, std::size_t room, const char *pattern, const char *argument);

// The refusal's title and text, as the native box shows them.
struct Refusal {
    wchar_t title[128];
    wchar_t text[256];
};
Refusal unsupportedWindows();

// Shows the refusal in a native box without owner and returns once it is closed.
void showUnsupportedWindows();

} // namespace wingate
