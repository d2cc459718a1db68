#include "system/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whatever the umask: the folder holds a program that is run, so only its owner may
// put anything there; files are made writable for their owner only, and the setup
// program gets its execute bits through its open file.
constexpr mode_t folderMode = 0755;
constexpr mode_t newFileMode = 0644;

PathCheck failed(int error)
{
    return {PathCheck::Failed, qt_error_string(error)};
}

PathCheck judgeFile(mode_t mode)
{
    if (S_ISLNK(mode))
        return {PathCheck::Link, {}};
    if (!S_ISREG(mode))
        return {PathCheck::WrongKind, {}};
    return {};
}

// What stands at the path now: looked at again when the open failed, for a reason a
// user can act on.
PathCheck failedOpen(const QByteArray &path, int error)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return judgeFile(info.st_mode);
    return failed(error);
}

} // namespace

PathCheck RegularFile::openRegular(OpenIntent intent)
{
    if (isOpen())
        return {PathCheck::Failed, QStringLiteral("already open")};
    // Looked at before the open, so that no device in the file's place is ever opened.
    const PathCheck before = checkRegularFile(m_path);
    if (!before.usable())
        return before;

    // No-follow: a link put in place since the look is refused by the open itself.
    // Non-blocking: a FIFO put there cannot hold the open up.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    OpenMode mode;
    switch (intent) {
    case OpenIntent::Read:
        flags |= O_RDONLY;
        mode = ReadOnly;
        break;
    case OpenIntent::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        mode = WriteOnly | Append;
        break;
    case OpenIntent::Replace:
        // Emptied only once it is known to be a regular file.
        flags |= O_WRONLY | O_CREAT;
        mode = WriteOnly;
        break;
    }
    const QByteArray path = QFile::encodeName(m_path);
    int fd;
    do {
        fd = ::open(path.constData(), flags, newFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failedOpen(path, errno);

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return judgeFile(info.st_mode);
    }
    // An empty file is not truncated: on ext4 a truncation to zero makes the close
    // write out everything written since, which costs a tenth of a second per
    // gigabyte at the end of a download.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0
        || (intent == OpenIntent::Replace && info.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        ::close(fd);
        return {PathCheck::Failed, errorString()};
    }
    return {};
}

bool RegularFile::setPermissions(Permissions permissions)
{
    // Through the descriptor (fchmod), never by the path.
    return isOpen() && QFile::setPermissions(permissions);
}

bool RegularFile::lockExclusively()
{
    if (!isOpen())
        return false;
    int result;
    do {
        result = ::flock(handle(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool RegularFile::isStillAtItsPath() const
{
    struct stat open {};
    struct stat named {};
    return isOpen() && ::fstat(handle(), &open) == 0
        && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 && S_ISREG(named.st_mode)
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void RegularFile::closeAndRemove()
{
    const bool ours = isStillAtItsPath();
    close();
    if (ours)
        ::unlink(QFile::encodeName(m_path).constData());
}

PathCheck checkRegularFile(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? PathCheck{} : failed(errno);
    return judgeFile(info.st_mode);
}

PathCheck makeRealFolder(const QString &path)
{
    // Not cleaned: "a/.." must be walked as the system walks it when the files are
    // opened, so a missing "a" is made too.
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // Each missing folder on the way is made in turn, so that a failure gives the
    // reason of the one that could not be made.
    qsizetype from = folder.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (;;) {
        const qsizetype slash = folder.indexOf(QLatin1Char('/'), from);
        const QString step = slash < 0 ? folder : folder.left(slash);
        const QByteArray stepPath = QFile::encodeName(step);
        if (::mkdir(stepPath.constData(), folderMode) == 0) {
            // The umask may have taken bits away; set through the folder itself.
            const int fd = ::open(stepPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return failed(errno);
            const int result = ::fchmod(fd, folderMode);
            const int error = errno;
            ::close(fd);
            if (result != 0)
                return failed(error);
        } else if (errno != EEXIST) {
            return failed(errno);
        }
        if (slash < 0)
            break;
        from = slash + 1;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return failed(errno);
    if (S_ISLNK(info.st_mode))
        return {PathCheck::Link, {}};
    if (!S_ISDIR(info.st_mode))
        return {PathCheck::WrongKind, {}};
    return {};
}
