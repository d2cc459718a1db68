/*
 * Holds the parts that need no system calls of their own: they go through openRegular() or through
 * the file it opened. The rules on links and file kinds therefore stay in one place per platform.
 */
#include "system/regularfile.h"

RegularFile::RegularFile(const QString &path, QObject *parent) : QFile(path, parent), m_path(path) {}

RegularFile::~RegularFile() = default;

bool RegularFile::open(OpenMode mode)
{
    // ReadWrite is two bits and both must be set, so a plain WriteOnly passes on.
    if ((mode & ReadWrite) == ReadWrite) {
        setErrorString(QStringLiteral("Reading and writing at once is not offered"));
        return false;
    }
    // Append is tested first: it may come together with WriteOnly, and Replace would empty the
    // file.
    const OpenIntent intent = (mode & Append) ? OpenIntent::Append
        : (mode & WriteOnly)                  ? OpenIntent::Replace
                                              : OpenIntent::Read;
    const PathCheck check = openRegular(intent);
    if (!check.usable() && !check.reason.isEmpty())
        setErrorString(check.reason);
    else if (!check.usable())
        setErrorString(check.outcome == PathCheck::Link ? QStringLiteral("A link stands in the file's place")
                                                        : QStringLiteral("Not a regular file"));
    return check.usable();
}

bool RegularFile::resize(qint64 size)
{
    // Through the open file only (ftruncate), never by the path.
    return isOpen() && QFile::resize(size);
}

PathCheck setRegularFilePermissions(const QString &path, QFileDevice::Permissions permissions)
{
    RegularFile file(path);
    PathCheck check = file.openRegular(OpenIntent::Read);
    if (check.usable() && !file.setPermissions(permissions))
        check = {PathCheck::Failed, file.errorString()};
    return check;
}
