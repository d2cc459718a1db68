#include "ui/orbmini.h"

#include "system/producttexts.h"
#include "system/refusal.h"
#include "system/systemchecks.h"
#include "ui/flowtexts.h"
#include "ui_orbmini.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <utility>

namespace {
// Room for the download and for running the installer: 300 MB.
constexpr int startFreeBytes = 314572800;
} // namespace

void OrbMini::setFlowState(FlowState state)
{
    m_flowState = state;
    ui->nextButton->setText(nextButtonText(state));
    m_taskbar.setFlow(state);
    m_power.setFlow(state);
}

void OrbMini::setPhase(TransferPhase phase)
{
    m_taskbar.setPhase(phase);
    m_power.setPhase(phase);
}

void OrbMini::setAskingUser(bool asking)
{
    m_power.setAskingUser(asking);
}

void OrbMini::on_nextButton_clicked()
{
    switch (m_flowState) {
    case FlowState::Welcome:
        // Disabled until the setup program's request starts. Meanwhile the focus waits on
        // the page: Qt would hand it to Cancel, which a second press would then ask about.
        ui->stackedWidget->setCurrentWidget(&progressPage);
        progressPage.setFocus(Qt::OtherFocusReason);
        ui->nextButton->setEnabled(false);
        setFlowState(FlowState::Downloading);
        setWindowTitle(downloadProgressTitle());
        if (!checksPass())
            return;
        setPhase(TransferPhase::FetchingChecksum);
        if (!m_session.start())
            return;
        progressPage.startTiming();
        return;
    case FlowState::Downloading:
        setFlowState(FlowState::Paused);
        progressPage.pauseTiming();
        m_session.pause();
        return;
    case FlowState::Paused:
        setFlowState(FlowState::Downloading);
        progressPage.resumeTiming();
        m_session.resume();
        return;
    }
}

bool OrbMini::checksPass()
{
    const Platform::AdministratorAnswer administrator = checkAdministrator(*m_services.platform);
    if (administrator.functionsMissing) {
        refuse(Refusal{Refusal::Box::CriticalOk, unsupportedWindowsTitle(), unsupportedWindowsText(),
                       ExitCode::SecurityFunctionsMissing});
        return false;
    }
    if (!administrator.flag) {
        refuse(Refusal{Refusal::Box::CriticalClose, applicationName(), notAdministratorText(),
                       ExitCode::NotAdministrator});
        return false;
    }
    if (!m_session.prepareDownloadFolder())
        return false;
    if (!m_session.hasFreeSpace(startFreeBytes)) {
        refuse(Refusal{Refusal::Box::CriticalClose, insufficientSpaceTitle(), insufficientSpaceText(),
                       ExitCode::InsufficientDiskSpace});
        return false;
    }
    return true;
}

void OrbMini::on_cancelButton_clicked()
{
    // One question at a time: asking again brings the open box forward.
    if (msgBox) {
        msgBox->raise();
        msgBox->activateWindow();
        return;
    }

    auto *box = new QMessageBox(QMessageBox::Question, applicationName(), cancelConfirmationText(),
                                QMessageBox::Yes | QMessageBox::No, this);
    msgBox = box;
    setAskingUser(true);
    box->setModal(true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    // The answer is taken as the box closes: by the time destroyed() is emitted the
    // dialog part is gone and its result can no longer be read.
    connect(box, &QDialog::finished, this, [this, box](int answer) {
        if (msgBox != box)
            return;
        disconnect(box, &QObject::destroyed, this, &OrbMini::dismissMsgBox);
        m_cancelAnswer = answer;
        dismissMsgBox();
    });
    connect(box, &QObject::destroyed, this, &OrbMini::dismissMsgBox);
    box->show();
}

void OrbMini::dismissMsgBox()
{
    msgBox = nullptr;
    setAskingUser(false);
    if (std::exchange(m_cancelAnswer, 0) == QMessageBox::Yes) {
        // The window, the client and the files are left as they are: partial
        // downloads stay on disk for the next run.
        endRun(ExitCode::Success);
        return;
    }
}

void OrbMini::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        on_cancelButton_clicked();
        break;
    case Qt::Key_F4:
        // Only Alt+F4 asks; F4 with any other modifiers is swallowed.
        if (event->modifiers() == Qt::AltModifier)
            on_cancelButton_clicked();
        break;
    default:
        event->ignore();
        break;
    }
}

void OrbMini::closeEvent(QCloseEvent *event)
{
    event->ignore();
    on_cancelButton_clicked();
}
