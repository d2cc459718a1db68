#include "ui/orbmini.h"

#include "download/checksum.h"
#include "download/downloadtexts.h"
#include "download/httpclient.h"
#include "download/requestheaders.h"
#include "download/responsehandling.h"
#include "ui/dialogs.h"

#include <QDebug>
#include <QFile>

bool OrbMini::openSetupFile(bool resume)
{
    if (!setupFile)
        setupFile = new RegularFile(setupFilePath());
    qDebug().noquote() << QLatin1String("Downloading to temp file: ") + setupFile->fileName();

    // Append keeps what an earlier request left; Replace empties the file.
    const PathCheck opened = setupFile->openRegular(resume ? OpenIntent::Append : OpenIntent::Replace);
    if (opened.outcome == PathCheck::Failed) {
        refuseAndEndRun(setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
        return false;
    }
    if (!opened.usable()) {
        refuseDownloadFolder(setupFile->fileName(), opened, false);
        return false;
    }
    setupFile->setPermissions(setupProgramPermissions());
    return true;
}

void OrbMini::startDownload(bool resume)
{
    // Open already when a checksum file has just been accepted; a Resume opens it here.
    if (!(setupFile && setupFile->isOpen()) && !openSetupFile(resume))
        return;
    HttpRequestHeader header = setupRequestHeader(downloadUrl);
    if (resume) {
        resumeOffset = setupFile->size();
        header.setValue(QStringLiteral("Range"), rangeValue(resumeOffset));
    }
    progressPage.setStartBytes(int(setupFile->size()));

    qDebug().noquote() << QStringLiteral("+++++++++++++++++++++");
    qDebug().noquote() << header.toString();
    m_setupRequestId = netClient->request(header, nullptr, setupFile);
}

void OrbMini::downloadHeader(const HttpResponseHeader &responseHeader)
{
    const int status = responseHeader.statusCode();
    qDebug().noquote() << QLatin1String("downloadHeader: ") + responseHeader.toString();

    const bool setupRequest = m_setupRequestId != 0 && netClient->currentId() == m_setupRequestId;
    // The header arrives before any byte of its body, so the size is what the
    // request started from.
    const bool fileHasContent = setupRequest && setupFile && setupFile->size() > 0;
    const ResponseHandling handling =
        handleResponse(status, setupRequest, lastRequestId == m_md5RequestId, fileHasContent);

    if (handling.refuse) {
        qDebug().noquote() << QLatin1String("Http error ") + QString::number(status) + QLatin1String(" - ")
                + responseHeader.reasonPhrase();
        qCritical().noquote() << refusedStatusText();
        stopDownloadAndEndRun(refusedStatusText(), ExitCode::ServerBusy);
        return;
    }
    if (handling.rangeLines) {
        qDebug().noquote() << QLatin1String("size=")
                + QString::number(responseHeader.value(QStringLiteral("Content-Length")).toInt())
                + QLatin1String(", range=") + responseHeader.value(QStringLiteral("Content-Range"));
    }
    if (handling.startOver) {
        qDebug().noquote() << QStringLiteral("Range not honoured: downloading from the start");
        if (!setupFile->resize(0)) {
            stopDownloadAndEndRun(setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
            return;
        }
        resumeOffset = 0;
        progressPage.setStartBytes(0);
        progressPage.setProgress(0);
    }
}

void OrbMini::downloadProgress(int bytesRead, int totalBytes)
{
    if (!progressShown) {
        if (!hasFreeSpace(totalBytes)) {
            stopDownloadAndEndRun(notEnoughSpaceText(), ExitCode::InsufficientDiskSpace);
            return;
        }
        ui.stackedWidget->setCurrentWidget(&progressPage);
        progressPage.setRange(0, int(downloadSize));
        progressShown = true;
    }
    // 32-bit arithmetic on the low word, wrapping instead of overflowing.
    progressPage.setProgress(int(quint32(resumeOffset) + quint32(bytesRead)));
}

void OrbMini::stopDownloadAndEndRun(const QString &text, ExitCode code)
{
    netClient->abort();
    progressPage.stopTimers();
    m_services.dialogs->critical(this, downloadErrorTitle(), text, QMessageBox::Close);
    endRun(code);
}

void OrbMini::refuseAndEndRun(const QString &text, ExitCode code)
{
    progressPage.stopTimers();
    m_services.dialogs->critical(this, downloadErrorTitle(), text, QMessageBox::Close);
    endRun(code);
}
