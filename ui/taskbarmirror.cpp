/*
 * Mirrors flow, phase and bar onto a taskbar button. Each setter stores its input and runs
 * update(), which derives the state, scales the value to a step and compares both with what was
 * last sent.
 */
#include "ui/taskbarmirror.h"

#include <utility>

using State = TaskbarProgress::State;

namespace {
constexpr qint64 valueSteps = 1000;
} // namespace

State taskbarState(FlowState flow, TransferPhase phase)
{
    // The phase is judged first, so a failure while paused shows Error, not Paused.
    switch (phase) {
    case TransferPhase::Failed:
        return State::Error;
    case TransferPhase::HandedOff:
    case TransferPhase::NotStarted:
        return State::None;
    case TransferPhase::FetchingChecksum:
    case TransferPhase::WaitingToRetry:
    case TransferPhase::Receiving:
        break;
    }
    switch (flow) {
    case FlowState::Welcome:
        return State::None;
    case FlowState::Paused:
        return State::Paused;
    case FlowState::Downloading:
        break;
    }
    return phase == TransferPhase::Receiving ? State::Normal : State::Indeterminate;
}

TaskbarMirror::TaskbarMirror(TaskbarProgress &taskbar, std::function<quintptr()> window)
    : m_taskbar(taskbar)
    , m_window(std::move(window))
{
}

void TaskbarMirror::setFlow(FlowState flow)
{
    m_flow = flow;
    update();
}

void TaskbarMirror::setPhase(TransferPhase phase)
{
    m_phase = phase;
    update();
}

void TaskbarMirror::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

void TaskbarMirror::setValue(int value)
{
    m_value = value;
    update();
}

void TaskbarMirror::buttonCreated(quintptr window)
{
    // Without the zero test, a 0 handle would match a window that has none yet.
    if (!window || window != m_window())
        return;
    // The new button shows nothing, which is what None stands for.
    m_shownState = State::None;
    // Real steps run from 0 to 1000, so -1 differs from them all and forces the next value out.
    m_shownStep = -1;
    update();
}

void TaskbarMirror::update()
{
    const quintptr window = m_window();
    // Leaves the remembered state untouched, so the first update with a handle still sends what is
    // due.
    if (!window)
        return;
    const State state = taskbarState(m_flow, m_phase);
    if (state != m_shownState) {
        m_taskbar.setState(window, state);
        m_shownState = state;
    }
    // These show no value: the next state that does is told it afresh.
    if (state == State::None || state == State::Indeterminate) {
        m_shownStep = -1;
        return;
    }

    // An inverted range counts as empty, which also keeps qBound's limits in order.
    const qint64 total = qMax<qint64>(m_maximum - m_minimum, 0);
    qint64 completed = qBound<qint64>(0, m_value - m_minimum, total);
    // A failure before any byte would otherwise show an empty bar: the error would not show.
    if (state == State::Error && completed == 0)
        completed = total;
    // With a range of 52428800, value 26214400 gives step 500; 52428 bytes more still give 500, so
    // nothing is sent.
    const qint64 step = total > 0 ? completed * valueSteps / total : 0;
    if (step == m_shownStep)
        return;
    m_taskbar.setValue(window, quint64(completed), quint64(total));
    m_shownStep = step;
}
