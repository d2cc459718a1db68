// The Win32 platform layer under wine: the wine-suite script runs one command per
// prepared Windows version or drive and checks the program's exit code.
//
//   version <major> <minor> <supported>    the version wine reports, and the gate's verdict
//   administrator <flag> <linkedAsked>      wine's own answer to the administrator check
//   seams                                   the check's paths, with faked advapi32 functions
//   status                                  the error-to-status table
//   freespace (<path> <expected bytes>)...  free bytes of folders, against statvfs

#include "system/versiongate.h"
#include "system/win32/winplatform.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Running total of failed checks for the whole process. Functions that print a PASS line take a
// copy first and compare it afterwards, so it must only ever grow, and wmain turns it into the
// exit code.
int failures = 0;

// A mismatch is printed and counted but does not stop the run, so one row can print several FAIL
// lines. Both values are widened to 64 bits, which means a negative signed argument arrives
// sign-extended: -1 becomes 0xffffffffffffffff.
void expectEqual(const char *row, const char *what, unsigned long long actual, unsigned long long expected)
{
    if (actual == expected)
        return;
    ++failures;
    std::printf("FAIL %s: %s is %llu (0x%llx), expected %llu (0x%llx)\n", row, what, actual, actual, expected,
                expected);
}

// failuresBefore must be read before the row's first check. Nothing is printed when the count has
// moved, because expectEqual has already written the FAIL lines.
void report(const char *row, int failuresBefore)
{
    if (failures == failuresBefore)
        std::printf("PASS %s\n", row);
}

std::string narrow(const wchar_t *text)
{
    // Passing -1 as the length makes the size include the terminator: "C:" gives 3, and the resize
    // to strlen below cuts the result back to 2 characters. If the conversion fails the size is 0,
    // the buffer holds a single NUL, and the result is an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size_t(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.resize(std::strlen(result.c_str()));
    return result;
}

// Handles this process holds, as the system's handle table lists them: the same number
// before and after a check shows that it closed every token it opened.
long ownHandleCount()
{
    // Entry and Table are laid over the raw bytes the query returns, so the order and width of
    // their fields must not change.
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ULONG access;
    };
    struct Table {
        ULONG count;
        // Declared with one element, but the entries run on through the buffer; count gives the
        // real number.
        Entry entries[1];
    };
    const auto systemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    // Starts at 1 MiB and doubles on each retry, since the table covers the whole system and can
    // grow between two calls.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG length = 0;
        const NTSTATUS status = NtQuerySystemInformation(systemHandleInformation, buffer.data(),
                                                         ULONG(buffer.size()), &length);
        if (status == NTSTATUS(0xC0000004L)) { // the table grew: ask with more room
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Any other error yields -1, which callers must tell apart from a real count.
        if (status != 0)
            return -1;
        break;
    }
    const auto *table = reinterpret_cast<const Table *>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        // The table lists the handles of other processes too, so only entries with this process's
        // id are counted.
        if (table->entries[i].ownerPid == GetCurrentProcessId())
            ++count;
    }
    return count;
}

// The two advapi32 functions as found, and what the fakes in front of them answer.
using CheckTokenMembershipFunction = BOOL(WINAPI *)(HANDLE, PSID, PBOOL);
using CreateWellKnownSidFunction = BOOL(WINAPI *)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD *);

// Real forwards to the function in advapi32. Yes and No succeed and report that membership, while
// Fail returns FALSE with the scripted error.
enum class Answer { Real, Yes, No, Fail };

// The Answer fields and error are set before a check and steer the fakes; the two asked flags are
// written by the fakes and read back afterwards.
struct Script {
    Answer sid = Answer::Real;
    Answer effective = Answer::Real; // CheckTokenMembership with a null token
    Answer linked = Answer::Real;    // CheckTokenMembership with the linked token
    DWORD error = 0;                 // set by the answers that fail
    bool effectiveAsked = false;
    bool linkedAsked = false;
};

