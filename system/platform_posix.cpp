#include "system/platform.h"
#include "system/versiongate.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <spawn.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// A session of its own, as QProcess::startDetached gives, without its two forks of this
// whole process (some 10 ms between the verified download and the exit): posix_spawn
// copies nothing. As there, a name without a slash is looked up along PATH, the folder
// and environment are inherited, and SIGPIPE, which the network code ignores, gets its
// default action back. The program stays our child until the installer ends, right after.
bool spawnDetached(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    pid_t pid = 0;
    const bool started = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0
        && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF) == 0
        && posix_spawnp(&pid, argv.front(), nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    return started;
}

class PosixPlatform final : public Platform
{
public:
    // There is no Windows version here: answer as a supported one.
    Version windowsVersion() const override { return {true, 10, 0, oldestSupportedBuild}; }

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
        return spawnDetached(program, arguments);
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
