#pragma once

// The download folder's files in plain Win32, without the toolkit, so that the Windows
// program and its tests under wine run the same code. Every open names
// FILE_FLAG_OPEN_REPARSE_POINT, so a link (any reparse point) is opened as itself and
// refused, never followed.

#include <windows.h>

namespace winfiles {

enum class Outcome {
    Usable,
    Link,      // a reparse point: symbolic link, junction, mount point...
    WrongKind, // a folder where a file belongs, a file where a folder belongs, a device
    Failed,    // the system refused; `error` says why
};

struct Result {
    Outcome outcome = Outcome::Usable;
    DWORD error = 0;                      // for Failed
    HANDLE handle = INVALID_HANDLE_VALUE; // the open file, for a Usable open
};

enum class Intent {
    Read,    // an existing file; others may read it but not write it while it is open
    Append,  // created when missing, kept
    Replace, // created when missing, emptied once it is known to be a regular file
};

// How attributes are judged: a reparse point is a link whatever else it is.
Outcome judgeFile(DWORD attributes);
Outcome judgeFolder(DWORD attributes);

// A missing path, or a regular file that is no reparse point.
Result checkRegularFile(const wchar_t *path);
Result openRegularFile(const wchar_t *path, Intent intent);
// Makes the folder and its missing parents (backslashes only); the folder itself must be
// a real folder, its parents may be links.
Result makeRealFolder(const wchar_t *path);

// An exclusive lock without waiting; false when another handle holds it.
bool lockExclusively(HANDLE file);
// Read-only on or off, through the handle (FILE_WRITE_ATTRIBUTES access).
bool setReadOnly(HANDLE file, bool readOnly);

// Which file a handle or a path names: volume and file index.
struct FileId {
    bool valid = false;
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};
FileId idOfHandle(HANDLE file);
// Invalid unless the path names a regular file that is no reparse point.
FileId idOfPath(const wchar_t *path);
bool sameFile(const FileId &a, const FileId &b);
// Deletes the regular file at the path only when it is the file with that id.
bool removeIfSame(const wchar_t *path, const FileId &id);

} // namespace winfiles
