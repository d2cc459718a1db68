#include "system/taskbarprogress.h"

#include "system/win32/wintaskbar.h"

namespace {

// Hands the toolkit's values to the plain Win32 layer.
class WindowsTaskbarProgress final : public TaskbarProgress
{
public:
    void setState(quintptr window, State state) override
    {
        m_button.setState(reinterpret_cast<HWND>(window), toWin32(state));
    }

    void setValue(quintptr window, quint64 completed, quint64 total) override
    {
        m_button.setValue(reinterpret_cast<HWND>(window), completed, total);
    }

private:
    static TBPFLAG toWin32(State state)
    {
        switch (state) {
        case State::None:
            break;
        case State::Indeterminate:
            return TBPF_INDETERMINATE;
        case State::Normal:
            return TBPF_NORMAL;
        case State::Paused:
            return TBPF_PAUSED;
        case State::Error:
            return TBPF_ERROR;
        }
        return TBPF_NOPROGRESS;
    }

    wintaskbar::TaskbarButton m_button;
};

} // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::system()
{
    return std::make_unique<WindowsTaskbarProgress>();
}
