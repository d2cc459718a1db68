#include "download/downloadsession.h"

#include "download/checksum.h"
#include "download/downloadtexts.h"
#include "download/finishedrequest.h"
#include "download/httpclient.h"
#include "download/installpaths.h"
#include "download/requestheaders.h"
#include "download/responsehandling.h"
#include "system/handofftexts.h"
#include "system/platform.h"
#include "system/producttexts.h"
#include "system/systemchecks.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

// Cut to the 32-bit values the progress page takes.
int pageBytes(qint64 bytes)
{
    return static_cast<int>(sizeAsInt32(bytes));
}

} // namespace

DownloadSession::DownloadSession(const Platform &platform, const QUrl &downloadUrl, const QUrl &md5Url,
                                 QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , netClient(new HttpClient(this))
    , downloadUrl(downloadUrl)
    , md5Url(md5Url)
{
    qRegisterMetaType<Refusal>();
    // Port 80 for http, 443 for https when the URL names none; any other scheme
    // makes the requests fail with a text that names it.
    netClient->setHost(downloadUrl);
    if (!downloadUrl.userName().isEmpty())
        netClient->setUser(downloadUrl.userName(), downloadUrl.password());
}

DownloadSession::~DownloadSession()
{
    delete netClient;
    delete setupFile;
    delete tmpFile;
    delete md5Settings;
}

QString DownloadSession::installFolder() const
{
    return installFolderFor(m_platform.programFilesDir());
}

QString DownloadSession::setupFilePath() const
{
    return installFolder() + setupFileName();
}

QString DownloadSession::md5FilePath() const
{
    return installFolder() + recordFileName();
}

QString DownloadSession::tmpFilePath() const
{
    return installFolder() + tmpFileName();
}

bool DownloadSession::hasFreeSpace(int required) const
{
    const QString folder = QDir(installFolder()).canonicalPath();
    const quint64 freeBytes = m_platform.freeBytes(folder);
    qDebug().noquote() << diskSpaceLine(required, freeBytes, folder);
    return freeSpaceExceeds(freeBytes, required);
}

bool DownloadSession::prepareDownloadFolder()
{
    const QString folder = installFolder();
    const PathCheck made = makeRealFolder(folder);
    if (!made.usable()) {
        refuseDownloadFolder(folder, made, true);
        return false;
    }

    // One writer at a time: two installers (of two users, whom the single-instance
    // guard keeps apart) would otherwise mix their bytes into one file.
    auto lock = std::make_unique<RegularFile>(folder + lockFileName());
    const PathCheck opened = lock->openRegular(OpenIntent::Append);
    if (!opened.usable()) {
        refuseDownloadFolder(lock->fileName(), opened, false);
        return false;
    }
    if (!lock->lockExclusively()) {
        refuse(Refusal::Box::CriticalClose, downloadInProgressText(), ExitCode::SetupFileNotWritable);
        return false;
    }
    m_downloadLock = std::move(lock);

    for (const QString &path : {setupFilePath(), md5FilePath(), tmpFilePath()}) {
        const PathCheck check = checkRegularFile(path);
        if (!check.usable()) {
            refuseDownloadFolder(path, check, false);
            return false;
        }
    }
    return true;
}

void DownloadSession::refuseDownloadFolder(const QString &path, const PathCheck &check, bool isFolder)
{
    refuse(Refusal::Box::CriticalClose, downloadFolderErrorText(path, check, isFolder),
           ExitCode::SetupFileNotWritable);
}

bool DownloadSession::start()
{
    const HttpRequestHeader header = checksumRequestHeader(md5Url);
    qDebug().noquote() << "------------------------";
    qDebug().noquote() << header.toString();
    // Emptied here, as a regular file: the client would open it by its path.
    auto checksumFile = std::make_unique<RegularFile>(tmpFilePath());
    const PathCheck opened = checksumFile->openRegular(OpenIntent::Replace);
    if (!opened.usable()) {
        refuseDownloadFolder(checksumFile->fileName(), opened, false);
        return false;
    }
    delete tmpFile;
    tmpFile = checksumFile.release();
    m_md5RequestId = netClient->request(header, nullptr, tmpFile);
    return true;
}

void DownloadSession::pause()
{
    // The completion slot runs inside the abort and releases the setup file.
    netClient->abort();
}

void DownloadSession::resume()
{
    startDownload(true);
}

void DownloadSession::abort()
{
    netClient->abort();
}

void DownloadSession::abandon()
{
    if (!setupFile)
        return;
    // The abort runs the completion handling, which may release the file.
    netClient->abort();
    // The client has let go of the file with the abort. Closing it keeps the bytes
    // written so far on disk for a later resume.
    releaseSetupFile();
}

void DownloadSession::refuse(Refusal::Box box, const QString &text, ExitCode code)
{
    emit refused(Refusal{box, errorTitle(), text, code});
}

void DownloadSession::stopAndRefuse(const QString &text, ExitCode code)
{
    netClient->abort();
    refuse(Refusal::Box::CriticalClose, text, code);
}

bool DownloadSession::openSetupFile(bool resume)
{
    if (!setupFile)
        setupFile = new RegularFile(setupFilePath());
    qDebug().noquote() << QLatin1String("Downloading to temp file: ") + setupFile->fileName();

    // Append keeps what an earlier request left; Replace empties the file.
    const PathCheck opened = setupFile->openRegular(resume ? OpenIntent::Append : OpenIntent::Replace);
    if (opened.outcome == PathCheck::Failed) {
        refuse(Refusal::Box::CriticalClose, setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
        return false;
    }
    if (!opened.usable()) {
        refuseDownloadFolder(setupFile->fileName(), opened, false);
        return false;
    }
    setupFile->setPermissions(setupProgramPermissions());
    return true;
}

void DownloadSession::startDownload(bool resume)
{
    // Open already when a checksum file has just been accepted; a Resume opens it here.
    if (!(setupFile && setupFile->isOpen()) && !openSetupFile(resume))
        return;
    HttpRequestHeader header = setupRequestHeader(downloadUrl);
    if (resume) {
        resumeOffset = setupFile->size();
        header.setValue(QStringLiteral("Range"), rangeValue(resumeOffset));
    }
    emit startBytesChanged(int(setupFile->size()));

    qDebug().noquote() << QStringLiteral("+++++++++++++++++++++");
    qDebug().noquote() << header.toString();
    m_rangeFrom = resume ? resumeOffset : -1;
    m_setupRequestId = netClient->request(header, nullptr, setupFile);
    emit transferStarted();
}

void DownloadSession::downloadHeader(const HttpResponseHeader &responseHeader)
{
    qDebug().noquote() << QLatin1String("downloadHeader: ") + responseHeader.toString();

    ResponseFacts facts;
    facts.status = responseHeader.statusCode();
    facts.setupRequest = m_setupRequestId != 0 && netClient->currentId() == m_setupRequestId;
    facts.firstSetupRequest = lastRequestId == m_md5RequestId;
    // The header arrives before any byte of its body, so the size is what the
    // request started from.
    facts.fileHasContent = facts.setupRequest && setupFile && setupFile->size() > 0;
    facts.rangeFrom = m_rangeFrom;
    facts.expectedSize = downloadSize;
    facts.contentRange = responseHeader.value(QStringLiteral("Content-Range"));
    facts.contentEncoding = responseHeader.value(QStringLiteral("Content-Encoding"));
    const ResponseHandling handling = handleResponse(facts);

    if (handling.refusal != ResponseRefusal::None) {
        refuseResponse(responseHeader, handling.refusal);
        return;
    }
    if (handling.askAfresh) {
        qDebug().noquote() << QStringLiteral("Range not satisfiable: downloading from the start");
        // The completion handling runs inside the abort and lets go of the file; the
        // fresh request empties it.
        netClient->abort();
        resumeOffset = 0;
        emit progressChanged(0);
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
        if (!setupFile->resize(0)) {
            stopAndRefuse(setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
            return;
        }
        resumeOffset = 0;
        emit startBytesChanged(0);
        emit progressChanged(0);
    }
}

void DownloadSession::refuseResponse(const HttpResponseHeader &responseHeader, ResponseRefusal refusal)
{
    const int status = responseHeader.statusCode();
    switch (refusal) {
    case ResponseRefusal::None:
        return;
    case ResponseRefusal::Status:
    case ResponseRefusal::Redirect:
        qDebug().noquote() << QLatin1String("Http error ") + QString::number(status) + QLatin1String(" - ")
                + responseHeader.reasonPhrase();
        if (refusal == ResponseRefusal::Redirect)
            qDebug().noquote() << QLatin1String("Redirected to: ") + responseHeader.value(QStringLiteral("Location"));
        break;
    case ResponseRefusal::Encoded:
        qDebug().noquote() << QLatin1String("Content-Encoding refused: ")
                + responseHeader.value(QStringLiteral("Content-Encoding"));
        break;
    case ResponseRefusal::WrongRange: {
        const QString range = responseHeader.value(QStringLiteral("Content-Range"));
        qDebug().noquote() << QLatin1String("Content-Range refused: ")
                + (range.isNull() ? QStringLiteral("none") : range) + QLatin1String(" (asked for bytes ")
                + QString::number(qMax<qint64>(m_rangeFrom, 0)) + QLatin1String("- of ")
                + QString::number(downloadSize) + QLatin1Char(')');
        break;
    }
    }
    const QString text = refusal == ResponseRefusal::Redirect ? redirectedText(status, responseHeader.reasonPhrase())
                                                              : refusedStatusText();
    qCritical().noquote() << text;
    stopAndRefuse(text, ExitCode::ServerBusy);
}

void DownloadSession::downloadProgress(int bytesRead, int totalBytes)
{
    if (!progressShown) {
        if (!hasFreeSpace(totalBytes)) {
            stopAndRefuse(notEnoughSpaceText(), ExitCode::InsufficientDiskSpace);
            return;
        }
        emit transferShown();
        emit rangeChanged(0, int(downloadSize));
        progressShown = true;
    }
    // 32-bit arithmetic on the low word, wrapping instead of overflowing.
    emit progressChanged(int(quint32(resumeOffset) + quint32(bytesRead)));
}

void DownloadSession::downloadFinished(int requestId, bool error)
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

void DownloadSession::allDone(bool error)
{
    // The client also goes idle after its start-up setting, a pause or a failure.
    if (!downloadComplete)
        return;
    if (error) {
        refuse(Refusal::Box::WarningOk, errorAfterCompleteText(), ExitCode::ErrorAfterComplete);
        return;
    }
    emit readyToHandOff();
}

bool DownloadSession::launchSetup()
{
    const QString setupPath = setupFilePath();
    // What is started must be what was verified: nothing put in its place since.
    if (m_verifiedSetup && !m_verifiedSetup->isStillAtItsPath()) {
        const PathCheck check = checkRegularFile(setupPath);
        if (check.outcome == PathCheck::Link || check.outcome == PathCheck::WrongKind)
            refuseDownloadFolder(setupPath, check, false);
        else
            refuse(Refusal::Box::WarningOk, downloadCorruptText(), ExitCode::DownloadFailed);
        return false;
    }
    // The digest came from the same server as the program: only the publisher's
    // signature, read from the held file, vouches for what is started.
    const PublisherCheck publisher = m_platform.checkPublisher(m_verifiedSetup.get());
    if (const QString line = publisherCheckLine(publisher); !line.isEmpty())
        qDebug().noquote() << line;
    if (publisher.refused()) {
        // Program and record both go, so that the next run fetches the program anew
        // instead of finding it complete. The settings object would write the record back.
        if (m_verifiedSetup)
            m_verifiedSetup->closeAndRemove();
        delete md5Settings;
        md5Settings = nullptr;
        RegularFile record(md5FilePath());
        if (record.openRegular(OpenIntent::Read).usable())
            record.closeAndRemove();
        refuse(Refusal::Box::WarningOk, setupNotSignedText(), ExitCode::DownloadFailed);
        return false;
    }
    // The path goes as it is: a platform that joins a command line quotes it there.
    const QStringList arguments{QStringLiteral("-device"), QStringLiteral("quex")};
    if (m_platform.startDetached(setupPath, arguments))
        return true;
    emit refused(Refusal{Refusal::Box::WarningOk, setupNotStartedTitle(), setupNotStartedText(),
                         ExitCode::SetupNotStarted});
    return false;
}

void DownloadSession::releaseSetupFile()
{
    // Closing keeps the content on disk for a later continuation.
    delete setupFile;
    setupFile = nullptr;
}

void DownloadSession::removeChecksumFile()
{
    // Only the file this run wrote, and only while its path still names it.
    if (tmpFile) {
        tmpFile->closeAndRemove();
        delete tmpFile;
        tmpFile = nullptr;
    }
}

void DownloadSession::failRequest()
{
    releaseSetupFile();
    removeChecksumFile();
    const std::optional<QString> text = requestFailureText(netClient->error(), netClient->errorString());
    if (!text)
        return;
    refuse(Refusal::Box::WarningOk, *text, ExitCode::DownloadFailed);
}

std::optional<ChecksumInfo> DownloadSession::openChecksumRecord(bool *usable)
{
    const QString recordPath = md5FilePath();
    const PathCheck recordCheck = checkRegularFile(recordPath);
    *usable = recordCheck.usable();
    if (!*usable) {
        refuseDownloadFolder(recordPath, recordCheck, false);
        return std::nullopt;
    }
    const bool exists = QFile::exists(recordPath);
    // A read-only record must still be rewritable by its owner.
    if (exists)
        setRegularFilePermissions(recordPath, checksumRecordPermissions());
    delete md5Settings;
    md5Settings = new QSettings(recordPath, QSettings::IniFormat);
    if (!exists)
        return std::nullopt;
    return readChecksum(*md5Settings);
}

void DownloadSession::checksumArrived()
{
    if (tmpFile)
        tmpFile->flush();
    const QString checksumPath = tmpFilePath();
    if (!QFile::exists(checksumPath)) {
        refuse(Refusal::Box::CriticalClose, serverBusyText(), ExitCode::ServerBusy);
        return;
    }
    const ChecksumInfo server = readChecksumFile(checksumPath);
    lastModified = server.lastModified;
    downloadSize = server.size;
    expectedMd5 = server.md5;
    if (tmpFile)
        tmpFile->closeAndRemove();
    if (!isUsableChecksum(server)) {
        refuse(Refusal::Box::CriticalClose, serverBusyText(), ExitCode::ServerBusy);
        return;
    }

    bool recordUsable = false;
    const std::optional<ChecksumInfo> record = openChecksumRecord(&recordUsable);
    if (!recordUsable)
        return;

    const QString recordPath = md5FilePath();
    const QString setupPath = setupFilePath();
    const qint64 sizeOnDisk = QFile(setupPath).size();
    auto verified = std::make_unique<RegularFile>(setupPath);
    const DownloadStart start = decideDownloadStart(record, server, sizeAsInt32(sizeOnDisk),
                                                    [&verified] { return md5OfFile(*verified); });
    if (start == DownloadStart::AlreadyComplete) {
        qDebug().noquote() << "Already downloaded";
        emit progressChanged(pageBytes(downloadSize));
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
        refuse(Refusal::Box::CriticalClose, notEnoughSpaceText(), ExitCode::InsufficientDiskSpace);
        return;
    }
    // The file before the record: when it cannot be opened, the record still names what
    // is on disk.
    const bool resume = start == DownloadStart::Resume;
    if (!openSetupFile(resume))
        return;
    writeChecksumRecord(*md5Settings, server);
    setRegularFilePermissions(recordPath, checksumRecordPermissions());
    emit rangeChanged(0, pageBytes(downloadSize));
    emit progressChanged(pageBytes(resumeOffset));
    startDownload(resume);
}

void DownloadSession::verifySetupProgram()
{
    const QString setupPath = setupFilePath();
    if (setupFile)
        setupFile->flush();

    const qint64 size = setupFile ? setupFile->size() : QFile(setupPath).size();
    if (size != downloadSize) {
        releaseSetupFile();
        refuse(Refusal::Box::WarningOk, downloadIncompleteText(), ExitCode::DownloadFailed);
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
        releaseSetupFile();
        refuse(Refusal::Box::WarningOk, downloadCorruptText(), ExitCode::DownloadFailed);
        return;
    }

    qDebug().noquote() << QStringLiteral("Download complete: ") + (setupFile ? setupFile->fileName() : setupPath);
    releaseSetupFile();
    m_verifiedSetup = std::move(verified);
    downloadComplete = true;
}
