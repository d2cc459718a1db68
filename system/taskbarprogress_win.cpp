#include "system/taskbarprogress.h"

#include "system/win32/wintaskbar.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <utility>

namespace {

// Hands the toolkit's values to the plain Win32 layer, and hears the shell make a window's
// button again among the messages the toolkit receives.
class WindowsTaskbarProgress final : public TaskbarProgress, public QAbstractNativeEventFilter
{
public:
    WindowsTaskbarProgress()
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }

    ~WindowsTaskbarProgress() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    void setState(quintptr window, State state) override
    {
        allowButtonCreated(window);
        m_button.setState(reinterpret_cast<HWND>(window), toWin32(state));
    }

    void setValue(quintptr window, quint64 completed, quint64 total) override
    {
        allowButtonCreated(window);
        m_button.setValue(reinterpret_cast<HWND>(window), completed, total);
    }

    void onButtonCreated(std::function<void(quintptr)> created) override { m_created = std::move(created); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // Each message reaches the window procedure once, sent or posted.
        if (eventType != "windows_generic_MSG" || !m_created)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != 0 && msg->message == wintaskbar::buttonCreatedMessage())
            m_created(reinterpret_cast<quintptr>(msg->hwnd));
        return false;
    }

private:
    // Once for each window told anything: from then on a restarted shell reaches it.
    void allowButtonCreated(quintptr window)
    {
        if (window == m_allowed)
            return;
        m_allowed = window;
        wintaskbar::allowButtonCreated(reinterpret_cast<HWND>(window));
    }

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
    std::function<void(quintptr)> m_created;
    quintptr m_allowed = 0;
};

} // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::system()
{
    return std::make_unique<WindowsTaskbarProgress>();
}
