#pragma once

#include <cstdint>

// The version gate: Windows 10 1809 (build 17763), the oldest Windows the toolkit runs on,
// or later; a failed query refuses. Free of the toolkit, so that the native gate at the
// entry point and the tests under wine judge the versions by the same rule.
constexpr std::uint32_t oldestSupportedBuild = 17763;

constexpr bool isSupportedWindowsVersion(bool queryOk, std::uint32_t major, std::uint32_t minor,
                                         std::uint32_t build)
{
    return queryOk && (major > 10 || (major == 10 && (minor > 0 || build >= oldestSupportedBuild)));
}
