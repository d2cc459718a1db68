// The taskbar button's Win32 layer under wine: the system's taskbar list is made from its
// registration (no library loaded by name) and takes each state and a value above 4 GiB.
// Wine's taskbar draws nothing, so the results of the calls are what is checked; the
// window-level cases (tests/wine) read the calls themselves.

#include "system/win32/wintaskbar.h"

#include <cstdio>

namespace {

int failures = 0;

void expectOk(const char *what, HRESULT result)
{
    if (result == S_OK) {
        std::printf("PASS %s\n", what);
        return;
    }
    ++failures;
    std::printf("FAIL %s: 0x%08lx\n", what, static_cast<unsigned long>(result));
}

} // namespace

int wmain()
{
    // Without a display wine makes no window: the null handle is all the calls get then.
    const HWND window = CreateWindowExW(0, L"STATIC", L"taskbar", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                        nullptr, nullptr, nullptr);
    wintaskbar::TaskbarButton button;
    expectOk("indeterminate", button.setState(window, TBPF_INDETERMINATE));
    expectOk("normal", button.setState(window, TBPF_NORMAL));
    expectOk("value", button.setValue(window, 5000000000ull, 6000000000ull));
    expectOk("paused", button.setState(window, TBPF_PAUSED));
    expectOk("error", button.setState(window, TBPF_ERROR));
    expectOk("cleared", button.setState(window, TBPF_NOPROGRESS));

    // The shell's message for a new button is the one every program registers by that name.
    const UINT created = wintaskbar::buttonCreatedMessage();
    expectOk("button-created message registered",
             created >= 0xC000 && created == RegisterWindowMessageW(L"TaskbarButtonCreated") ? S_OK : E_FAIL);
    if (window)
        expectOk("button-created let through", wintaskbar::allowButtonCreated(window) ? S_OK : E_FAIL);
    if (window)
        DestroyWindow(window);
    return failures == 0 ? 0 : 1;
}
