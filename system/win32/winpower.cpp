/*
 * Switches a stay-awake request on and off by one of two means. The first `set` chooses a power
 * request or, failing that, the thread's execution state, and `clear` undoes it by the means in
 * use.
 */
#include "system/win32/winpower.h"

namespace winpower {

namespace {

bool setExecutionState(bool awake)
{
    // ES_CONTINUOUS makes the state last until the next such call, and alone it ends the earlier
    // request. The call returns the previous state, with 0 for failure.
    return SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS) != 0;
}

} // namespace

AwakeRequest::~AwakeRequest()
{
    // Cleared before the handle is closed, because clearing a power request needs it.
    clear();
    if (m_request)
        CloseHandle(m_request);
}

bool AwakeRequest::set(const wchar_t *reason)
{
    if (m_means == Means::None) {
        REASON_CONTEXT context = {};
        context.Version = POWER_REQUEST_CONTEXT_VERSION;
        context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        context.Reason.SimpleReasonString = const_cast<wchar_t *>(reason);
        const HANDLE made = PowerCreateRequest(&context);
        if (made && made != INVALID_HANDLE_VALUE) {
            m_request = made;
            m_means = Means::PowerRequest;
        } else {
            m_means = Means::ExecutionState;
        }
    }
    if (m_means == Means::PowerRequest && !PowerSetRequest(m_request, PowerRequestSystemRequired)) {
        // A request the system made but will not set is given up for the simple form.
        CloseHandle(m_request);
        m_request = nullptr;
        m_means = Means::ExecutionState;
    }
    m_set = m_means == Means::PowerRequest || setExecutionState(true);
    return m_set;
}

bool AwakeRequest::clear()
{
    if (!m_set)
        return true;
    const bool cleared = m_means == Means::PowerRequest ? PowerClearRequest(m_request, PowerRequestSystemRequired)
                                                        : setExecutionState(false);
    // A failed clear leaves the request marked as set, so a later call, or the destructor, tries
    // again.
    m_set = !cleared;
    return cleared;
}

} // namespace winpower
