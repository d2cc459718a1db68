#pragma once

#include <cstdint>

// The version gate: XP (5.1) or later; a failed query refuses. Free of the toolkit so
// that the Windows tests under wine judge the versions by the same rule.
constexpr bool isSupportedWindowsVersion(bool queryOk, std::uint32_t major, std::uint32_t minor)
{
    return queryOk && (major > 5 || (major == 5 && minor >= 1));
}
