/*
 * Opens, creates, locks, marks and deletes files while refusing links, folders and devices. A path
 * is judged by its attributes before an open and the handle is judged again afterwards, because
 * what the path names can change between the two calls. A successful open hands its handle to the
 * caller, who has to close it. A FileId records which file a handle or path named, so that a later
 * delete by path can be held to that same file. Nothing is remembered between calls.
 */
#include "system/win32/winfiles.h"

#include <string>

namespace winfiles {

namespace {

// Takes the error as a value because a later system call, CloseHandle included, may overwrite what
// GetLastError returns.
Result failed(DWORD error)
{
    Result result;
    result.outcome = Outcome::Failed;
    result.error = error;
    return result;
}

// For an outcome read from attributes: the handle stays INVALID_HANDLE_VALUE, so a Usable result
// made here carries no open file.
Result judged(Outcome outcome)
{
    Result result;
    result.outcome = outcome;
    return result;
}

// The handle's file as the attributes of the open file itself say, not of its path.
Outcome judgeOpenFile(HANDLE file, DWORD &error)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        // `error` is written only on this path; a Link or WrongKind outcome leaves it as it was.
        error = GetLastError();
        return Outcome::Failed;
    }
    const Outcome outcome = judgeFile(info.dwFileAttributes);
    if (outcome != Outcome::Usable)
        return outcome;
    // A pipe or a console can pass the attribute test, so the handle's type has to say disk as
    // well.
    return GetFileType(file) == FILE_TYPE_DISK ? Outcome::Usable : Outcome::WrongKind;
}

bool emptyFile(HANDLE file)
{
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // SetEndOfFile cuts the file at the file pointer, so the pointer has to be at the start first.
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

} // namespace

Outcome judgeFile(DWORD attributes)
{
    // Tested before the folder bit because a junction has both: 0x410 is a reparse point and a
    // directory, and gives Link rather than WrongKind.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Outcome::Link;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return Outcome::WrongKind;
    return Outcome::Usable;
}

Outcome judgeFolder(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Outcome::Link;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Outcome::WrongKind;
    return Outcome::Usable;
}

Result checkRegularFile(const wchar_t *path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a missing last component counts as Usable. When a folder on the way is missing the
        // error is ERROR_PATH_NOT_FOUND, which is returned as Failed.
        return error == ERROR_FILE_NOT_FOUND ? Result() : failed(error);
    }
    return judged(judgeFile(attributes));
}

Result openRegularFile(const wchar_t *path, Intent intent)
{
    // Looked at before the open, so that no device or folder in the file's place is opened.
    const Result before = checkRegularFile(path);
    if (before.outcome != Outcome::Usable)
        return before;

    // These values serve Append and Replace. OPEN_ALWAYS leaves existing content alone, where
    // CREATE_ALWAYS would empty a file before its handle was judged. The file pointer starts at 0,
    // so a caller that appends has to move it to the end itself.
    DWORD access = GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    if (intent == Intent::Read) {
        // Attributes too, so that its permissions can be set through this handle.
        access = GENERIC_READ | FILE_WRITE_ATTRIBUTES;
        // Without write sharing the open also fails while another handle has the file open for
        // writing.
        share = FILE_SHARE_READ;
        disposition = OPEN_EXISTING;
    }
    const HANDLE file = CreateFileW(path, access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The path is judged again to find the reason: a link or folder that has appeared there is
        // reported as such. Where the path looks usable or is missing, the open's own error
        // stands, so Read on a missing file gives Failed with ERROR_FILE_NOT_FOUND.
        const Result now = checkRegularFile(path);
        return now.outcome == Outcome::Usable ? failed(error) : now;
    }
    DWORD error = 0;
    const Outcome outcome = judgeOpenFile(file, error);
    if (outcome != Outcome::Usable) {
        CloseHandle(file);
        return outcome == Outcome::Failed ? failed(error) : judged(outcome);
    }
    if (intent == Intent::Replace && !emptyFile(file)) {
        // Fetched before CloseHandle, which may change it.
        error = GetLastError();
        CloseHandle(file);
        return failed(error);
    }
    Result result;
    result.handle = file;
    return result;
}

