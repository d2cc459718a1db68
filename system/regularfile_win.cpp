/*
 * Opens a file through the Win32 layer, wraps the handle in a C runtime descriptor and gives that
 * to QFile, which owns it from then on. Later calls fetch the handle back from the open file. The
 * path is used again only to compare identities or to remove the file, and it takes the same
 * native form each time, so open, compare and remove agree on the name.
 */
#include "system/regularfile.h"

#include "system/win32/winfiles.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>

namespace {

std::wstring nativePath(const QString &path)
{
    // cleanPath() folds ".." as text, before the system sees the path: "dir/a/../f" becomes
    // "dir\f", whether or not "a" exists.
    return QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString();
}

PathCheck toPathCheck(const winfiles::Result &result)
{
    switch (result.outcome) {
    case winfiles::Outcome::Usable:
        return {};
    case winfiles::Outcome::Link:
        return {PathCheck::Link, {}};
    case winfiles::Outcome::WrongKind:
        return {PathCheck::WrongKind, {}};
    case winfiles::Outcome::Failed:
        break;
    }
    return {PathCheck::Failed, qt_error_string(int(result.error))};
}

HANDLE nativeHandle(const QFile &file)
{
    // A closed file has no descriptor to translate, so each caller tests isOpen() first.
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
}

} // namespace

PathCheck RegularFile::openRegular(OpenIntent intent)
{
    if (isOpen())
        return {PathCheck::Failed, QStringLiteral("already open")};
    // The three values must agree: the access asked of the system, the descriptor's flags and the
    // toolkit's mode describe the same open file.
    winfiles::Intent winIntent = winfiles::Intent::Read;
    int crtFlags = _O_RDONLY;
    OpenMode mode = ReadOnly;
    switch (intent) {
    case OpenIntent::Read:
        break;
    case OpenIntent::Append:
        winIntent = winfiles::Intent::Append;
        crtFlags = _O_WRONLY | _O_APPEND;
        mode = WriteOnly | Append;
        break;
    case OpenIntent::Replace:
        winIntent = winfiles::Intent::Replace;
        crtFlags = _O_WRONLY;
        mode = WriteOnly;
        break;
    }
    const winfiles::Result opened = winfiles::openRegularFile(nativePath(m_path).c_str(), winIntent);
    if (opened.outcome != winfiles::Outcome::Usable)
        return toPathCheck(opened);
    // The toolkit takes a C runtime descriptor; closing it closes the handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(opened.handle), crtFlags);
    // Until a descriptor exists the handle is still owned here and must be closed directly. The
    // runtime reports through errno, so a fixed system code supplies the words.
    if (fd < 0) {
        CloseHandle(opened.handle);
        return {PathCheck::Failed, qt_error_string(ERROR_TOO_MANY_OPEN_FILES)};
    }
    // From here the descriptor owns the handle, so _close() alone frees both; a CloseHandle() as
    // well would close it twice.
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        _close(fd);
        return {PathCheck::Failed, errorString()};
    }
    return {};
}

bool RegularFile::setPermissions(Permissions permissions)
{
    // Windows knows only read-only or not, as the toolkit maps it; set through the handle.
    const Permissions write = WriteOwner | WriteUser | WriteGroup | WriteOther;
    // One write bit for anyone is enough to make the file writable: ReadOwner | WriteOwner clears
    // read-only, ReadOwner | ExeOwner sets it.
    return isOpen() && winfiles::setReadOnly(nativeHandle(*this), !(permissions & write));
}

bool RegularFile::lockExclusively()
{
    return isOpen() && winfiles::lockExclusively(nativeHandle(*this));
}

bool RegularFile::isStillAtItsPath() const
{
    return isOpen()
        && winfiles::sameFile(winfiles::idOfHandle(nativeHandle(*this)), winfiles::idOfPath(nativePath(m_path).c_str()));
}

void RegularFile::closeAndRemove()
{
    if (!isOpen())
        return;
    // The handle may not share deletion: closed first, then removed only while the path
    // still names the file it had open.
    const winfiles::FileId id = winfiles::idOfHandle(nativeHandle(*this));
    // The identity has to be read before this line, as the handle is gone afterwards.
    close();
    winfiles::removeIfSame(nativePath(m_path).c_str(), id);
}

PathCheck checkRegularFile(const QString &path)
{
    return toPathCheck(winfiles::checkRegularFile(nativePath(path).c_str()));
}

PathCheck makeRealFolder(const QString &path)
{
    return toPathCheck(winfiles::makeRealFolder(nativePath(path).c_str()));
}
