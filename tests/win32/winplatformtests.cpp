// The Win32 platform layer under wine: the wine-suite script runs one command per
// prepared Windows version or drive and checks the program's exit code.
//
//   version <major> <minor> <supported>    the version wine reports, and the native gate's verdict
//   refusal                                 the words of the gate's native box
//   administrator <flag> <linkedAsked>      wine's own answer to the administrator check
//   seams                                   the check's paths, with faked advapi32 functions
//   status                                  the error-to-status table
//   freespace (<path> <expected bytes>)...  free bytes of folders, against statvfs
//   files                                   the download folder's files: opens, locks, removal
//   publisher                               the publisher decision, key digests, unsigned files,
//                                           the program's own image

#include "system/versiongate.h"
#include "system/win32/winfiles.h"
#include "system/win32/wingate.h"
#include "system/win32/winplatform.h"
#include "system/win32/winpublisher.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Total of failed comparisons in this run. It only grows: rows compare it with an earlier copy to
// see whether they passed, and the exit code depends on it being zero.
int failures = 0;

// Counts and prints a mismatch but does not stop, so one row can report several. Booleans and
// enums arrive as numbers, and a negative value shows up as a very large one.
void expectEqual(const char *row, const char *what, unsigned long long actual, unsigned long long expected)
{
    if (actual == expected)
        return;
    ++failures;
    std::printf("FAIL %s: %s is %llu (0x%llx), expected %llu (0x%llx)\n", row, what, actual, actual, expected,
                expected);
}

// The caller copies the failure count before its checks and passes it here. A row with failures
// has already printed them, so nothing is added.
void report(const char *row, int failuresBefore)
{
    if (failures == failuresBefore)
        std::printf("PASS %s\n", row);
}

// Converts to UTF-8 for printing and comparing. The length -1 makes the system count the ending
// zero too, so "abc" needs 4 bytes, and the last resize cuts the result back to 3. A failed
// conversion gives an empty string.
std::string narrow(const wchar_t *text)
{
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
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ULONG access;
    };
    // The table is a count followed directly by that many entries. The array of one only marks
    // where they start, and the real extent is set by the buffer.
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    const auto systemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    // Starts with 1 MiB and doubles for as long as the system says the table does not fit. Other
    // processes open handles all the time, so a size asked for beforehand could be outdated.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG length = 0;
        const NTSTATUS status = NtQuerySystemInformation(systemHandleInformation, buffer.data(),
                                                         ULONG(buffer.size()), &length);
        if (status == NTSTATUS(0xC0000004L)) { // the table grew: ask with more room
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The failure value is -1, which no real count can be. The caller has to check for it.
        if (status != 0)
            return -1;
        break;
    }
    const auto *table = reinterpret_cast<const Table *>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        // The table covers every process on the system, so only the entries owned by this one are
        // counted.
        if (table->entries[i].ownerPid == GetCurrentProcessId())
            ++count;
    }
    return count;
}

// The two advapi32 functions as found, and what the fakes in front of them answer.
using CheckTokenMembershipFunction = BOOL(WINAPI *)(HANDLE, PSID, PBOOL);
using CreateWellKnownSidFunction = BOOL(WINAPI *)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD *);

// Real hands the call on to the system's function. Yes and No are successful calls with that
// membership, and Fail is a call that returns FALSE and leaves an error code.
enum class Answer { Real, Yes, No, Fail };

// What the fakes answer and what they saw. It has to be global, because the fakes must keep the
// exact Win32 signatures and so have no argument through which a row could be passed.
struct Script {
    Answer sid = Answer::Real;
    Answer effective = Answer::Real; // CheckTokenMembership with a null token
    Answer linked = Answer::Real;    // CheckTokenMembership with the linked token
    DWORD error = 0;                 // set by the answers that fail
    bool effectiveAsked = false;
    bool linkedAsked = false;
};

// Reset at the start of each administrator case, so neither answers nor asked flags carry over
// from the row before.
Script script;
CheckTokenMembershipFunction realCheckTokenMembership = nullptr;
CreateWellKnownSidFunction realCreateWellKnownSid = nullptr;

