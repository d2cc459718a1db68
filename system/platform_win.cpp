#include "system/platform.h"

#include "system/win32/winplatform.h"

#include <QLibrary>
#include <QProcess>
#include <QSettings>
#include <QVariant>

namespace {

// Hands the toolkit's values to the plain Win32 layer and back.
class WindowsPlatform final : public Platform
{
public:
    Version windowsVersion() const override
    {
        const winplatform::WindowsVersion version = winplatform::windowsVersion();
        return {version.ok, quint32(version.major), quint32(version.minor)};
    }

    AdministratorAnswer administrator() const override
    {
        QLibrary advapi32(QStringLiteral("advapi32"));
        const winplatform::AdministratorResult result = winplatform::checkAdministrator(
            [&advapi32](const char *name) { return advapi32.resolve(name); });
        AdministratorAnswer answer;
        answer.flag = result.flag;
        answer.status = result.status;
        answer.functionsMissing = result.functionsMissing;
        return answer;
    }

    quint64 freeBytes(const QString &canonicalPath) const override
    {
        return winplatform::freeBytes(reinterpret_cast<const wchar_t *>(canonicalPath.utf16()));
    }

    QString programFilesDir() const override
    {
        const QSettings registry(
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
            QSettings::NativeFormat);
        // A missing value gives an invalid variant, whose string is null.
        return registry.value(QStringLiteral("ProgramFilesDir")).toString();
    }

    bool startDetached(const QString &program, const QStringList &arguments) const override
    {
        // Windows gets one command line: the double quotes keep a path with spaces
        // (Program Files) in one piece.
        return QProcess::startDetached(QLatin1Char('"') + program + QLatin1Char('"'), arguments);
    }
};

} // namespace

const Platform &Platform::system()
{
    static const WindowsPlatform platform;
    return platform;
}