// Global because the fakes must keep the exact advapi32 signatures and so have no parameter to
// carry it.
Script script;
// Both pointers are filled by resolveRealFunctions, which has to succeed before a fake may answer
// Real.
CheckTokenMembershipFunction realCheckTokenMembership = nullptr;
CreateWellKnownSidFunction realCreateWellKnownSid = nullptr;

// One function serves both membership questions and tells them apart by the token: null is the
// effective token, anything else the linked one. The asked flag is set before the answer is
// chosen, so a failing or forwarded call counts as asked too.
BOOL WINAPI fakeCheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember)
{
    (token ? script.linkedAsked : script.effectiveAsked) = true;
    switch (token ? script.linked : script.effective) {
    case Answer::Real:
        return realCheckTokenMembership(token, sid, isMember);
    case Answer::Yes:
        *isMember = TRUE;
        return TRUE;
    case Answer::No:
        *isMember = FALSE;
        return TRUE;
    case Answer::Fail:
        break;
    }
    // Only the Fail answer gets here; isMember is left as the caller had it.
    SetLastError(script.error);
    return FALSE;
}

BOOL WINAPI fakeCreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD *size)
{
    // Only Real is forwarded. Every other answer fails, so Yes and No have no separate meaning for
    // the SID.
    if (script.sid == Answer::Real)
        return realCreateWellKnownSid(type, domain, sid, size);
    SetLastError(script.error);
    return FALSE;
}

// The fields from name to error are the input, those from flag on are the expected outcome. The
// rows are initialised by position, so reordering fields silently changes their meaning.
struct AdministratorCase {
    const char *name;
    const char *missing; // a function the resolver does not find, "*" for the whole library
    Answer sid;
    Answer effective;
    Answer linked;
    DWORD error;
    int flag;
    unsigned status;
    bool functionsMissing;
    bool effectiveAsked;
    bool linkedAsked;
};

void runAdministratorCase(const AdministratorCase &row)
{
    const int failuresBefore = failures;
    // Starting from a fresh Script clears the asked flags left by the previous row.
    script = Script();
    script.sid = row.sid;
    script.effective = row.effective;
    script.linked = row.linked;
    script.error = row.error;
    // Held as a std::string so that the comparisons below look at characters, not pointers. An
    // empty string equals neither function name, so both are found.
    const std::string missing = row.missing;
    const winplatform::Resolver resolve = [&missing](const char *name) -> winplatform::Function {
        if (missing == "*" || missing == name)
            return nullptr;
        if (std::string(name) == "CheckTokenMembership")
            return reinterpret_cast<winplatform::Function>(&fakeCheckTokenMembership);
        if (std::string(name) == "CreateWellKnownSid")
            return reinterpret_cast<winplatform::Function>(&fakeCreateWellKnownSid);
        return nullptr;
    };

    // The two counts enclose nothing but the check, so a handle opened by other work does not blur
    // the comparison.
    const long handlesBefore = ownHandleCount();
    const winplatform::AdministratorResult result = winplatform::checkAdministrator(resolve);
    const long handlesAfter = ownHandleCount();

    // The casts to unsigned keep a status such as 0x80070005 from being sign-extended when it is
    // widened to 64 bits.
    expectEqual(row.name, "flag", unsigned(result.flag), unsigned(row.flag));
    expectEqual(row.name, "status", unsigned(result.status), row.status);
    expectEqual(row.name, "functions missing", result.functionsMissing, row.functionsMissing);
    expectEqual(row.name, "effective token asked", script.effectiveAsked, row.effectiveAsked);
    expectEqual(row.name, "linked token asked", script.linkedAsked, row.linkedAsked);
    // If both counts failed they would be -1 and compare equal below, so an unreadable table is
    // turned into a failure here.
    if (handlesBefore < 0)
        expectEqual(row.name, "handle table readable", 0, 1);
    expectEqual(row.name, "handles held after the check", handlesAfter, handlesBefore);
    report(row.name, failuresBefore);
}

