#pragma once

#include "system/powerrequest.h"

#include <QList>
#include <QString>

// A power request that records what the window asked of it, in order.
class RecordingPower : public PowerRequest
{
public:
    QList<bool> calls;  // true: kept awake, false: released
    QString reason;     // the last reason given

    void keepAwake(const QString &why) override
    {
        calls.append(true);
        reason = why;
    }
    void release() override { calls.append(false); }

    bool held() const { return !calls.isEmpty() && calls.constLast(); }
};
