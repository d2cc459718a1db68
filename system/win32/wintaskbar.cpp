/*
 * Drives a window's taskbar progress through the shell's ITaskbarList3 object. setState and
 * setValue both go through list(), which tries to make that object once and gives the same HRESULT
 * from then on, so m_list may be used only after it reports success. The destructor undoes what
 * list() did.
 */
#include "system/win32/wintaskbar.h"

#include <objbase.h>

namespace wintaskbar {

UINT buttonCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

bool allowButtonCreated(HWND window)
{
    const UINT message = buttonCreatedMessage();
    return message != 0 && ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

TaskbarButton::~TaskbarButton()
{
    // Released before CoUninitialize, which may end the apartment the object lives in.
    if (m_list)
        m_list->Release();
    // S_OK and S_FALSE both count a join and need this call; a failed join must not be balanced.
    if (m_comInitialised)
        CoUninitialize();
}

HRESULT TaskbarButton::list()
{
    // A failed first attempt is remembered too and not repeated.
    if (m_tried)
        return m_made;
    m_tried = true;
    // The toolkit has already joined this thread to a single-threaded apartment, which
    // the taskbar list needs; joining again only counts up (S_FALSE).
    m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    void *made = nullptr;
    m_made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made);
    if (FAILED(m_made))
        return m_made;
    m_list = static_cast<ITaskbarList3 *>(made);
    m_made = m_list->HrInit();
    if (FAILED(m_made)) {
        m_list->Release();
        m_list = nullptr;
    }
    return m_made;
}

HRESULT TaskbarButton::setState(HWND window, TBPFLAG state)
{
    const HRESULT made = list();
    if (FAILED(made))
        return made;
    return m_list->SetProgressState(window, state);
}

HRESULT TaskbarButton::setValue(HWND window, std::uint64_t completed, std::uint64_t total)
{
    const HRESULT made = list();
    if (FAILED(made))
        return made;
    return m_list->SetProgressValue(window, completed, total);
}

} // namespace wintaskbar