// Stands in front of the system's function and tells the two questions apart by the token: null
// means the effective token, anything else the linked one. It notes which was asked before it
// answers, so even a failing answer counts as asked.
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
    // Leaves the switch for the shared failing end below, where isMember is not written, so the
    // check may not read it after a failure.
    case Answer::Fail:
        break;
    }
    SetLastError(script.error);
    return FALSE;
}

BOOL WINAPI fakeCreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD *size)
{
    // For the SID only Real and not Real are told apart, so Yes and No would fail just as Fail
    // does.
    if (script.sid == Answer::Real)
        return realCreateWellKnownSid(type, domain, sid, size);
    SetLastError(script.error);
    return FALSE;
}

// One row: the fakes' answers first, then what the check must return and which tokens it must have
// asked. The expected flags for asking prove the order of the steps, for instance that a failed
// SID leads to no membership test at all.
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

// Loads the script, runs the check through a resolver that hands out the fakes, and compares the
// result, the questions asked and the handles held. The check never looks up the system's
// functions through this resolver; only the fakes reach them, for the answer Real.
void runAdministratorCase(const AdministratorCase &row)
{
    const int failuresBefore = failures;
    script = Script();
    script.sid = row.sid;
    script.effective = row.effective;
    script.linked = row.linked;
    script.error = row.error;
    const std::string missing = row.missing;
    // Plays the part of the library lookup. The star hides every function, as if the library were
    // absent, and a name hides just that one. Names it does not know are not found, so a check
    // that needs a third function has to be given it here.
    const winplatform::Resolver resolve = [&missing](const char *name) -> winplatform::Function {
        if (missing == "*" || missing == name)
            return nullptr;
        if (std::string(name) == "CheckTokenMembership")
            return reinterpret_cast<winplatform::Function>(&fakeCheckTokenMembership);
        if (std::string(name) == "CreateWellKnownSid")
            return reinterpret_cast<winplatform::Function>(&fakeCreateWellKnownSid);
        return nullptr;
    };

    // Taken right before and right after the check, so that nothing else in this function opens a
    // handle between the two counts.
    const long handlesBefore = ownHandleCount();
    const winplatform::AdministratorResult result = winplatform::checkAdministrator(resolve);
    const long handlesAfter = ownHandleCount();

    expectEqual(row.name, "flag", unsigned(result.flag), unsigned(row.flag));
    expectEqual(row.name, "status", unsigned(result.status), row.status);
    expectEqual(row.name, "functions missing", result.functionsMissing, row.functionsMissing);
    expectEqual(row.name, "effective token asked", script.effectiveAsked, row.effectiveAsked);
    expectEqual(row.name, "linked token asked", script.linkedAsked, row.linkedAsked);
    // Two failed counts would both be -1 and compare as equal. This comparison of 0 with 1 always
    // fails, so an unreadable table cannot pass for a clean check.
    if (handlesBefore < 0)
        expectEqual(row.name, "handle table readable", 0, 1);
    expectEqual(row.name, "handles held after the check", handlesAfter, handlesBefore);
    report(row.name, failuresBefore);
}

// Must succeed before any administrator case runs, because the fakes call these pointers without
// testing them. The library is not released, so the pointers stay valid until the program ends.
bool resolveRealFunctions()
{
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
    // Only the flag and whether the linked token is asked come from the command line. The rest is
    // fixed: no error, status 0, no function missing, and the effective token asked.
    runAdministratorCase({"wine's answer", "", Answer::Real, Answer::Real, Answer::Real, 0, flag, 0, false,
                          true, linkedAsked});
}

