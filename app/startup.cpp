#include "app/startup.h"

#include "app/singleapplication.h"
#include "download/downloadsettings.h"
#include "system/platform.h"
#include "system/refusal.h"
#include "system/systemchecks.h"
#include "ui/orbmini.h"
#include "ui/services.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QStyle>

namespace {
// Title bar with a minimize button only, no system menu, fixed-size border.
constexpr Qt::WindowFlags mainWindowFlags = Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint;
static_assert(mainWindowFlags.toInt() == 0x2005100);

// Drops every debug, warning and critical message from now on.
void silenceDiagnostics()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
} // namespace

int runInstaller(SingleApplication &app, const Services &services)
{
    if (app.sendMessage(QObject::tr("Wake up!"), 5000))
        return exitStatus(ExitCode::Success);
    app.initialize(true);

    const Platform::Version version = services.platform->windowsVersion();
    if (!isSupportedWindowsVersion(version.ok, version.major, version.minor, version.build)) {
        const Refusal refusal{Refusal::Box::CriticalOk, unsupportedWindowsTitle(), unsupportedWindowsText(),
                              ExitCode::UnsupportedWindows};
        services.refuse(nullptr, refusal);
        return exitStatus(refusal.code);
    }

    // custom.cfg is opened by a relative name, and the started setup program inherits
    // this folder.
    if (QDir(QDir::currentPath()) != QDir(QCoreApplication::applicationDirPath()))
        QDir::setCurrent(QCoreApplication::applicationDirPath());

    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));
    const DownloadSettings settings = readDownloadSettings();
    if (settings.silenceDiagnostics)
        silenceDiagnostics();

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/mini-installer.png")));
    OrbMini window(settings, nullptr, mainWindowFlags, services);
    window.show();
    // After the window has read custom.cfg, which decides whether debug lines are kept.
    qDebug().noquote() << QLatin1String("Widget style: ") + QApplication::style()->name();
    app.setActivationWindow(&window);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
