#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// The download's progress on the window's taskbar button. Windows draws it there;
// elsewhere nothing shows it, and the calls do nothing.
class TaskbarProgress
{
public:
    enum class State { None, Indeterminate, Normal, Paused, Error };

    virtual ~TaskbarProgress() = default;

    // `window`: the native handle of the top-level window whose button shows it.
    virtual void setState(quintptr window, State state) = 0;
    virtual void setValue(quintptr window, quint64 completed, quint64 total) = 0;
    // Called with a window's handle each time the system makes its button again (Explorer
    // restarted): the new button shows nothing until it is told afresh. Null: no one is told.
    virtual void onButtonCreated(std::function<void(quintptr window)> created) = 0;

    // The taskbar of the system this build runs on.
    static std::unique_ptr<TaskbarProgress> system();
};
