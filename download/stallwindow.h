#pragma once

#include <QtGlobal>

#include <chrono>

// The stall watch: a check every 20 s; this many checks in a row without a new byte end
// the run. Retries give up on the same measure: no growth for the whole window.
constexpr std::chrono::milliseconds stallCheckInterval{20000};
constexpr int stallChecks = 3;
constexpr std::chrono::milliseconds stallWindow = stallChecks * stallCheckInterval;

// A check this much later than it was due means the process did not run meanwhile: the
// machine slept, or the process was stopped. Nothing measured across that time says
// anything about the line, so the window starts again.
// (At least a second late, so that a busy moment of a short interval never counts.)
constexpr bool cameLate(qint64 sinceLastCheckMs, qint64 intervalMs)
{
    return sinceLastCheckMs > intervalMs + qMax<qint64>(intervalMs, 1000);
}