// Run with Windows 7 reported, so that a user who is no member through the effective
// token leads to the real linked-token query, which wine answers with a token.
void testAdministratorPaths()
{
    // The rows follow the check from its first step to its last. A Yes for the effective token
    // ends it, so the linked token is asked only after a No. Failures keep the flag at 0 and carry
    // the system's error: ERROR_INSUFFICIENT_BUFFER is 122, or 0x7A, which gives the status
    // 0x8007007A.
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

// Each error is put through two functions: the general one and the one for a failed linked-token
// query, which differ in just two rows. There a missing logon session (0x520) and a missing
// privilege (0x522) count as no failure, while 0x521 between them still does, so the exception
// must not be written as a range.
void testStatusMapping()
{
    struct Row {
        const char *name;
        DWORD error;
        unsigned status;
        unsigned linkedTokenStatus;
    };
    // A positive error keeps its low 16 bits under 0x80070000: 0x12345 becomes 0x2345 and then
    // 0x80072345. A value whose top bit is set is a status already and passes unchanged, and 0
    // stays 0.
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

// Compares the version query and the gate's verdict separately, so a wrong verdict can be told
// from a wrong version. The build number is printed for the log but not compared.
void testVersion(unsigned long major, unsigned long minor, bool supported)
{
    const int failuresBefore = failures;
    const winplatform::WindowsVersion version = winplatform::windowsVersion();
    expectEqual("version", "query succeeded", version.ok, true);
    expectEqual("version", "major", version.major, major);
    expectEqual("version", "minor", version.minor, minor);
    std::printf("wine reports %lu.%lu.%lu\n", version.major, version.minor, version.build);
    expectEqual("version", "gate passes", wingate::windowsSupported(), supported);
    report("version", failuresBefore);
}

void testRefusal()
{
    // Not const, because it is taken anew for each row of the second table.
    int failuresBefore = failures;
    const wingate::Refusal refusal = wingate::unsupportedWindows();
    expectEqual("refusal", "title", narrow(refusal.title) == "Vantori Zoroduz Application Error", true);
    expectEqual("refusal", "text",
                narrow(refusal.text) == "Sorry, the Vantori Zoroduz Application requires Windows 10 or later!", true);
    report("refusal words", failuresBefore);

    // The room counts characters including the ending zero. A null filled text means that the
    // buffer must not be touched at all.
    struct Row {
        const char *name;
        const char *pattern;
        const char *argument;
        std::size_t room;
        bool fits;
        const wchar_t *filled;
    };
    // "ab%1" with "cd" makes 4 characters and a zero: room for 5 fits, while room for 4 is refused
    // and leaves an empty string instead of a cut one. With no room not even the zero can be
    // written. A percent sign without a 1 after it is ordinary text.
    const Row rows[] = {
        {"argument in the middle", "a %1 b", "xy", 16, true, L"a xy b"},
        {"argument at both ends", "%1-%1", "q", 16, true, L"q-q"},
        {"no argument asked for", "plain", "unused", 16, true, L"plain"},
        {"a lone percent sign stays", "100% %1", "sure", 16, true, L"100% sure"},
        {"exactly fits with its zero", "ab%1", "cd", 5, true, L"abcd"},
        {"one character too many", "ab%1", "cd", 4, false, L""},
        {"no room at all", "x", "", 0, false, nullptr},
    };
    for (const Row &row : rows) {
        failuresBefore = failures;
        // Filled with a known text, so a write can be told from no write. No row may name more
        // room than these 16 characters.
        wchar_t out[16] = L"untouched";
        expectEqual(row.name, "fits", wingate::fill(out, row.room, row.pattern, row.argument), row.fits);
        if (row.filled)
            expectEqual(row.name, "text", std::wcscmp(out, row.filled) == 0, true);
        else
            expectEqual(row.name, "nothing written", std::wcscmp(out, L"untouched") == 0, true);
        report(row.name, failuresBefore);
    }
}

// Takes alternating folders and expected byte counts; a folder without a count at the end would be
// left out. The expected figures were measured before this program started, so other writes to the
// same disk in between show up as a difference.
void testFreeSpace(int count, wchar_t **pairs)
{
    for (int i = 0; i + 1 < count; i += 2) {
        // Kept in a variable because the checks take plain character pointers, which have to stay
        // valid until the row is reported.
        const std::string name = "free space in \"" + narrow(pairs[i]) + "\"";
        const int failuresBefore = failures;
        expectEqual(name.c_str(), "free bytes", winplatform::freeBytes(pairs[i]),
                    std::wcstoull(pairs[i + 1], nullptr, 10));
        report(name.c_str(), failuresBefore);
    }
}

// The judgement of attributes: wine cannot make reparse points, so the rule that refuses
// them is shown on the attribute values Windows reports for links and junctions.
void testFileJudgement()
{
    using winfiles::Outcome;
    // Each attribute value is judged twice, once where a file is wanted and once where a folder
    // is.
    struct Row {
        const char *name;
        DWORD attributes;
        Outcome asFile;
        Outcome asFolder;
    };
    // The reparse flag outweighs the rest: with the folder flag beside it the answer is still
    // Link, even where a folder is wanted. Read-only does not count against a file here, and a
    // device is neither file nor folder.
    const Row rows[] = {
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, Outcome::Usable, Outcome::WrongKind},
        {"read-only file", FILE_ATTRIBUTE_READONLY, Outcome::Usable, Outcome::WrongKind},
        {"no attributes", FILE_ATTRIBUTE_NORMAL, Outcome::Usable, Outcome::WrongKind},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, Outcome::WrongKind, Outcome::Usable},
        {"symbolic link to a file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, Outcome::Link,
         Outcome::Link},
        {"junction or folder link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, Outcome::Link,
         Outcome::Link},
        {"device", FILE_ATTRIBUTE_DEVICE, Outcome::WrongKind, Outcome::WrongKind},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        expectEqual(row.name, "as a file", unsigned(winfiles::judgeFile(row.attributes)), unsigned(row.asFile));
        expectEqual(row.name, "as a folder", unsigned(winfiles::judgeFolder(row.attributes)),
                    unsigned(row.asFolder));
        report(row.name, failuresBefore);
    }
}

