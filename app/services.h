#pragma once

#include "system/exitcodes.h"

#include <functional>

class Dialogs;
class Platform;

// What the window and the start-up need from outside the program. Production code
// uses production(); tests replace any part.
struct Services {
    const Platform *platform = nullptr;
    const Dialogs *dialogs = nullptr;
    // Ends the process; a test's replacement may return, so callers return right after.
    std::function<void(ExitCode)> endProcess;

    static Services production();
};