Result makeRealFolder(const wchar_t *path)
{
    std::wstring folder(path);
    // With a trailing backslash the search for the parent would find the folder itself: "C:\a\"
    // would give "C:\a". A lone "\" is kept.
    while (folder.size() > 1 && folder.back() == L'\\')
        folder.pop_back();
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return judged(judgeFolder(attributes));

    // A missing parent is made first; one that exists may be anything, and the system
    // then says what is wrong with it when the folder itself cannot be made.
    const std::wstring::size_type slash = folder.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 0) {
        const std::wstring parent = folder.substr(0, slash);
        // For "C:\a\b" the last backslash is at 4 and the parent is "C:\a"; if that is missing,
        // the call for it finds the parent "C:", whose colon ends the recursion, since a drive
        // cannot be made.
        if (parent.back() != L':' && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
            const Result made = makeRealFolder(parent.c_str());
            if (made.outcome == Outcome::Failed)
                return made;
        }
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        // Something may have been made at the path since the first look. That is no failure yet:
        // the attributes read next decide whether it is a real folder.
        if (error != ERROR_ALREADY_EXISTS)
            return failed(error);
    }
    attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failed(GetLastError());
    return judged(judgeFolder(attributes));
}

bool lockExclusively(HANDLE file)
{
    // The offset comes from this zeroed record and the length is 1, so each lock taken here covers
    // the first byte, and two of them on one file collide. The byte need not exist, so an empty
    // file can be locked too.
    OVERLAPPED at = {};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

bool setReadOnly(HANDLE file, bool readOnly)
{
    // The current attributes are read first so that the others, such as hidden or archive, survive
    // the change.
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info))
        return false;
    DWORD attributes = info.FileAttributes;
    // Turning it off makes 0x21 (archive and read-only) 0x20, while 0x01 alone becomes 0, the case
    // handled below.
    if (readOnly)
        attributes |= FILE_ATTRIBUTE_READONLY;
    else
        attributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    // Zero would mean "leave the attributes as they are".
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    // Zero times are left as they are.
    info.CreationTime.QuadPart = 0;
    info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = 0;
    info.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

FileId idOfHandle(HANDLE file)
{
    FileId id;
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info))
        return id;
    id.valid = true;
    // A file index is unique only within its volume, so the serial number is kept beside it.
    id.volume = info.dwVolumeSerialNumber;
    id.indexHigh = info.nFileIndexHigh;
    id.indexLow = info.nFileIndexLow;
    return id;
}

FileId idOfPath(const wchar_t *path)
{
    // Attributes only: no share mode stands in the way, and a reparse point is opened as itself.
    const HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FileId();
    DWORD error = 0;
    // Judged before the id is read, so that a link or a folder yields an invalid id instead of its
    // own.
    const FileId id = judgeOpenFile(file, error) == Outcome::Usable ? idOfHandle(file) : FileId();
    CloseHandle(file);
    return id;
}

bool sameFile(const FileId &a, const FileId &b)
{
    // Both ids must be valid: two failed lookups hold the same zeros and would otherwise count as
    // one file.
    return a.valid && b.valid && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

bool removeIfSame(const wchar_t *path, const FileId &id)
{
    // DELETE is the right that setting the disposition needs; reading attributes is enough to
    // judge and identify the file.
    const HANDLE file = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD error = 0;
    bool removed = false;
    // Deleted through the very handle that was compared, so nothing can slip in between.
    if (judgeOpenFile(file, error) == Outcome::Usable && sameFile(idOfHandle(file), id)) {
        FILE_DISPOSITION_INFO disposition;
        // This only marks the file. It disappears when the last handle to it is closed, so another
        // program that has it open can delay that beyond a true result.
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
    }
    CloseHandle(file);
    return removed;
}

} // namespace winfiles
