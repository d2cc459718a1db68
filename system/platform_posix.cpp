#include "system/platform.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <grp.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace {

// Members of these groups may become root, as an administrator of a filtered
// Windows logon may elevate.
bool inAdministratorGroup()
{
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
    const int filled = getgroups(count, groups.data());
    if (filled < 0)
        return false;
    groups.resize(static_cast<size_t>(filled));
    groups.push_back(getegid());
    for (const char *name : {"sudo", "wheel", "admin"}) {
        const struct group *entry = getgrnam(name);
        if (!entry)
            continue;
        for (gid_t gid : groups) {
            if (gid == entry->gr_gid)
                return true;
        }
    }
    return false;
}

class PosixPlatform final : public Platform
{
public:
    // There is no Windows version here: answer as a supported one.
    Version windowsVersion() const override { return {true, 10, 0}; }

    AdministratorAnswer administrator() const override
    {
        AdministratorAnswer answer;
        answer.flag = (geteuid() == 0 || inAdministratorGroup()) ? 1 : 0;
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
        // Like the registry value, a variable that is set is used even when empty.
        if (!qEnvironmentVariableIsSet("ProgramFiles"))
            return QStringLiteral("/opt");
        const QString value = qEnvironmentVariable("ProgramFiles");
        return value.isNull() ? QLatin1String("") : value;
    }

    bool startDetached(const QString &program, const QStringList &arguments) const override
    {
        return QProcess::startDetached(program, arguments);
    }
};

} // namespace

const Platform &Platform::system()
{
    static const PosixPlatform platform;
    return platform;
}
