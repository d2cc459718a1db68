#pragma once

#include "system/exitcodes.h"

#include <functional>
#include <memory>

class Dialogs;
class Platform;
class PowerRequest;
class TaskbarProgress;
class QWidget;
struct Refusal;

// What the window and the start-up need from outside the program. Production code
// uses production(); tests replace any part.
struct Services {
    const Platform *platform = nullptr;
    const Dialogs *dialogs = nullptr;
    // Shared with the window that shows its progress there: released with the last of
    // them, while the toolkit still holds the thread's COM apartment on Windows.
    std::shared_ptr<TaskbarProgress> taskbar;
    // Keeps the machine awake while the transfer runs.
    std::shared_ptr<PowerRequest> power;
    // Ends the process; a test's replacement may return, so callers return right after.
    std::function<void(ExitCode)> endProcess;

    // The one way a refusal ends a run: its box, then the end of the process with its
    // code. Returns only under a test's replacement of the end.
    void refuse(QWidget *parent, const Refusal &refusal) const;

    static Services production();
};
