/*
 * Ends the process, flushing the C streams first because std::_Exit may leave buffered output
 * unwritten.
 */
#include "system/exitcodes.h"

#include <cstdio>
#include <cstdlib>

void endProcess(ExitCode code)
{
    std::fflush(nullptr);
    std::_Exit(exitStatus(code));
}
