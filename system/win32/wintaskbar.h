#pragma once

// The window's taskbar button in plain Win32 and COM, without the toolkit, so that the
// Windows program and its tests under wine run the same code.

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

namespace wintaskbar {

// The progress a window's taskbar button shows (ITaskbarList3, Windows 7 and later).
// The system's taskbar list is made through CoCreateInstance on first use, from the
// class the system registers; no library is loaded by name. Where it cannot be made
// (an older Windows, no shell) every call does nothing and says so in its result.
// The message the shell sends a window each time it makes the window's taskbar button,
// again after Explorer has restarted, when the button shows nothing; 0 when the message
// cannot be registered.
UINT buttonCreatedMessage();

// Lets that message through to the window even when the window runs elevated and the
// shell does not, which the system would otherwise keep from reaching it.
bool allowButtonCreated(HWND window);

class TaskbarButton
{
public:
    TaskbarButton() = default;
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton &) = delete;
    TaskbarButton &operator=(const TaskbarButton &) = delete;

    // The HRESULT of the call, or of making the list when that failed.
    HRESULT setState(HWND window, TBPFLAG state);
    HRESULT setValue(HWND window, std::uint64_t completed, std::uint64_t total);

private:
    HRESULT list();

    ITaskbarList3 *m_list = nullptr;
    HRESULT m_made = E_FAIL;
    bool m_tried = false;
    bool m_comInitialised = false;
};

} // namespace wintaskbar
