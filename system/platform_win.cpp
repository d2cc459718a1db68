#include "system/platform.h"

#include "system/win32/winplatform.h"
#include "system/win32/winpublisher.h"

// MINI_PUBLISHER_KEY_PINS: the build's key pins, made by CMake.
#include "publisherpins.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QVariant>

#include <io.h>

#include <string>
#include <vector>

namespace {

// Hands the toolkit's values to the plain Win32 layer and back.
class WindowsPlatform final : public Platform
{
public:
    WindowsPlatform() = default;

    Version windowsVersion() const override
    {
        const winplatform::WindowsVersion version = winplatform::windowsVersion();
        return {version.ok, quint32(version.major), quint32(version.minor), quint32(version.build)};
    }

    AdministratorAnswer administrator() const override
    {
        const winplatform::AdministratorResult result =
            winplatform::checkAdministrator(winplatform::systemFunctions(L"advapi32.dll"));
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

    PublisherCheck checkPublisher(const QFile *setupProgram) const override
    {
        using winpublisher::Decision;
        // The keys this release trusts were compiled into it; whether it was signed is
        // read from its own headers as the loader mapped them, never from its file.
        static const std::vector<winpublisher::KeyDigest> pins{MINI_PUBLISHER_KEY_PINS};
        static const bool signedImage = winpublisher::imageIsSigned(GetModuleHandleW(nullptr));
        PublisherCheck check;
        check.outcome = PublisherCheck::Outcome::Refused;
        winpublisher::Signature setup;
        // Without keys there is nothing to compare a signature with.
        if (!pins.empty()) {
            if (!setupProgram || !setupProgram->isOpen()) {
                check.reason = PublisherCheck::Reason::Unreadable;
                return check;
            }
            // The handle held since the digest was checked: what is judged is what is started.
            const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(setupProgram->handle()));
            const std::wstring path = QDir::toNativeSeparators(setupProgram->fileName()).toStdWString();
            setup = winpublisher::verifyFile(path.c_str(), file);
            check.signer = QString::fromStdWString(setup.signer);
            check.status = quint32(setup.status);
        }
        switch (winpublisher::decide(signedImage, setup, pins)) {
        case Decision::NotChecked:
            check.outcome = PublisherCheck::Outcome::NotChecked;
            break;
        case Decision::NoKeys:
            check.reason = PublisherCheck::Reason::NoKeysCompiledIn;
            break;
        case Decision::Passed:
            check.outcome = PublisherCheck::Outcome::Passed;
            break;
        case Decision::NoSignature:
            check.reason = PublisherCheck::Reason::NoSignature;
            break;
        case Decision::BadDigest:
            check.reason = PublisherCheck::Reason::BadDigest;
            break;
        case Decision::OtherPublisher:
            check.reason = PublisherCheck::Reason::OtherPublisher;
            break;
        case Decision::Untrusted:
            check.reason = PublisherCheck::Reason::Untrusted;
            break;
        }
        return check;
    }
};

} // namespace

const Platform &Platform::system()
{
    static const WindowsPlatform platform;
    return platform;
}
