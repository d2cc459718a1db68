#include "ui/orbmini.h"

#include "download/downloadtexts.h"
#include "system/producttexts.h"
#include "system/refusal.h"
#include "ui/dialogs.h"
#include "ui/flowtexts.h"
#include "ui_orbmini.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

OrbMini::OrbMini(const DownloadSettings &settings, QWidget *parent, Qt::WindowFlags flags,
                 const Services &services)
    : QMainWindow(parent, flags)
    , ui(std::make_unique<Ui::OrbMiniClass>())
    , progressPage(this)
    , welcomePage(this)
    , m_services(services)
    , m_session(*services.platform, settings.downloadUrl, settings.md5Url)
    , m_taskbar(*m_services.taskbar, [this] { return quintptr(effectiveWinId()); })
    , m_power(*m_services.power, keepAwakeReason())
{
    ui->setupUi(this);
    // Set here, not in the form: a Qt built without dock widgets or status bars (the Windows
    // one) has no dock animation to turn off and no status bar to remove.
#if QT_CONFIG(dockwidget)
    setAnimated(false);
#endif
#if QT_CONFIG(statusbar)
    setStatusBar(nullptr);
#endif

    setWindowTitle(windowText("%1 - Welcome").arg(applicationName()));
    ui->stackedWidget->addWidget(&welcomePage);
    ui->stackedWidget->addWidget(&progressPage);
    ui->stackedWidget->setCurrentWidget(&welcomePage);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    ui->nextButton->setFocus(Qt::OtherFocusReason);

    // Centre on the primary screen's work area, then forbid resizing.
    QRect frame = geometry();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        frame.moveCenter(QPoint((available.left() + available.right()) / 2,
                                (available.top() + available.bottom()) / 2));
    }
    setGeometry(frame);
    setFixedSize(width(), height());

    connect(&m_session, &DownloadSession::transferShown, this, &OrbMini::showTransfer);
    connect(&m_session, &DownloadSession::rangeChanged, &progressPage, &MiniProgress::setRange);
    connect(&m_session, &DownloadSession::rangeChanged, this,
            [this](int minimum, int maximum) { m_taskbar.setRange(minimum, maximum); });
    connect(&m_session, &DownloadSession::startBytesChanged, &progressPage, &MiniProgress::setStartBytes);
    connect(&m_session, &DownloadSession::progressChanged, &progressPage, &MiniProgress::setProgress);
    connect(&m_session, &DownloadSession::progressChanged, this, [this](int bytes) { m_taskbar.setValue(bytes); });
    connect(&m_session, &DownloadSession::transferStarted, this, &OrbMini::transferStarted);
    connect(&m_session, &DownloadSession::transferStopped, this, &OrbMini::closeConfirmation);
    connect(&m_session, &DownloadSession::retryWaiting, &progressPage, &MiniProgress::showRetryWait);
    connect(&m_session, &DownloadSession::retryWaiting, this,
            [this] { setPhase(TransferPhase::WaitingToRetry); });
    connect(&m_session, &DownloadSession::retryStarted, &progressPage, &MiniProgress::retryStarted);
    connect(&m_session, &DownloadSession::readyToHandOff, this, &OrbMini::handOff);
    connect(&m_session, &DownloadSession::refused, this, &OrbMini::refuse);
    connect(&progressPage, &MiniProgress::stalled, this, &OrbMini::downloadStalled);
    m_services.taskbar->onButtonCreated([this](quintptr window) { m_taskbar.buttonCreated(window); });
    m_session.setProxySignIn([this](const QString &proxy, int attempt) {
        // However long the user takes to sign in, the line has not stalled.
        progressPage.holdStallWatch(true);
        setAskingUser(true);
        const auto given = m_services.dialogs->proxySignIn(this, proxy, attempt);
        setAskingUser(false);
        progressPage.holdStallWatch(false);
        return given;
    });
}

OrbMini::~OrbMini()
{
    // An open confirmation is deleted with the window's children, after this object
    // has stopped being an OrbMini: it must not report back.
    if (msgBox)
        msgBox->disconnect(this);
    // The session goes first: it must not report to a half-destroyed window.
    m_session.disconnect(this);
    m_services.taskbar->onButtonCreated(nullptr);
}

void OrbMini::closeConfirmation()
{
    if (msgBox)
        msgBox->done(0);
}

void OrbMini::showTransfer()
{
    ui->stackedWidget->setCurrentWidget(&progressPage);
}

void OrbMini::transferStarted()
{
    ui->nextButton->setEnabled(true);
    // The focus waited on the page while the button was disabled; it comes back to Pause
    // unless the user has taken it elsewhere meanwhile.
    const QWidget *focused = focusWidget();
    if (focused && (focused == &progressPage || progressPage.isAncestorOf(focused)))
        ui->nextButton->setFocus(Qt::OtherFocusReason);
    setPhase(TransferPhase::Receiving);
}

void OrbMini::handOff()
{
    closeConfirmation();
    progressPage.stopTimers();
    setPhase(TransferPhase::HandedOff);
    setVisible(false);
    if (!m_session.launchSetup())
        return;
    endRun(ExitCode::Success);
}

void OrbMini::downloadStalled()
{
    refuse(Refusal{Refusal::Box::WarningOk, errorTitle(), downloadIncompleteText(), ExitCode::DownloadFailed});
}

void OrbMini::refuse(const Refusal &refusal)
{
    // No request, wait or file outlives the refusal, and nothing is started after it:
    // the box's code is the run's only outcome.
    m_session.stopForGood();
    closeConfirmation();
    // Left running, the stall watch would stack its own box on this one.
    progressPage.stopTimers();
    setPhase(TransferPhase::Failed);
    m_services.refuse(this, refusal);
}

void OrbMini::endRun(ExitCode code)
{
    m_session.endRun();
    m_services.endProcess(code);
}
