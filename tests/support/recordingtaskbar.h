#pragma once

#include "system/taskbarprogress.h"

#include <QList>

#include <functional>
#include <utility>

// A taskbar that records what the window told it, in order.
class RecordingTaskbar : public TaskbarProgress
{
public:
    struct Call {
        bool isState = false;
        State state = State::None; // a state call
        quint64 completed = 0;     // a value call
        quint64 total = 0;
    };
    QList<Call> calls;
    QList<quintptr> windows; // the window each call named
    // What the window asked to hear when the system makes its button again.
    std::function<void(quintptr)> created;

    void setState(quintptr window, State state) override
    {
        calls.append({true, state, 0, 0});
        windows.append(window);
    }
    void setValue(quintptr window, quint64 completed, quint64 total) override
    {
        calls.append({false, State::None, completed, total});
        windows.append(window);
    }

    void onButtonCreated(std::function<void(quintptr)> call) override { created = std::move(call); }

    QList<State> states() const
    {
        QList<State> found;
        for (const Call &call : calls) {
            if (call.isState)
                found.append(call.state);
        }
        return found;
    }
    // The last state told, None before any.
    State state() const { return states().value(states().size() - 1, State::None); }
    QList<quint64> values() const
    {
        QList<quint64> found;
        for (const Call &call : calls) {
            if (!call.isState)
                found.append(call.completed);
        }
        return found;
    }
};
