#pragma once

#include "download/downloadsession.h"
#include "download/downloadsettings.h"
#include "ui/flowstate.h"
#include "ui/miniprogress.h"
#include "ui/miniwelcome.h"
#include "ui/powermirror.h"
#include "ui/services.h"
#include "ui/taskbarmirror.h"

#include <QMainWindow>

#include <memory>

class QCloseEvent;
class QKeyEvent;
class QMessageBox;
struct Refusal;
namespace Ui { class OrbMiniClass; }

// The installer's only window: the face of one download session. It shows what the
// session reports and hands the user's clicks to it; its slots stay thin. Members named
// by the design keep their names; the others carry m_.
class OrbMini : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrbMini)

public:
    explicit OrbMini(const DownloadSettings &settings, QWidget *parent = nullptr, Qt::WindowFlags flags = {},
                     const Services &services = Services::production());
    ~OrbMini() override;

    DownloadSession &session() { return m_session; }
    FlowState flowState() const { return m_flowState; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_nextButton_clicked();
    void on_cancelButton_clicked();
    void dismissMsgBox();

private:
    void setFlowState(FlowState state);
    // Where the transfer stands, for the taskbar button and the power request.
    void setPhase(TransferPhase phase);
    // A box or dialog waits for the user: the machine may sleep meanwhile.
    void setAskingUser(bool asking);
    // Before the first request: the administrator and free-space checks.
    bool checksPass();
    void showTransfer();
    // The setup program's request is under way: Pause is available.
    void transferStarted();
    void handOff();
    void downloadStalled();
    // An open cancel confirmation must never outlive the transfer it asks about, nor be
    // taken as Yes: it is closed as No.
    void closeConfirmation();
    // Every refusal ends here: the page's timers stop, the box is shown, the run ends.
    void refuse(const Refusal &refusal);
    // Ends the run with a code; returns only under a test's replacement.
    void endRun(ExitCode code);

    std::unique_ptr<Ui::OrbMiniClass> ui;
    QMessageBox *msgBox = nullptr;
    MiniProgress progressPage;
    MiniWelcome welcomePage;
    Services m_services;
    DownloadSession m_session;
    FlowState m_flowState = FlowState::Welcome;
    TaskbarMirror m_taskbar;
    PowerMirror m_power;
    // The button that closed the cancel confirmation, kept from the moment it closed
    // until dismissMsgBox acts on it.
    int m_cancelAnswer = 0;
};
