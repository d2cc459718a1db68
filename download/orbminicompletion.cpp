#include "ui/orbmini.h"

#include "download/checksum.h"
#include "download/downloadtexts.h"
#include "download/finishedrequest.h"
#include "download/httpclient.h"
#include "ui/dialogs.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

// Cut to the 32-bit values the progress page takes.
int pageBytes(qint64 bytes)
{
    return static_cast<int>(sizeAsInt32(bytes));
}

} // namespace

void OrbMini::downloadFinished(int requestId, bool error)
{
    lastRequestId = requestId;
    if (error) {
        failRequest();
        return;
    }
    switch (classifyFinishedRequest(requestId, m_md5RequestId)) {
    case FinishedRequest::StartUp:
        return;
    case FinishedRequest::Checksum:
        checksumArrived();
        return;
    case FinishedRequest::SetupProgram:
        verifySetupProgram();
        return;
    }
}

void OrbMini::releaseSetupFile()
{
    // Closing keeps the content on disk for a later continuation.
    delete setupFile;
    setupFile = nullptr;
}

void OrbMini::removeChecksumFile()
{
    // Only the file this run wrote, and only while its path still names it.
    if (tmpFile) {
        tmpFile->closeAndRemove();
        delete tmpFile;
        tmpFile = nullptr;
    }
}

void OrbMini::failRequest()
{
    releaseSetupFile();
    removeChecksumFile();
    const std::optional<QString> text = requestFailureText(netClient->error(), netClient->errorString());
    if (!text)
        return;
    progressPage.stopTimers();
    m_services.dialogs->warning(this, downloadErrorTitle(), *text, QMessageBox::Ok);
    endRun(ExitCode::DownloadFailed);
}

void OrbMini::refuseBusyServer()
{
    progressPage.stopTimers();
    m_services.dialogs->critical(this, downloadErrorTitle(), serverBusyText(), QMessageBox::Close);
    endRun(ExitCode::ServerBusy);
}

void OrbMini::checksumArrived()
{
    if (tmpFile)
        tmpFile->flush();
    const QString checksumPath = tmpFilePath();
    if (!QFile::exists(checksumPath)) {
        refuseBusyServer();
        return;
    }
    const ChecksumInfo server = readChecksumFile(checksumPath);
    lastModified = server.lastModified;
    downloadSize = server.size;
    expectedMd5 = server.md5;
    if (tmpFile)
        tmpFile->closeAndRemove();
    if (!isUsableChecksum(server)) {
        refuseBusyServer();
        return;
    }

    const QString recordPath = md5FilePath();
    std::optional<ChecksumInfo> record;
    const PathCheck recordCheck = checkRegularFile(recordPath);
    if (!recordCheck.usable()) {
        refuseDownloadFolder(recordPath, recordCheck, false);
        return;
    }
    if (QFile::exists(recordPath)) {
        // A read-only record must still be rewritable by its owner.
        setRegularFilePermissions(recordPath, checksumRecordPermissions());
        delete md5Settings;
        md5Settings = new QSettings(recordPath, QSettings::IniFormat);
        record = readChecksum(*md5Settings);
    } else {
        delete md5Settings;
        md5Settings = new QSettings(recordPath, QSettings::IniFormat);
    }

    const QString setupPath = setupFilePath();
    const qint64 sizeOnDisk = QFile(setupPath).size();
    auto verified = std::make_unique<RegularFile>(setupPath);
    const DownloadStart start = decideDownloadStart(record, server, sizeAsInt32(sizeOnDisk),
                                                    [&verified] { return md5OfFile(*verified); });
    if (start == DownloadStart::AlreadyComplete) {
        qDebug().noquote() << "Already downloaded";
        progressPage.setProgress(pageBytes(downloadSize));
        netClient->clearPendingRequests();
        m_verifiedSetup = std::move(verified);
        downloadComplete = true;
        return;
    }
    verified.reset();

    // Room for what is still to come, before anything is emptied or asked for: a fresh
    // start frees what the file holds now, a continued one keeps it.
    const qint64 stillToCome = downloadSize - sizeOnDisk;
    if (stillToCome > 0 && !hasFreeSpace(int(stillToCome))) {
        refuseAndEndRun(notEnoughSpaceText(), ExitCode::InsufficientDiskSpace);
        return;
    }
    // The file before the record: when it cannot be opened, the record still names what
    // is on disk.
    const bool resume = start == DownloadStart::Resume;
    if (!openSetupFile(resume))
        return;
    writeChecksumRecord(*md5Settings, server);
    setRegularFilePermissions(recordPath, checksumRecordPermissions());
    progressPage.setRange(0, pageBytes(downloadSize));
    progressPage.setProgress(pageBytes(resumeOffset));
    startDownload(resume);
    ui.nextButton->setEnabled(true);
}

void OrbMini::verifySetupProgram()
{
    const QString setupPath = setupFilePath();
    if (setupFile)
        setupFile->flush();
    progressPage.stopTimers();

    const qint64 size = setupFile ? setupFile->size() : QFile(setupPath).size();
    if (size != downloadSize) {
        m_services.dialogs->warning(this, downloadErrorTitle(), downloadIncompleteText(), QMessageBox::Ok);
        releaseSetupFile();
        endRun(ExitCode::DownloadFailed);
        return;
    }

    if (setupFile) {
        setupFile->setPermissions(setupProgramPermissions());
        setupFile->close();
    }
    // The whole file as it is on disk now that the transfer has ended, read through the
    // very file that is then held for the start: a byte changed behind the transfer
    // cannot go unnoticed, nor can the file be swapped before it is started.
    auto verified = std::make_unique<RegularFile>(setupPath);
    const QString digest = md5OfFile(*verified);
    qDebug() << digest << " = " << expectedMd5 << " ?";
    if (!digestsEqual(digest, expectedMd5)) {
        m_services.dialogs->warning(this, downloadErrorTitle(), downloadCorruptText(), QMessageBox::Ok);
        releaseSetupFile();
        endRun(ExitCode::DownloadFailed);
        return;
    }

    qDebug().noquote() << QStringLiteral("Download complete: ") + (setupFile ? setupFile->fileName() : setupPath);
    releaseSetupFile();
    m_verifiedSetup = std::move(verified);
    downloadComplete = true;
}