bool resolveRealFunctions()
{
    // The module stays loaded for the rest of the run, which keeps the two function pointers
    // valid.
    const HMODULE advapi32 = LoadLibraryW(L"advapi32");
    if (!advapi32)
        return false;
    // Through void (*)(), which converts to any function type without a warning.
    realCheckTokenMembership = reinterpret_cast<CheckTokenMembershipFunction>(
        reinterpret_cast<winplatform::Function>(GetProcAddress(advapi32, "CheckTokenMembership")));
    realCreateWellKnownSid = reinterpret_cast<CreateWellKnownSidFunction>(
        reinterpret_cast<winplatform::Function>(GetProcAddress(advapi32, "CreateWellKnownSid")));
    return realCheckTokenMembership && realCreateWellKnownSid;
}

// Wine's answer, with the real functions behind recorders.
void testAdministratorUnderWine(int flag, bool linkedAsked)
{
    runAdministratorCase({"wine's answer", "", Answer::Real, Answer::Real, Answer::Real, 0, flag, 0, false,
                          true, linkedAsked});
}

// Run with Windows 7 reported, so that a user who is no member through the effective
// token leads to the real linked-token query, which wine answers with a token.
void testAdministratorPaths()
{
    // The rows follow the check from its first step to its last, and the asked flags show where it
    // stopped. A Yes for the effective token, for instance, must end it with flag 1 and the linked
    // token never asked. Expected failure statuses are 0x80070000 plus the error:
    // ERROR_INSUFFICIENT_BUFFER is 122, or 0x7A, giving 0x8007007A.
    const AdministratorCase rows[] = {
        {"advapi32 missing", "*", Answer::Real, Answer::Real, Answer::Real, 0, 0, 0, true, false, false},
        {"CreateWellKnownSid missing, as on Windows 2000", "CreateWellKnownSid", Answer::Real, Answer::Real,
         Answer::Real, 0, 0, 0, true, false, false},
        {"CheckTokenMembership missing", "CheckTokenMembership", Answer::Real, Answer::Real, Answer::Real, 0, 0, 0,
         true, false, false},
        {"group SID not built", "", Answer::Fail, Answer::Real, Answer::Real, ERROR_INSUFFICIENT_BUFFER, 0,
         0x8007007A, false, false, false},
        {"first membership test fails", "", Answer::Real, Answer::Fail, Answer::Real, ERROR_ACCESS_DENIED, 0,
         0x80070005, false, true, false},
        {"group enabled in the effective token", "", Answer::Real, Answer::Yes, Answer::Real, 0, 1, 0, false, true,
         false},
        {"administrator in a filtered logon", "", Answer::Real, Answer::No, Answer::Yes, 0, 1, 0, false, true,
         true},
        {"standard user", "", Answer::Real, Answer::No, Answer::No, 0, 0, 0, false, true, true},
        // Wine's limited token keeps the group enabled, where Windows marks it deny-only.
        {"membership in wine's linked token", "", Answer::Real, Answer::No, Answer::Real, 0, 1, 0, false, true,
         true},
        {"linked membership test fails", "", Answer::Real, Answer::No, Answer::Fail, ERROR_INVALID_HANDLE, 0,
         0x80070006, false, true, true},
    };
    for (const AdministratorCase &row : rows)
        runAdministratorCase(row);
}

