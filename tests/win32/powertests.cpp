// Keeping the machine awake, under wine: wine makes no power request (an invalid handle),
// so the thread's execution state must do the job, and wine reports it back. On Windows
// the power request itself is used and the execution state is left alone.

#include "system/win32/winpower.h"

#include <cstdio>

namespace {

int failures = 0;

void expect(const char *what, bool ok)
{
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++failures;
}

// The thread's execution state as it stands; a call without ES_CONTINUOUS changes no
// continuous state.
EXECUTION_STATE executionState()
{
    return SetThreadExecutionState(0);
}

bool keptAwake(const winpower::AwakeRequest &request)
{
    if (request.means() == winpower::AwakeRequest::Means::PowerRequest)
        return request.isSet();
    const EXECUTION_STATE state = executionState();
    return (state & ES_CONTINUOUS) && (state & ES_SYSTEM_REQUIRED) && !(state & ES_DISPLAY_REQUIRED);
}

bool letSleep()
{
    const EXECUTION_STATE state = executionState();
    return !(state & ES_SYSTEM_REQUIRED) && !(state & ES_DISPLAY_REQUIRED);
}

} // namespace

int wmain()
{
    {
        winpower::AwakeRequest request;
        expect("nothing is asked before the first set", request.means() == winpower::AwakeRequest::Means::None);
        expect("set", request.set(L"Downloading the test's setup program"));
        std::printf("means: %s\n",
                    request.means() == winpower::AwakeRequest::Means::PowerRequest ? "power request" : "execution state");
        expect("awake while set, the display free to turn off", keptAwake(request));
        expect("cleared", request.clear());
        expect("not set after clear", !request.isSet());
        if (request.means() == winpower::AwakeRequest::Means::ExecutionState)
            expect("the machine may sleep after clear", letSleep());
        expect("set again", request.set(L"ignored: the first reason stays"));
        expect("awake again", keptAwake(request));
        expect("a second set changes nothing", request.set(L"again") && keptAwake(request));
    }
    expect("the machine may sleep once the request is gone", letSleep());
    winpower::AwakeRequest unused;
    expect("clearing what was never set does nothing", unused.clear() && letSleep());
    return failures == 0 ? 0 : 1;
}
