#pragma once

#include <chrono>

// The stall watch: a check every 20 s; this many checks in a row without a new byte end
// the run. Retries give up on the same measure: no growth for the whole window.
constexpr std::chrono::milliseconds stallCheckInterval{20000};
constexpr int stallChecks = 3;
constexpr std::chrono::milliseconds stallWindow = stallChecks * stallCheckInterval;
