#pragma once

#include "ui/services.h"
#include "fakeplatform.h"
#include "recordingdialogs.h"

#include <QList>

// Services for in-process tests: a fake platform, recorded boxes, and an end of the
// process that is recorded and returns.
struct TestServices {
    FakePlatform platform;
    RecordingDialogs dialogs;
    QList<ExitCode> exits;

    Services services()
    {
        Services s;
        s.platform = &platform;
        s.dialogs = &dialogs;
        s.endProcess = [this](ExitCode code) { exits.append(code); };
        return s;
    }
};
