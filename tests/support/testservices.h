#pragma once

#include "ui/services.h"
#include "fakeplatform.h"
#include "recordingdialogs.h"
#include "recordingpower.h"
#include "recordingtaskbar.h"

#include <QList>

#include <functional>
#include <memory>

// Services for in-process tests: a fake platform, recorded boxes and taskbar calls, and
// an end of the process that is recorded and returns.
struct TestServices {
    FakePlatform platform;
    RecordingDialogs dialogs;
    std::shared_ptr<RecordingTaskbar> taskbar = std::make_shared<RecordingTaskbar>();
    std::shared_ptr<RecordingPower> power = std::make_shared<RecordingPower>();
    QList<ExitCode> exits;
    // Called as the process would end, to look at what still runs at that moment.
    std::function<void()> atExit;

    Services services()
    {
        Services s;
        s.platform = &platform;
        s.dialogs = &dialogs;
        s.taskbar = taskbar;
        s.power = power;
        s.endProcess = [this](ExitCode code) {
            exits.append(code);
            if (atExit)
                atExit();
        };
        return s;
    }
};
