#pragma once

#include "system/taskbarprogress.h"
#include "ui/flowstate.h"

#include <functional>

// What the taskbar button shows where the flow and the transfer stand.
TaskbarProgress::State taskbarState(FlowState flow, TransferPhase phase);

// The progress page on the window's taskbar button: it follows the flow, the transfer
// and the bar, and tells the taskbar only what changed. The bar's value reaches it at
// most once for each thousandth of the range: a fast transfer reports far more often
// than a button a few dozen pixels wide can show, and each report is a call into the shell.
class TaskbarMirror
{
public:
    // `window`: the native handle of the window whose button shows it; 0 while it has none.
    TaskbarMirror(TaskbarProgress &taskbar, std::function<quintptr()> window);
    TaskbarMirror(const TaskbarMirror &) = delete;
    TaskbarMirror &operator=(const TaskbarMirror &) = delete;

    void setFlow(FlowState flow);
    void setPhase(TransferPhase phase);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    // The system made a window's button again, empty: if it is this window's, the state and
    // value are told afresh.
    void buttonCreated(quintptr window);

private:
    void update();

    TaskbarProgress &m_taskbar;
    std::function<quintptr()> m_window;
    FlowState m_flow = FlowState::Welcome;
    TransferPhase m_phase = TransferPhase::NotStarted;
    qint64 m_minimum = 0;
    qint64 m_maximum = 0;
    qint64 m_value = 0;
    // What the taskbar was last told; a step of -1: no value shown.
    TaskbarProgress::State m_shownState = TaskbarProgress::State::None;
    qint64 m_shownStep = -1;
};
