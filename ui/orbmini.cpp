#include "ui/orbmini.h"

#include "app/productnames.h"
#include "download/downloadsettings.h"
#include "download/growingfiledigest.h"
#include "download/httpclient.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

OrbMini::OrbMini(QWidget *parent, Qt::WindowFlags flags, const Services &services)
    : QMainWindow(parent, flags)
    , progressPage(this)
    , welcomePage(this)
    , m_services(services)
{
    ui.setupUi(this);
    // Set here, not in the form: a Qt built without dock widgets (the Windows one) has
    // no dock animation to turn off.
#if QT_CONFIG(dockwidget)
    setAnimated(false);
#endif
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));

    const DownloadSettings settings = readDownloadSettings();
    downloadUrl = settings.downloadUrl;
    md5Url = settings.md5Url;
    if (settings.silenceDiagnostics)
        silenceDiagnostics();

    setWindowTitle(tr("%1 - Welcome").arg(applicationName()));
    ui.stackedWidget->addWidget(&welcomePage);
    ui.stackedWidget->addWidget(&progressPage);
    ui.stackedWidget->setCurrentWidget(&welcomePage);
    progressPage.setMainWindow(this);
    setStatusBar(nullptr);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    ui.nextButton->setFocus(Qt::OtherFocusReason);

    // Centre on the primary screen's work area, then forbid resizing.
    QRect frame = geometry();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        frame.moveCenter(QPoint((available.left() + available.right()) / 2,
                                (available.top() + available.bottom()) / 2));
    }
    setGeometry(frame);
    setFixedSize(width(), height());

    netClient = new HttpClient(this);
    // Port 80 for http, 443 for https when the URL names none; any other scheme
    // makes the requests fail with a text that names it.
    netClient->setHost(downloadUrl);
    if (!downloadUrl.userName().isEmpty())
        netClient->setUser(downloadUrl.userName(), downloadUrl.password());
    connect(netClient, &HttpClient::responseHeaderReceived, this, &OrbMini::downloadHeader);
    connect(netClient, &HttpClient::dataReadProgress, this, &OrbMini::downloadProgress);
    connect(netClient, &HttpClient::requestFinished, this, &OrbMini::downloadFinished);
    connect(netClient, &HttpClient::done, this, &OrbMini::allDone);

    progressShown = false;
    downloadComplete = false;
}

OrbMini::~OrbMini()
{
    // An open confirmation is deleted with the window's children, after this object
    // has stopped being an OrbMini: it must not report back.
    if (msgBox)
        msgBox->disconnect(this);
    delete netClient;
    delete setupFile;
    delete tmpFile;
    delete md5Settings;
}

void OrbMini::abortDownload()
{
    netClient->abort();
}

void OrbMini::endRun(ExitCode code) const
{
    m_services.endProcess(code);
}
