/*
 * Runs the setup program's request from opening the file to judging the answer and showing
 * progress. startDownload records the request's id and range start, and downloadHeader later hands
 * both to handleResponse to decide whether to refuse, ask again without a range, empty the file or
 * just carry on. resumeOffset links the steps: it is the size already on disk, and progress is
 * counted on top of it. Failures go through one of two exits, depending on whether a transfer has
 * to be aborted first.
 */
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
    // An existing object is reused, so a pointer already handed out stays valid; releaseSetupFile
    // is what deletes it.
    if (!setupFile)
        setupFile = new RegularFile(setupFilePath());
    qDebug().noquote() << QLatin1String("Downloading to temp file: ") + setupFile->fileName();

    // Append keeps what an earlier request left; Replace empties the file.
    const PathCheck opened = setupFile->openRegular(resume ? OpenIntent::Append : OpenIntent::Replace);
    // Tested before usable() because a failed open gets its own message, while the other unusable
    // outcomes are explained by refuseDownloadFolder.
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
        // Read from the open file rather than carried over, so the range starts right behind the
        // last stored byte: with 1000 bytes on disk, offsets 0 to 999 are there and 1000 is asked
        // for.
        resumeOffset = setupFile->size();
        header.setValue(QStringLiteral("Range"), rangeValue(resumeOffset));
    }
    progressPage.setStartBytes(int(setupFile->size()));

    qDebug().noquote() << QStringLiteral("+++++++++++++++++++++");
    qDebug().noquote() << header.toString();
    // -1 means no range was sent. 0 would not do for that, since resuming an empty file does send
    // a range, starting at 0.
    m_rangeFrom = resume ? resumeOffset : -1;
    // The id lets downloadHeader tell this request's answers from the checksum file's. The client
    // gets the file to store the body in, so it has to stay alive until the request ends.
    m_setupRequestId = netClient->request(header, nullptr, setupFile);
}

void OrbMini::downloadHeader(const HttpResponseHeader &responseHeader)
{
    qDebug().noquote() << QLatin1String("downloadHeader: ") + responseHeader.toString();

    ResponseFacts facts;
    facts.status = responseHeader.statusCode();
    // An id of 0 stands for no setup request yet, so the checksum file's header is not taken for
    // the program's.
    facts.setupRequest = m_setupRequestId != 0 && netClient->currentId() == m_setupRequestId;
    // downloadFinished sets lastRequestId, so this holds while the checksum request is the latest
    // one to have finished.
    facts.firstSetupRequest = lastRequestId == m_md5RequestId;
    // The header arrives before any byte of its body, so the size is what the
    // request started from.
    facts.fileHasContent = facts.setupRequest && setupFile && setupFile->size() > 0;
    facts.rangeFrom = m_rangeFrom;
    facts.expectedSize = downloadSize;
    facts.contentRange = responseHeader.value(QStringLiteral("Content-Range"));
    facts.contentEncoding = responseHeader.value(QStringLiteral("Content-Encoding"));
    const ResponseHandling handling = handleResponse(facts);

    // A refusal and a fresh request both leave the function, as this answer is then dropped;
    // startOver below keeps the answer and only empties the file.
    if (handling.refusal != Refusal::None) {
        refuseResponse(responseHeader, handling.refusal);
        return;
    }
    if (handling.askAfresh) {
        qDebug().noquote() << QStringLiteral("Range not satisfiable: downloading from the start");
        // The completion handling runs inside the abort and lets go of the file; the
        // fresh request empties it.
        netClient->abort();
        // startDownload sets resumeOffset only when resuming, so the old value has to be cleared
        // here or progress would start too far along.
        resumeOffset = 0;
        progressPage.setProgress(0);
        startDownload(false);
        return;
    }
    if (handling.rangeLines) {
        qDebug().noquote() << QLatin1String("size=")
                + QString::number(responseHeader.value(QStringLiteral("Content-Length")).toInt())
                + QLatin1String(", range=") + facts.contentRange;
    }
    if (handling.startOver) {
        qDebug().noquote() << QStringLiteral("Range not honoured: downloading from the start");
        // Emptied in place instead of reopened, because the running request stores its body
        // through this same object.
        if (!setupFile->resize(0)) {
            stopDownloadAndEndRun(setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
            return;
        }
        resumeOffset = 0;
        progressPage.setStartBytes(0);
        progressPage.setProgress(0);
    }
}

void OrbMini::refuseResponse(const HttpResponseHeader &responseHeader, Refusal refusal)
{
    const int status = responseHeader.statusCode();
    switch (refusal) {
    case Refusal::None:
        return;
    case Refusal::Status:
    case Refusal::Redirect:
        qDebug().noquote() << QLatin1String("Http error ") + QString::number(status) + QLatin1String(" - ")
                + responseHeader.reasonPhrase();
        if (refusal == Refusal::Redirect)
            qDebug().noquote() << QLatin1String("Redirected to: ") + responseHeader.value(QStringLiteral("Location"));
        break;
    case Refusal::Encoded:
        qDebug().noquote() << QLatin1String("Content-Encoding refused: ")
                + responseHeader.value(QStringLiteral("Content-Encoding"));
        break;
    case Refusal::WrongRange: {
        const QString range = responseHeader.value(QStringLiteral("Content-Range"));
        // The qMax mirrors the check in handleResponse: a request without a range (-1) is expected
        // to start at byte 0, and is logged that way.
        qDebug().noquote() << QLatin1String("Content-Range refused: ")
                + (range.isNull() ? QStringLiteral("none") : range) + QLatin1String(" (asked for bytes ")
                + QString::number(qMax<qint64>(m_rangeFrom, 0)) + QLatin1String("- of ")
                + QString::number(downloadSize) + QLatin1Char(')');
        break;
    }
    }
    const QString text = refusal == Refusal::Redirect ? redirectedText(status, responseHeader.reasonPhrase())
                                                      : refusedStatusText();
    qCritical().noquote() << text;
    stopDownloadAndEndRun(text, ExitCode::ServerBusy);
}

void OrbMini::downloadProgress(int bytesRead, int totalBytes)
{
    if (!progressShown) {
        // Done on the first report only: progressShown then stays set, so later reports just move
        // the bar.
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
    // The abort comes before the message, so no more of the body is stored while the user reads
    // it.
    netClient->abort();
    progressPage.stopTimers();
    m_services.dialogs->critical(this, downloadErrorTitle(), text, QMessageBox::Close);
    endRun(code);
}

// Leaves the client alone, unlike stopDownloadAndEndRun: openSetupFile, for one, refuses before
// the setup request is sent.
void OrbMini::refuseAndEndRun(const QString &text, ExitCode code)
{
    progressPage.stopTimers();
    m_services.dialogs->critical(this, downloadErrorTitle(), text, QMessageBox::Close);
    endRun(code);
}
