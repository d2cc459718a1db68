#pragma once

// Keeping the machine awake in plain Win32, without the toolkit, so that the Windows
// program and its tests under wine run the same code.

#include <windows.h>

namespace winpower {

// Keeps the system from sleeping by its idle timer while it is on; the display may still
// turn off. Made from the thread that owns it, and only ever used from there.
//
// It is a power request with a reason the user can read (`powercfg /requests`). Where the
// system makes none (wine hands back an invalid handle), the thread's execution state
// does the same without a reason. Cleared when it is destroyed.
class AwakeRequest
{
public:
    enum class Means { None, PowerRequest, ExecutionState };

    AwakeRequest() = default;
    ~AwakeRequest();
    AwakeRequest(const AwakeRequest &) = delete;
    AwakeRequest &operator=(const AwakeRequest &) = delete;

    // `reason` is read when the request is first made; later calls keep the first.
    // False when the system took the request by neither means.
    bool set(const wchar_t *reason);
    bool clear();
    bool isSet() const { return m_set; }
    Means means() const { return m_means; }

private:
    HANDLE m_request = nullptr;
    Means m_means = Means::None;
    bool m_set = false;
};

} // namespace winpower