// The process id in the name keeps runs at the same time apart. A second call in one run gives the
// same folder again; creating it then fails, which does no harm because it is there. GetTempPathW
// ends its path with a backslash, so the name can be appended directly.
std::wstring makeTemporaryFolder()
{
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::wstring folder(base, length);
    folder += L"mini-files-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Replaces whatever the file held. It shares the file with nobody, so it fails while another
// handle to it is open, and callers have to close theirs first. A short write counts as failure.
bool writeFile(const std::wstring &path, const std::string &content)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) && written == content.size();
    CloseHandle(file);
    return ok;
}

std::string readFile(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<none>";
    // At most 256 bytes are read, which is more than any content these tests write.
    char buffer[256];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// The text counterpart of expectEqual: it adds to the same count but prints both strings, which
// says more than a comparison reduced to 0 or 1.
void expectText(const char *row, const char *what, const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return;
    ++failures;
    std::printf("FAIL %s: %s is \"%s\", expected \"%s\"\n", row, what, actual.c_str(), expected.c_str());
}

// Results without a handle are skipped, so callers can pass each result on without looking at its
// outcome.
void closeIfOpen(const winfiles::Result &result)
{
    if (result.handle != INVALID_HANDLE_VALUE)
        CloseHandle(result.handle);
}

// Opens a file, a missing path and a folder with the different intents, and then reads what is
// left. The outcome alone would not show whether an existing download was kept or emptied.
void testFileOpens(const std::wstring &folder)
{
    using winfiles::Intent;
    using winfiles::Outcome;
    const std::wstring file = folder + L"\\setup.exe";
    const std::wstring missing = folder + L"\\missing.exe";
    // A folder under a name that looks like a file's, to show that the kind is judged from what is
    // there and not from the name.
    const std::wstring subfolder = folder + L"\\setup.exe.md5";
    CreateDirectoryW(subfolder.c_str(), nullptr);
    struct Row {
        const char *name;
        std::wstring path;
        Intent intent;
        Outcome outcome;
        std::string contentAfter; // "<none>": no file there afterwards
    };
    const Row rows[] = {
        {"read an existing file", file, Intent::Read, Outcome::Usable, "partial"},
        {"append to an existing file", file, Intent::Append, Outcome::Usable, "partial"},
        {"replace an existing file: emptied", file, Intent::Replace, Outcome::Usable, ""},
        {"read a missing file", missing, Intent::Read, Outcome::Failed, "<none>"},
        {"append to a missing file: created", missing, Intent::Append, Outcome::Usable, ""},
        {"replace a folder", subfolder, Intent::Replace, Outcome::WrongKind, "<none>"},
        {"append to a folder", subfolder, Intent::Append, Outcome::WrongKind, "<none>"},
        {"read a folder", subfolder, Intent::Read, Outcome::WrongKind, "<none>"},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        // Both paths are put back to their starting state, so no row depends on the one before it.
        writeFile(file, "partial");
        DeleteFileW(missing.c_str());
        const winfiles::Result opened = winfiles::openRegularFile(row.path.c_str(), row.intent);
        expectEqual(row.name, "outcome", unsigned(opened.outcome), unsigned(row.outcome));
        expectEqual(row.name, "handle given only when usable", opened.handle != INVALID_HANDLE_VALUE,
                    row.outcome == Outcome::Usable);
        // Closed before the next round, where writeFile shares the file with nobody and would fail
        // on an open handle.
        closeIfOpen(opened);
        expectText(row.name, "content", readFile(row.path), row.contentAfter);
        report(row.name, failuresBefore);
    }
    const int failuresBefore = failures;
    const DWORD attributes = GetFileAttributesW(subfolder.c_str());
    // The value for a failed query has every bit set, the folder bit too, so it has to be ruled
    // out before that bit is tested.
    expectEqual("a refused folder", "is still a folder", attributes != INVALID_FILE_ATTRIBUTES
                && (attributes & FILE_ATTRIBUTE_DIRECTORY), 1);
    report("a refused folder", failuresBefore);
}

// Holds a file open for reading and then tries what could change it under its path: writing,
// deleting and renaming. Other readers must still get in.
void testVerifiedFileDeniesWriters(const std::wstring &folder)
{
    const char *row = "a file open for reading denies writers";
    const int failuresBefore = failures;
    const std::wstring file = folder + L"\\verified.exe";
    writeFile(file, "verified");
    const winfiles::Result reading = winfiles::openRegularFile(file.c_str(), winfiles::Intent::Read);
    // This open allows sharing in both directions itself, so a refusal can only come from the
    // handle that is already open.
    const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    // Fetched at once, because later system calls may overwrite the last error.
    const DWORD error = GetLastError();
    expectEqual(row, "writer refused", writer == INVALID_HANDLE_VALUE, 1);
    expectEqual(row, "error", error, ERROR_SHARING_VIOLATION);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    expectEqual(row, "reader allowed", reader != INVALID_HANDLE_VALUE, 1);
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    // Nobody may remove it or put another file in its place while it is held either.
    expectEqual(row, "deletion refused", DeleteFileW(file.c_str()), 0);
    expectEqual(row, "deletion error", GetLastError(), ERROR_SHARING_VIOLATION);
    const std::wstring renamed = folder + L"\\renamed.exe";
    // The old path would no longer lead to the file that was read, so renaming must fail like
    // deletion does.
    expectEqual(row, "renaming refused", MoveFileExW(file.c_str(), renamed.c_str(), 0), 0);
    expectEqual(row, "renaming error", GetLastError(), ERROR_SHARING_VIOLATION);
    // The attribute is changed through the handle and read back through the path, which shows that
    // both mean the same file. It is cleared again at the end, so the file is left writable.
    expectEqual(row, "read-only set through the handle", winfiles::setReadOnly(reading.handle, true), 1);
    expectEqual(row, "read-only attribute", (GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, 1);
    expectEqual(row, "read-only cleared through the handle", winfiles::setReadOnly(reading.handle, false), 1);
    expectEqual(row, "no read-only attribute", (GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, 0);
    closeIfOpen(reading);
    report(row, failuresBefore);
}

// Opening does not decide who owns the lock: both opens have to succeed, and only the second lock
// is refused. Windows ties such a lock to the handle, so two handles in one process stand in for
// two installers.
void testLock(const std::wstring &folder)
{
    const char *row = "one lock holder at a time";
    const int failuresBefore = failures;
    const std::wstring path = folder + L"\\setup.exe.lock";
    const winfiles::Result first = winfiles::openRegularFile(path.c_str(), winfiles::Intent::Append);
    const winfiles::Result second = winfiles::openRegularFile(path.c_str(), winfiles::Intent::Append);
    expectEqual(row, "first takes it", winfiles::lockExclusively(first.handle), 1);
    expectEqual(row, "second is refused", winfiles::lockExclusively(second.handle), 0);
    // Closing the handle is all it takes to give up the lock; there is no separate unlock step
    // here.
    closeIfOpen(first);
    expectEqual(row, "second takes it once the first is closed", winfiles::lockExclusively(second.handle), 1);
    closeIfOpen(second);
    report(row, failuresBefore);
}

// Removal works on a path, and a path can come to mean another file. The test remembers the
// identity of the opened file, closes it, swaps the file in the second round, and expects removal
// only when the identity still matches.
void testRemoval(const std::wstring &folder)
{
    const std::wstring path = folder + L"\\setup.exe.tmp";
    const std::wstring other = folder + L"\\other";
    for (const bool replaced : {false, true}) {
        const char *row = replaced ? "a file put in the removed one's place stays" : "the open file is removed";
        const int failuresBefore = failures;
        writeFile(path, "checksum");
        const winfiles::Result opened = winfiles::openRegularFile(path.c_str(), winfiles::Intent::Append);
        // Taken while the handle is open, since it is the handle that says which file was really
        // opened.
        const winfiles::FileId id = winfiles::idOfHandle(opened.handle);
        expectEqual(row, "the path names the open file", winfiles::sameFile(id, winfiles::idOfPath(path.c_str())), 1);
        // Closed before the swap and the removal, so that neither of them meets the test's own
        // handle.
        closeIfOpen(opened);
        if (replaced) {
            writeFile(other, "someone else's");
            MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
            expectEqual(row, "the path names another file", winfiles::sameFile(id, winfiles::idOfPath(path.c_str())),
                        0);
        }
        expectEqual(row, "removed", winfiles::removeIfSame(path.c_str(), id), !replaced);
        expectText(row, "content left", readFile(path), replaced ? "someone else's" : "<none>");
        // In the second round the other file is still there and is cleared away. In the first the
        // path is already empty, and the failed call has no effect.
        DeleteFileW(path.c_str());
        report(row, failuresBefore);
    }
}

void testFolders(const std::wstring &folder)
{
    using winfiles::Outcome;
    const std::wstring aFile = folder + L"\\a file";
    writeFile(aFile, "x");
    struct Row {
        const char *name;
        std::wstring path;
        Outcome outcome;
    };
    // The order counts: the second row asks for the folder made by the first, this time with a
    // trailing backslash. A file in the folder's own place is the wrong kind, whereas a file in
    // the parent's place makes creation itself fail.
    const Row rows[] = {
        {"made with its parents", folder + L"\\Program Files\\Vantori", Outcome::Usable},
        {"made already", folder + L"\\Program Files\\Vantori\\", Outcome::Usable},
        {"a file in its place", aFile, Outcome::WrongKind},
        {"a file in a parent's place", aFile + L"\\Vantori", Outcome::Failed},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        const winfiles::Result made = winfiles::makeRealFolder(row.path.c_str());
        expectEqual(row.name, "outcome", unsigned(made.outcome), unsigned(row.outcome));
        // A failure without a code could not be explained to the user, so an error other than 0 is
        // required. The other outcomes speak for themselves.
        if (row.outcome == Outcome::Failed)
            expectEqual(row.name, "the system's reason given", made.error != 0, 1);
        report(row.name, failuresBefore);
    }
}

// The judgement needs no files and comes first. The rest share one folder but use different names
// in it, so they do not disturb each other.
void testFiles()
{
    testFileJudgement();
    const std::wstring folder = makeTemporaryFolder();
    testFileOpens(folder);
    testVerifiedFileDeniesWriters(folder);
    testLock(folder);
    testRemoval(folder);
    testFolders(folder);
}

// Whose signature lets the setup program start, on keys made up for the table: only the
// keys compiled in count, whoever signed the installer.
void testPublisherDecision()
{
    using winpublisher::Decision;
    using winpublisher::Verdict;
    // Made-up keys that differ only in the last byte. That is enough, because keys are compared by
    // their SHA-256 digests.
    const std::vector<unsigned char> ours{0x30, 0x01, 0x01};
    const std::vector<unsigned char> theirs{0x30, 0x01, 0x02};
    const std::vector<unsigned char> planned{0x30, 0x01, 0x03};
    const std::vector<unsigned char> none;
    winpublisher::KeyDigest ourPin{};
    winpublisher::KeyDigest plannedPin{};
    expectEqual("pin of our key", "made", winpublisher::sha256(ours, ourPin), 1);
    expectEqual("pin of the planned key", "made", winpublisher::sha256(planned, plannedPin), 1);
    // Three sets of pins: none, the release's own key, and that key together with a planned one.
    const std::vector<winpublisher::KeyDigest> noPins;
    const std::vector<winpublisher::KeyDigest> release{ourPin};
    const std::vector<winpublisher::KeyDigest> withPlanned{ourPin, plannedPin};

    // The pins and the key are held as references, so the vectors above have to live as long as
    // the table does.
    struct Row {
        const char *name;
        bool installerSigned;
        const std::vector<winpublisher::KeyDigest> &pins;
        Verdict setupVerdict;
        const std::vector<unsigned char> &setupKey;
        Decision decision;
    };
    // Without pins the installer's own signature decides: unsigned gives NotChecked, signed gives
    // NoKeys. With pins it no longer matters. A verdict other than Valid is then reported as it
    // is, even for our own key, and only a Valid one leads to the key comparison. A Valid verdict
    // without a key is treated as Untrusted.
    const Row rows[] = {
        {"development build: nothing to compare", false, noPins, Verdict::Valid, theirs, Decision::NotChecked},
        {"development build, unsigned setup program", false, noPins, Verdict::NoSignature, none,
         Decision::NotChecked},
        {"signed without keys fails closed, even for a valid signature", true, noPins, Verdict::Valid, ours,
         Decision::NoKeys},
        {"the release's own key", true, release, Verdict::Valid, ours, Decision::Passed},
        {"the key counts, not whether the installer is still signed", false, release, Verdict::Valid, ours,
         Decision::Passed},
        {"another key, whoever signed the installer", true, release, Verdict::Valid, theirs,
         Decision::OtherPublisher},
        {"unsigned setup program", true, release, Verdict::NoSignature, none, Decision::NoSignature},
        {"changed after signing, even with our key", true, release, Verdict::BadDigest, ours, Decision::BadDigest},
        {"chain refused, even with our key", true, release, Verdict::Untrusted, ours, Decision::Untrusted},
        {"a pinned key", true, withPlanned, Verdict::Valid, planned, Decision::Passed},
        {"a pinned key the release was not given", true, release, Verdict::Valid, planned,
         Decision::OtherPublisher},
        {"valid without a signer's key", true, release, Verdict::Valid, none, Decision::Untrusted},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        winpublisher::Signature setup;
        setup.verdict = row.setupVerdict;
        setup.publicKey = row.setupKey;
        const Decision decision = winpublisher::decide(row.installerSigned, setup, row.pins);
        expectEqual(row.name, "decision", unsigned(decision), unsigned(row.decision));
        report(row.name, failuresBefore);
    }
}

// Two lowercase digits for each byte, with a leading zero where needed: 10 becomes "0a". The pair
// has a third character for the zero that snprintf writes.
std::string hex(const winpublisher::KeyDigest &digest)
{
    std::string text;
    char pair[3];
    for (const unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// Checks the digest against the standard's well-known example. The decision table makes its pins
// with the same function, so an error in it would cancel out there and show only here.
void testKeyDigest()
{
    const char *row = "SHA-256 of \"abc\"";
    const int failuresBefore = failures;
    winpublisher::KeyDigest digest{};
    expectEqual(row, "made", winpublisher::sha256({'a', 'b', 'c'}, digest), 1);
    expectText(row, "digest", hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    report(row, failuresBefore);
}

// Without signatures: the test program itself and a file that is no program at all.
void testUnsignedFiles(const std::wstring &folder)
{
    using winpublisher::Verdict;
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    const std::wstring text = folder + L"\\notes.txt";
    writeFile(text, "not a program");
    // A program without a signature and a text file must give the same verdict, so a format that
    // cannot carry a signature is no special case for the caller.
    for (const std::wstring &path : {std::wstring(self), text}) {
        const std::string row = "no signature in " + narrow(path.c_str());
        const int failuresBefore = failures;
        const winfiles::Result opened = winfiles::openRegularFile(path.c_str(), winfiles::Intent::Read);
        // Gets both the path and the open handle, and the handle is closed only after the verdict
        // is in.
        const winpublisher::Signature signature = winpublisher::verifyFile(path.c_str(), opened.handle);
        closeIfOpen(opened);
        expectEqual(row.c_str(), "verdict", unsigned(signature.verdict), unsigned(Verdict::NoSignature));
        expectEqual(row.c_str(), "no signer's key", signature.publicKey.size(), 0);
        report(row.c_str(), failuresBefore);
    }
}

// The first page of a file, where a program's headers are.
std::string firstPage(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string page(4096, '\0');
    DWORD read = 0;
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, &page[0], DWORD(page.size()), &read, nullptr);
        CloseHandle(file);
    }
    // Cuts the page to what was read and pads it with zeros again, so it is always 4096 bytes
    // long: 1000 bytes read leave 3096 zeros, and a file that did not open gives zeros throughout.
    page.resize(read);
    page.resize(4096, '\0');
    return page;
}

// Changes the NT headers of a program's first page in place.
template<typename Change>
void changeHeaders(std::string &page, Change change)
{
    // The headers are copied out, changed and copied back, because the characters of a string need
    // not be aligned for these structures. The page must start with a real DOS header, and the NT
    // headers it points to must lie wholly inside the page.
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, page.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, page.data() + dos.e_lfanew, sizeof nt);
    change(nt);
    std::memcpy(&page[0] + dos.e_lfanew, &nt, sizeof nt);
}

// Whether an image was signed is read from its headers: a certificate table in them, or
// none. A page that is no 64-bit image reads as unsigned: the loader would not have run it.
void testImageSignature(const std::wstring &folder)
{
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    const std::wstring copy = folder + L"\\copy.exe";
    CopyFileW(self, copy.c_str(), FALSE);
    // Two copies of the same page, one left as it is and one given a certificate entry, so the
    // rows differ in that entry alone.
    const std::string headers = firstPage(copy);
    std::string signedHeaders = headers;
    changeHeaders(signedHeaders, [](IMAGE_NT_HEADERS64 &nt) {
        // The entry points 0x100000 bytes, 1 MiB, into the file, far beyond the 4096 bytes held
        // here. The expected answer can therefore only come from the headers, not from a
        // certificate.
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY] = {0x100000, 0x2000};
    });
    const std::string notAnImage(4096, 'x');

    struct Row {
        const char *name;
        const void *image;
        bool isSigned;
    };
    // The first row is the program as loaded in memory, whose module handle is the address of its
    // headers. The others are pages read from disk, and their pointers stay valid because the
    // strings are not changed any more.
    const Row rows[] = {
        {"the running test program, unsigned", GetModuleHandleW(nullptr), false},
        {"its headers with a certificate table", signedHeaders.data(), true},
        {"its headers as built", headers.data(), false},
        {"no image", notAnImage.data(), false},
    };
    for (const Row &row : rows) {
        const int failuresBefore = failures;
        expectEqual(row.name, "signed", winpublisher::imageIsSigned(row.image), row.isSigned);
        report(row.name, failuresBefore);
    }
}

// The decision table and the digest need no files, so the folder is made only for the last two
// tests.
void testPublisher()
{
    testPublisherDecision();
    testKeyDigest();
    const std::wstring folder = makeTemporaryFolder();
    testUnsignedFiles(folder);
    testImageSignature(folder);
}

// Text that is no number gives 0, so a mistyped yes-or-no argument reads as no.
unsigned long number(const wchar_t *text)
{
    return std::wcstoul(text, nullptr, 10);
}

} // namespace

// Runs one command per start, since the reported Windows version is set outside this process. The
// exit code is 0 when everything matched, 1 for failed checks or missing functions, and 2 for a
// wrong command line.
int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // Done for every command, even those that never use the two functions, so a run without them
    // always stops here.
    if (!resolveRealFunctions()) {
        std::printf("FAIL advapi32 lacks CheckTokenMembership or CreateWellKnownSid\n");
        return 1;
    }

    // The argument count includes the program's name, so version with its three values needs 5.
    // For freespace it must be even: the name, the command and whole pairs, so one folder with its
    // byte count makes 4 and passes 2 on.
    if (command == L"version" && argc == 5)
        testVersion(number(argv[2]), number(argv[3]), number(argv[4]) != 0);
    else if (command == L"refusal" && argc == 2)
        testRefusal();
    else if (command == L"administrator" && argc == 4)
        testAdministratorUnderWine(int(number(argv[2])), number(argv[3]) != 0);
    else if (command == L"seams" && argc == 2)
        testAdministratorPaths();
    else if (command == L"status" && argc == 2)
        testStatusMapping();
    else if (command == L"files" && argc == 2)
        testFiles();
    else if (command == L"publisher" && argc == 2)
        testPublisher();
    else if (command == L"freespace" && argc >= 4 && argc % 2 == 0)
        testFreeSpace(argc - 2, argv + 2);
    else {
        std::printf("FAIL unknown command or wrong arguments\n");
        return 2;
    }
    // Pushes the results out before the program returns, as output to a pipe or file is buffered.
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
