#pragma once

// The installer's questions to Windows in plain Win32, without the toolkit, so that the
// Windows program and its tests under wine run the same code.

#include <windows.h>

#include <cstdint>
#include <functional>

namespace winplatform {

struct WindowsVersion {
    bool ok = false; // false when GetVersionExW failed
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long build = 0;
};

WindowsVersion windowsVersion();

// A function found at run time, cast to its real type by the caller.
using Function = void (*)();
// Looks a function of "advapi32" up by name; null when the library or the name is missing.
using Resolver = std::function<Function(const char *name)>;

// Looks functions up in a library of the system folder, never one found elsewhere.
Resolver systemFunctions(const wchar_t *library);

struct AdministratorResult {
    int flag = 0;   // 1 = administrator, 0 = not (also after any failure)
    int status = 0; // 0, or the failing call's error as an HRESULT
    bool functionsMissing = false; // CheckTokenMembership or CreateWellKnownSid is missing
};

// Whether the user is an administrator: the Administrators group is enabled in the
// process's effective token or, from Vista on, in the token linked to a filtered one.
// CheckTokenMembership and CreateWellKnownSid are looked up through the resolver because
// Windows before XP lacks them; nothing else is called when they are missing.
AdministratorResult checkAdministrator(const Resolver &resolve);

// A Windows error as an HRESULT (HRESULT_FROM_WIN32): errors that are zero or negative
// as a signed number are kept as they are.
int statusFromError(DWORD error);

// The status after the linked-token query failed: "no logon session" and "privilege not
// held" mean there is no linked token, which is an answer, not a failure.
int linkedTokenFailureStatus(DWORD error);

// Bytes available to the calling user (quotas included) on the volume holding the folder;
// 0 when the path is empty or the query fails.
std::uint64_t freeBytes(const wchar_t *path);

} // namespace winplatform
