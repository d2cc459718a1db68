#include "system/platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class PosixPlatform final : public Platform
{
public:
    // There is no Windows version here: answer as a supported one.
    Version windowsVersion() const override { return {true, 10, 0}; }

    AdministratorAnswer administrator() const override
    {
        // Only root may write below the Program Files folder; a member of sudo or wheel
        // runs the installer through sudo.
        AdministratorAnswer answer;
        answer.flag = geteuid() == 0 ? 1 : 0;
        return answer;
    }

    quint64 freeBytes(const QString &canonicalPath) const override
    {
        if (canonicalPath.isEmpty())
            return 0;
        struct statvfs info {};
        if (statvfs(QFile::encodeName(canonicalPath).constData(), &info) != 0)
            return 0;
        return quint64(info.f_bavail) * quint64(info.f_frsize);
    }

    QString programFilesDir() const override
    {
        // An empty or relative value would put the download at the root or below
        // whatever folder the program was started from.
        const QString value = qEnvironmentVariable("ProgramFiles");
        return QDir::isAbsolutePath(value) ? value : QStringLiteral("/opt");
    }

    bool startDetached(const QString &program, const QStringList &arguments) const override
    {
        return QProcess::startDetached(program, arguments);
    }

    // No code signatures here: the digest is the only check, as it always was.
    PublisherCheck checkPublisher(const QFile *) const override { return {}; }
};

} // namespace

const Platform &Platform::system()
{
    static const PosixPlatform platform;
    return platform;
}
