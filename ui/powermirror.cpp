/*
 * Folds flow, transfer phase and an open question into one yes-or-no power request. Each setter
 * stores its input and runs update(), which calls the request only when the answer differs from
 * m_held, so keepAwake and release alternate.
 */
#include "ui/powermirror.h"

#include <utility>

bool keepsMachineAwake(FlowState flow, TransferPhase phase, bool askingUser)
{
    if (askingUser || flow != FlowState::Downloading)
        return false;
    switch (phase) {
    case TransferPhase::FetchingChecksum:
    case TransferPhase::Receiving:
    case TransferPhase::WaitingToRetry:
        return true;
    case TransferPhase::NotStarted:
    case TransferPhase::Failed:
    case TransferPhase::HandedOff:
        break;
    }
    return false;
}

PowerMirror::PowerMirror(PowerRequest &power, QString reason)
    : m_power(power)
    , m_reason(std::move(reason))
{
}

PowerMirror::~PowerMirror()
{
    // The request is held by reference, so it must outlive this object; releasing only when m_held
    // keeps the calls paired.
    if (m_held)
        m_power.release();
}

void PowerMirror::setFlow(FlowState flow)
{
    m_flow = flow;
    update();
}

void PowerMirror::setPhase(TransferPhase phase)
{
    m_phase = phase;
    update();
}

void PowerMirror::setAskingUser(bool asking)
{
    m_asking = asking;
    update();
}

void PowerMirror::update()
{
    const bool hold = keepsMachineAwake(m_flow, m_phase, m_asking);
    if (hold == m_held)
        return;
    m_held = hold;
    if (hold)
        m_power.keepAwake(m_reason);
    else
        m_power.release();
}
