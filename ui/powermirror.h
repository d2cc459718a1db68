#pragma once

#include "system/powerrequest.h"
#include "ui/flowstate.h"

#include <QString>

// Whether the machine is kept awake where the flow and the transfer stand: while the
// transfer runs, a retry's wait included, and nobody is asked anything. A paused download,
// a box or a dialog waiting for the user, and the end leave the machine to its idle timer.
bool keepsMachineAwake(FlowState flow, TransferPhase phase, bool askingUser);

// The flow on the system's power request: held while keepsMachineAwake says so, told only
// what changed.
class PowerMirror
{
public:
    // `reason`: what the system shows the user for the request.
    PowerMirror(PowerRequest &power, QString reason);
    ~PowerMirror();
    PowerMirror(const PowerMirror &) = delete;
    PowerMirror &operator=(const PowerMirror &) = delete;

    void setFlow(FlowState flow);
    void setPhase(TransferPhase phase);
    void setAskingUser(bool asking);

private:
    void update();

    PowerRequest &m_power;
    QString m_reason;
    FlowState m_flow = FlowState::Welcome;
    TransferPhase m_phase = TransferPhase::NotStarted;
    bool m_asking = false;
    bool m_held = false;
};