// Checks both mappings on the same errors. They differ in two rows, 0x520 and 0x522, where the
// linked-token variant must give 0, that is, no failure; 0x521 between them guards against a range
// test. For 0x12345 only the low word 0x2345 survives, giving 0x80072345, while 0x80004005 already
// has the top bit set and passes through unchanged.
void testStatusMapping()
{
    struct Row {
        const char *name;
        DWORD error;
        unsigned status;
        unsigned linkedTokenStatus;
    };
    const Row rows[] = {
        {"no error", 0, 0, 0},
        {"access denied", ERROR_ACCESS_DENIED, 0x80070005, 0x80070005},
        {"buffer too small", ERROR_INSUFFICIENT_BUFFER, 0x8007007A, 0x8007007A},
        {"no such logon session", ERROR_NO_SUCH_LOGON_SESSION, 0x80070520, 0},
        {"privilege not held", ERROR_PRIVILEGE_NOT_HELD, 0x80070522, 0},
        {"no such privilege, between the two", ERROR_NO_SUCH_PRIVILEGE, 0x80070521, 0x80070521},
        {"error above 16 bits keeps its low word", 0x12345, 0x80072345, 0x80072345},
        {"negative as a signed number, kept", 0x80004005, 0x80004005, 0x80004005},
        {"largest positive error", 0x7FFFFFFF, 0x8007FFFF, 0x8007FFFF},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        expectEqual(row.name, "status", unsigned(winplatform::statusFromError(row.error)), row.status);
        expectEqual(row.name, "linked-token status", unsigned(winplatform::linkedTokenFailureStatus(row.error)),
                    row.linkedTokenStatus);
        report(row.name, failuresBefore);
    }
}

void testVersion(unsigned long major, unsigned long minor, bool supported)
{
    const int failuresBefore = failures;
    const winplatform::WindowsVersion version = winplatform::windowsVersion();
    expectEqual("version", "query succeeded", version.ok, true);
    expectEqual("version", "major", version.major, major);
    expectEqual("version", "minor", version.minor, minor);
    // The gate is fed the version just queried, not the expected one, so this covers the path from
    // query to verdict.
    expectEqual("version", "gate passes",
                isSupportedWindowsVersion(version.ok, std::uint32_t(version.major), std::uint32_t(version.minor)),
                supported);
    report("version", failuresBefore);
}

void testFreeSpace(int count, wchar_t **pairs)
{
    // Steps over path and byte count together; the i + 1 bound ignores a path without a count. The
    // counts are read with wcstoull because unsigned long has 32 bits on Windows and would not
    // hold 4 GiB or more. The match is exact, so the drive must not change between the two
    // measurements.
    for (int i = 0; i + 1 < count; i += 2) {
        const std::string name = "free space in \"" + narrow(pairs[i]) + "\"";
        const int failuresBefore = failures;
        expectEqual(name.c_str(), "free bytes", winplatform::freeBytes(pairs[i]),
                    std::wcstoull(pairs[i + 1], nullptr, 10));
        report(name.c_str(), failuresBefore);
    }
}

// Text that does not start with a number gives 0, so a mistyped argument is not reported as such.
unsigned long number(const wchar_t *text)
{
    return std::wcstoul(text, nullptr, 10);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // Done ahead of every command, including those that never use the two functions, so a failure
    // here ends any run with 1.
    if (!resolveRealFunctions()) {
        std::printf("FAIL advapi32 lacks CheckTokenMembership or CreateWellKnownSid\n");
        return 1;
    }

    // argc counts the program name and the command as well, so three arguments make 5. For
    // freespace an even argc of at least 4 means one or more complete pairs.
    if (command == L"version" && argc == 5)
        testVersion(number(argv[2]), number(argv[3]), number(argv[4]) != 0);
    else if (command == L"administrator" && argc == 4)
        testAdministratorUnderWine(int(number(argv[2])), number(argv[3]) != 0);
    else if (command == L"seams" && argc == 2)
        testAdministratorPaths();
    else if (command == L"status" && argc == 2)
        testStatusMapping();
    else if (command == L"freespace" && argc >= 4 && argc % 2 == 0)
        testFreeSpace(argc - 2, argv + 2);
    else {
        std::printf("FAIL unknown command or wrong arguments\n");
        // A code of its own separates a wrong call from a failed check, which gives 1.
        return 2;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
