/*
 * Answers what version of Windows is running, whether the user is an administrator and how much
 * disk space is free. For the administrator check, a Resolver supplies two functions that
 * testMembership uses on the current token and, if needed, on the linked one. Failures come back
 * in the returned values, as a false `ok`, a status or 0 bytes.
 */
#include "system/win32/winplatform.h"

namespace winplatform {

namespace {

using CheckTokenMembershipFunction = BOOL(WINAPI *)(HANDLE, PSID, PBOOL);
using CreateWellKnownSidFunction = BOOL(WINAPI *)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD *);

// Five DWORDs and 128 wide characters: 5 * 4 + 128 * 2 = 276.
static_assert(sizeof(OSVERSIONINFOW) == 276, "the version record Windows expects");

// Closes whichever of the two tokens was obtained, however the check ends.
struct Tokens {
    HANDLE process = nullptr;
    HANDLE linked = nullptr;

    Tokens() = default;
    Tokens(const Tokens &) = delete;
    Tokens &operator=(const Tokens &) = delete;
    ~Tokens()
    {
        if (linked)
            CloseHandle(linked);
        if (process)
            CloseHandle(process);
    }
};

// Has to follow the failing call directly, before another system call changes the last error.
int lastErrorStatus()
{
    return statusFromError(GetLastError());
}

int testMembership(CheckTokenMembershipFunction checkTokenMembership,
                   CreateWellKnownSidFunction createWellKnownSid, int &flag)
{
    Tokens tokens;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tokens.process)) {
        tokens.process = nullptr;
        return lastErrorStatus();
    }

    // SECURITY_MAX_SID_SIZE holds the largest SID, so no size query is needed; the alignment lets
    // the bytes be used as a SID.
    alignas(SID) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    if (!createWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize))
        return lastErrorStatus();

    // A null token tests the thread's effective token.
    BOOL member = FALSE;
    if (!checkTokenMembership(nullptr, sid, &member))
        return lastErrorStatus();
    if (member) {
        flag = 1;
        return 0;
    }

    // Under User Account Control an administrator's filtered token has the group for denying only,
    // which does not count as membership. Such a user gets here and is recognised by the linked
    // token.
    const WindowsVersion version = windowsVersion();
    if (!version.ok)
        return lastErrorStatus();
    if (version.major < 6)
        return 0; // no User Account Control, so no linked token to ask

    // The buffer holds one handle: its real size, which is 8 bytes in a 64-bit process.
    TOKEN_LINKED_TOKEN linked{};
    DWORD length = 0;
    if (!GetTokenInformation(tokens.process, TokenLinkedToken, &linked, sizeof linked, &length))
        return linkedTokenFailureStatus(GetLastError());
    // The query opened this handle for the caller, so it goes to `tokens` at once to be closed on
    // each way out.
    tokens.linked = linked.LinkedToken;

    member = FALSE;
    if (!checkTokenMembership(tokens.linked, sid, &member))
        return lastErrorStatus();
    if (member)
        flag = 1;
    return 0;
}

} // namespace

WindowsVersion windowsVersion()
{
    OSVERSIONINFOW record;
    ZeroMemory(&record, sizeof record);
    // GetVersionExW tells by this size which record it was given, and fails when it is not set.
    record.dwOSVersionInfoSize = sizeof record;
    WindowsVersion version;
    // From Windows 8.1 on, a program whose manifest does not name the newer system is told 6.2
    // here, so the answer depends on the manifest.
    version.ok = GetVersionExW(&record) != FALSE;
    if (version.ok) {
        version.major = record.dwMajorVersion;
        version.minor = record.dwMinorVersion;
        version.build = record.dwBuildNumber;
    }
    return version;
}

Resolver systemFunctions(const wchar_t *library)
{
    // The module is not freed, which keeps the functions found in it callable. If loading fails,
    // the resolver returns null for every name.
    const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return [module](const char *name) {
        return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
    };
}

AdministratorResult checkAdministrator(const Resolver &resolve)
{
    AdministratorResult result;
    // Function is void (*)(), which converts to any function type without a warning.
    const auto checkTokenMembership =
        reinterpret_cast<CheckTokenMembershipFunction>(resolve("CheckTokenMembership"));
    const auto createWellKnownSid =
        reinterpret_cast<CreateWellKnownSidFunction>(resolve("CreateWellKnownSid"));
    if (!checkTokenMembership || !createWellKnownSid) {
        result.functionsMissing = true;
        return result;
    }
    result.status = testMembership(checkTokenMembership, createWellKnownSid, result.flag);
    return result;
}

int statusFromError(DWORD error)
{
    const int value = static_cast<int>(error);
    // ERROR_ACCESS_DENIED, 5, becomes 0x80070005. That value is negative as an int, so converting
    // it a second time leaves it unchanged.
    if (value <= 0)
        return value;
    return static_cast<int>(0x80070000u | (error & 0xFFFFu));
}

int linkedTokenFailureStatus(DWORD error)
{
    if (error == ERROR_NO_SUCH_LOGON_SESSION || error == ERROR_PRIVILEGE_NOT_HELD)
        return 0;
    return statusFromError(error);
}

std::uint64_t freeBytes(const wchar_t *path)
{
    if (!path || !*path)
        return 0;
    ULARGE_INTEGER available;
    // Stays 0 unless the query fills it; a volume with no room left gives the same 0 as a failed
    // query.
    available.QuadPart = 0;
    if (!GetDiskFreeSpaceExW(path, &available, nullptr, nullptr))
        return 0;
    return available.QuadPart;
}

} // namespace winplatform
