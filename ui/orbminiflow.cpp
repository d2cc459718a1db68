#include "ui/orbmini.h"

#include "app/productnames.h"
#include "download/httpclient.h"
#include "download/requestheaders.h"
#include "system/systemchecks.h"
#include "ui/dialogs.h"
#include "ui/flowtexts.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>

#include <memory>
#include <utility>

namespace {
// Room for the download and for running the installer: 300 MB.
constexpr int startFreeBytes = 314572800;
} // namespace

void OrbMini::on_nextButton_clicked()
{
    const QString state = ui.nextButton->text();

    if (state == nextButtonText()) {
        // Disabled until the setup program's request starts.
        ui.nextButton->setEnabled(false);
        ui.nextButton->setText(pauseButtonText());
        ui.stackedWidget->setCurrentWidget(&progressPage);
        setWindowTitle(downloadProgressTitle());

        int isAdministrator = 0;
        checkAdministrator(&isAdministrator, m_services);
        if (!isAdministrator) {
            m_services.dialogs->critical(this, applicationName(), notAdministratorText(), QMessageBox::Close);
            endRun(ExitCode::NotAdministrator);
            return;
        }
        if (!prepareDownloadFolder())
            return;
        if (!hasFreeSpace(startFreeBytes)) {
            m_services.dialogs->critical(this, insufficientSpaceTitle(), insufficientSpaceText(),
                                         QMessageBox::Close);
            endRun(ExitCode::InsufficientDiskSpace);
            return;
        }

        const HttpRequestHeader header = checksumRequestHeader(md5Url);
        qDebug().noquote() << "------------------------";
        qDebug().noquote() << header.toString();
        // Emptied here, as a regular file: the client would open it by its path.
        auto checksumFile = std::make_unique<RegularFile>(tmpFilePath());
        const PathCheck opened = checksumFile->openRegular(OpenIntent::Replace);
        if (!opened.usable()) {
            refuseDownloadFolder(checksumFile->fileName(), opened, false);
            return;
        }
        tmpFile = checksumFile.release();
        m_md5RequestId = netClient->request(header, nullptr, tmpFile);
        progressPage.startTiming();
        return;
    }

    if (state == pauseButtonText()) {
        ui.nextButton->setText(resumeButtonText());
        progressPage.pauseTiming();
        // The completion slot runs inside the abort and releases the setup file.
        netClient->abort();
        return;
    }

    ui.nextButton->setText(pauseButtonText());
    progressPage.resumeTiming();
    startDownload(true);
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
