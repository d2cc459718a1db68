#include "download/downloadsession.h"

#include "digest/digestworker.h"
#include "digest/keyeddigest.h"
#include "download/checksum.h"
#include "download/downloadtexts.h"
#include "download/filesink.h"
#include "download/finishedrequest.h"
#include "download/responsehandling.h"
#include "net/httpclient.h"
#include "net/requestheaders.h"
#include "system/handofftexts.h"
#include "system/platform.h"
#include "system/producttexts.h"
#include "system/systemchecks.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cmath>
#include <utility>

using std::chrono::milliseconds;

DownloadSession::DownloadSession(const Platform &platform, const QUrl &downloadUrl, const QUrl &md5Url,
                                 QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_folder(std::make_unique<DownloadFolder>(platform))
    , netClient(std::make_unique<HttpClient>())
    , downloadUrl(downloadUrl)
    , md5Url(md5Url)
    , m_digests(std::make_unique<DigestWorker>(KeyedDigest::randomSeed()))
    , m_checksumSink(std::make_unique<FileSink>())
    , m_setupSink(std::make_unique<FileSink>(m_digests.get()))
{
    qRegisterMetaType<Refusal>();
    HttpClient *client = netClient.get();
    connect(client, &HttpClient::responseHeaderReceived, this, &DownloadSession::downloadHeader);
    connect(client, &HttpClient::dataReadProgress, this, &DownloadSession::downloadProgress);
    connect(client, &HttpClient::requestFinished, this, &DownloadSession::downloadFinished);
    connect(client, &HttpClient::done, this, &DownloadSession::allDone);
    // Each request goes to its own URL's scheme, host and port; the host setting
    // stays the client's first operation. Any scheme but http and https makes the
    // requests fail with a text that names it.
    netClient->setHost(downloadUrl);
    if (!downloadUrl.userName().isEmpty())
        netClient->setUser(downloadUrl.userName(), downloadUrl.password());

    setRetryTiming(m_timing);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &DownloadSession::retryNow);
    connect(&m_wakeTimer, &QTimer::timeout, this, &DownloadSession::checkForWake);
    m_clock.start();
}

DownloadSession::~DownloadSession()
{
    // The client goes first: none of its reports may reach a half-destroyed session.
    netClient->disconnect(this);
    netClient.reset();
}

void DownloadSession::setRetryTiming(const RetryTiming &timing)
{
    m_timing = timing;
    netClient->setTransferTimeout(milliseconds(scaled(m_timing.silentLine)));
}

bool DownloadSession::hasFreeSpace(int required) const
{
    const QString folder = QDir(m_folder->path()).canonicalPath();
    const quint64 freeBytes = m_platform.freeBytes(folder);
    qDebug().noquote() << diskSpaceLine(required, freeBytes, folder);
    return freeSpaceExceeds(freeBytes, required);
}

bool DownloadSession::prepareDownloadFolder()
{
    if (const auto problem = m_folder->prepare()) {
        refuseDownloadFolder(*problem);
        return false;
    }
    return true;
}

void DownloadSession::refuseDownloadFolder(const DownloadFolder::Problem &problem)
{
    const QString text = problem.kind == DownloadFolder::Problem::Busy
        ? downloadInProgressText()
        : downloadFolderErrorText(problem.path, problem.check, problem.isFolder);
    refuse(Refusal::Box::CriticalClose, text, ExitCode::SetupFileNotWritable);
}

bool DownloadSession::start()
{
    m_checksumTries = 0;
    m_checksumStartedMs = m_clock.elapsed();
    m_lastCheckMs = m_checksumStartedMs;
    m_wakeTimer.start(int(scaled(stallCheckInterval)));
    return requestChecksumFile();
}

bool DownloadSession::wokeUp()
{
    const qint64 now = m_clock.elapsed();
    const qint64 stoodStill = now - std::exchange(m_lastCheckMs, now);
    if (m_ended || !cameLate(stoodStill, scaled(stallCheckInterval)))
        return false;
    qDebug().noquote() << QStringLiteral("The installer did not run for %1 s (the computer slept, or the process "
                                         "was stopped): its windows start again")
                              .arg(qRound64(double(stoodStill) / m_timing.timeScale / 1000.0));
    if (m_growth)
        m_growth.emplace(m_growth->largestSize(), now);
    m_setupRetries = 0;
    m_checksumStartedMs = now;
    return true;
}

void DownloadSession::checkForWake()
{
    if (!wokeUp())
        return;
    // The connection most likely died while nobody listened: the transfer is asked
    // again at once, from what the file holds.
    if (m_retryTimer.isActive() && !m_retryingChecksum) {
        m_retryTimer.stop();
        retryNow();
    } else if (m_setupRequestId != 0 && netClient->currentId() == m_setupRequestId) {
        abortQuietly();
        startDownload(!m_freshPending);
    }
}

bool DownloadSession::requestChecksumFile()
{
    const HttpRequestHeader header = checksumRequestHeader(md5Url);
    qDebug().noquote() << "------------------------";
    qDebug().noquote() << header.toString();
    if (const auto problem = m_folder->openChecksumFile()) {
        refuseDownloadFolder(*problem);
        return false;
    }
    ++m_checksumTries;
    m_checksumAnswer = {};
    m_checksumSink->setFile(m_folder->checksumFile());
    m_md5RequestId = netClient->request(md5Url, header, nullptr, m_checksumSink.get());
    return true;
}

void DownloadSession::pause()
{
    // A wait before a retry ends here too; Resume asks at once.
    m_retryTimer.stop();
    // The completion slot runs inside the abort and releases the setup file.
    netClient->abort();
}

void DownloadSession::resume()
{
    // The time paused does not count against the file's growth.
    if (m_growth)
        m_growth.emplace(m_growth->largestSize(), m_clock.elapsed());
    m_setupRetries = 0;
    startDownload(!m_freshPending);
}

void DownloadSession::stopForGood()
{
    m_ended = true;
    m_retryTimer.stop();
    m_wakeTimer.stop();
    // The completion handling runs inside the abort and lets go of the files.
    abortQuietly();
    // Closing keeps the bytes written so far on disk for a later run.
    m_folder->releaseSetupFile();
    m_folder->removeChecksumFile();
    endRun();
}

void DownloadSession::abortQuietly()
{
    m_quietAbort = true;
    netClient->abort();
    m_quietAbort = false;
}

void DownloadSession::refuse(Refusal::Box box, const QString &text, ExitCode code)
{
    // One refusal per run, made once everything has stopped.
    if (m_ended)
        return;
    stopForGood();
    emit refused(Refusal{box, errorTitle(), text, code});
}

void DownloadSession::stopAndRefuse(const QString &text, ExitCode code)
{
    refuse(Refusal::Box::CriticalClose, text, code);
}

qint64 DownloadSession::scaled(milliseconds nominal) const
{
    return std::llround(double(nominal.count()) * m_timing.timeScale);
}

std::optional<milliseconds> DownloadSession::nextWait(bool checksumRequest, std::optional<milliseconds> retryAfter)
{
    if (m_ended)
        return std::nullopt;
    // A failure seen just after the process ran again is no measure of the line: asked
    // again at once, with the windows started over.
    const bool woke = wokeUp();
    const qint64 now = m_clock.elapsed();
    if (woke && !checksumRequest)
        return milliseconds(0);
    if (checksumRequest) {
        if (m_checksumTries >= m_timing.checksumTries)
            return std::nullopt;
        const milliseconds wait = m_timing.policy.wait(m_checksumTries, retryAfter);
        if (now + scaled(wait) - m_checksumStartedMs > scaled(m_timing.checksumWithin))
            return std::nullopt;
        return wait;
    }
    if (!m_growth || m_growth->stalledFor(scaled(m_timing.giveUpAfter), now)) {
        qDebug().noquote() << QStringLiteral("The setup program has not grown for %1 s: no more retries")
                                  .arg(m_timing.giveUpAfter.count() / 1000);
        return std::nullopt;
    }
    return m_timing.policy.wait(m_setupRetries + 1, retryAfter);
}

void DownloadSession::waitToRetry(bool checksumRequest, milliseconds wait, const QString &why, bool serverBusy)
{
    if (!checksumRequest)
        ++m_setupRetries;
    m_retryingChecksum = checksumRequest;
    qDebug().noquote() << QStringLiteral("Retrying the %1 in %2 ms: %3")
                              .arg(checksumRequest ? QStringLiteral("checksum file") : QStringLiteral("setup program"))
                              .arg(wait.count())
                              .arg(why);
    m_retryTimer.start(int(scaled(wait)));
    if (!checksumRequest)
        emit retryWaiting(int((wait.count() + 999) / 1000), serverBusy);
}

void DownloadSession::retryNow()
{
    if (m_ended)
        return;
    if (m_retryingChecksum) {
        requestChecksumFile();
        return;
    }
    emit retryStarted();
    startDownload(!m_freshPending);
}

bool DownloadSession::writeRecord(const ChecksumInfo &server)
{
    if (const PathCheck written = m_folder->writeRecord(server); !written.usable()) {
        refuseDownloadFolder({DownloadFolder::Problem::Unusable, m_folder->md5FilePath(), written, false});
        return false;
    }
    return true;
}

bool DownloadSession::openSetupFile()
{
    qDebug().noquote() << QLatin1String("Downloading to temp file: ") + m_folder->setupFilePath();
    const PathCheck opened = m_folder->openSetupFile();
    if (opened.outcome == PathCheck::Failed) {
        refuse(Refusal::Box::CriticalClose, setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
        return false;
    }
    if (!opened.usable()) {
        refuseDownloadFolder({DownloadFolder::Problem::Unusable, m_folder->setupFilePath(), opened, false});
        return false;
    }
    return true;
}

void DownloadSession::startDownload(bool resume)
{
    if (m_ended)
        return;
    // Open already when a checksum file has just been accepted; a Resume or a retry
    // opens it here.
    RegularFile *setupFile = m_folder->setupProgram();
    if (!(setupFile && setupFile->isOpen())) {
        if (!openSetupFile())
            return;
        setupFile = m_folder->setupProgram();
    }
    // A file longer than the program (an older version's, or a body that was not held
    // to its length) is no start of it: a range from its end would ask past the program.
    if (resume && setupFile->size() > downloadSize)
        resume = false;
    if (!m_growth)
        m_growth.emplace(resume ? setupFile->size() : 0, m_clock.elapsed());
    if (resume && setupFile->size() == downloadSize) {
        // Every byte is there: a range from the end could only be refused (416), and
        // the file then fetched again from its first byte.
        qDebug().noquote() << QStringLiteral("The setup program is on disk in full: verifying it");
        verifySetupProgram();
        if (downloadComplete) {
            // From the event loop, as the client's reports come.
            QMetaObject::invokeMethod(this, [this] {
                if (!m_ended)
                    emit readyToHandOff();
            }, Qt::QueuedConnection);
        }
        return;
    }
    HttpRequestHeader header = setupRequestHeader(downloadUrl);
    resumeOffset.reset();
    if (resume) {
        resumeOffset = setupFile->size();
        header.setValue(QStringLiteral("Range"), rangeValue(*resumeOffset));
    }
    // What the file holds now is no start of the program, but stays until the answer
    // that replaces it is accepted; until then every retry asks for the whole program.
    m_freshPending = !resume && setupFile->size() > 0;
    const qint64 startBytes = resume ? setupFile->size() : 0;
    emit startBytesChanged(pageBytes(startBytes));
    // A continued download's earlier bytes are hashed while the request is under way.
    alignDigests(startBytes);

    qDebug().noquote() << QStringLiteral("+++++++++++++++++++++");
    qDebug().noquote() << header.toString();
    m_transferTime.start();
    m_setupSink->setFile(setupFile);
    m_setupRequestId = netClient->request(downloadUrl, header, nullptr, m_setupSink.get());
    emit transferStarted();
}

void DownloadSession::downloadHeader(const HttpResponseHeader &responseHeader)
{
    if (m_ended)
        return;
    qDebug().noquote() << QLatin1String("downloadHeader: ") + responseHeader.toString();

    ResponseFacts facts;
    facts.status = responseHeader.statusCode();
    facts.setupRequest = m_setupRequestId != 0 && netClient->currentId() == m_setupRequestId;
    facts.firstSetupRequest = lastRequestId == m_md5RequestId;
    // The header arrives before any byte of its body, so the size is what the
    // request started from.
    const RegularFile *setupFile = m_folder->setupProgram();
    facts.fileHasContent = facts.setupRequest && setupFile && setupFile->size() > 0;
    facts.rangeFrom = resumeOffset.value_or(-1);
    facts.expectedSize = downloadSize;
    facts.contentRange = responseHeader.value(QStringLiteral("Content-Range"));
    facts.contentEncoding = responseHeader.value(QStringLiteral("Content-Encoding"));
    bool numeric = false;
    const qint64 length = responseHeader.value(QStringLiteral("Content-Length")).trimmed().toLongLong(&numeric);
    facts.contentLength = numeric && length >= 0 ? length : -1;
    const ResponseHandling handling = handleResponse(facts);

    if (netClient->currentId() == m_md5RequestId) {
        m_checksumAnswer = {facts.status, responseHeader.reasonPhrase(), facts.contentEncoding,
                            responseHeader.value(QStringLiteral("Location"))};
    }
    if (handling.retryLater) {
        const auto retryAfter = parseRetryAfter(responseHeader.value(QStringLiteral("Retry-After")),
                                                QDateTime::currentDateTimeUtc());
        const QString why = QLatin1String("the server answered ") + QString::number(facts.status)
            + QLatin1Char(' ') + responseHeader.reasonPhrase();
        if (const auto wait = nextWait(!facts.setupRequest, retryAfter)) {
            // The completion handling runs inside the abort and lets go of the files.
            abortQuietly();
            waitToRetry(!facts.setupRequest, *wait, why, true);
            return;
        }
    }
    if (handling.refusal != ResponseRefusal::None) {
        refuseResponse(responseHeader, handling.refusal);
        return;
    }
    if (handling.askAfresh) {
        qDebug().noquote() << QStringLiteral("Range not satisfiable: downloading from the start");
        // The completion handling runs inside the abort and lets go of the file; the
        // fresh request empties it. The user's open question, if any, stays open.
        abortQuietly();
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
        if (!m_folder->setupProgram()->resize(0)) {
            stopAndRefuse(setupFileNotWritableText(), ExitCode::SetupFileNotWritable);
            return;
        }
        alignDigests(0);
        resumeOffset.reset();
        emit startBytesChanged(0);
        emit progressChanged(0);
    }
    // The body may bring the rest of the program and nothing beyond it, with a length
    // header or without; a checksum file is a few lines.
    netClient->setBodyLimit(facts.setupRequest ? downloadSize - resumeOffset.value_or(0) : checksumFileLimit);
    if (facts.setupRequest) {
        m_freshPending = false;
        // The record names the program the file now holds the start of.
        if (const auto record = std::exchange(m_recordToWrite, std::nullopt); record && !writeRecord(*record))
            return;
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
                + QString::number(resumeOffset.value_or(0)) + QLatin1String("- of ")
                + QString::number(downloadSize) + QLatin1Char(')');
        break;
    }
    case ResponseRefusal::NotTheProgram:
        qDebug().noquote() << QLatin1String("Not the setup program: Content-Length ")
                + responseHeader.value(QStringLiteral("Content-Length")) + QLatin1String(" (asked for bytes ")
                + QString::number(resumeOffset.value_or(0)) + QLatin1String("- of ")
                + QString::number(downloadSize) + QLatin1Char(')');
        break;
    }
    QString text = refusedStatusText();
    if (refusal == ResponseRefusal::Redirect)
        text = redirectedText(status, responseHeader.reasonPhrase());
    else if (refusal == ResponseRefusal::NotTheProgram)
        text = pageInsteadOfProgramText();
    qCritical().noquote() << text;
    stopAndRefuse(text, ExitCode::ServerBusy);
}

void DownloadSession::downloadProgress(int bytesRead, int totalBytes)
{
    if (m_ended)
        return;
    if (!progressShown) {
        if (!hasFreeSpace(totalBytes)) {
            stopAndRefuse(notEnoughSpaceText(), ExitCode::InsufficientDiskSpace);
            return;
        }
        emit transferShown();
        emit rangeChanged(0, pageBytes(downloadSize));
        progressShown = true;
    }
    const qint64 size = resumeOffset.value_or(0) + bytesRead;
    emit progressChanged(pageBytes(size));
    // Growth starts the count of the retries over.
    if (m_growth && netClient->currentId() == m_setupRequestId && m_growth->sizeSeen(size, m_clock.elapsed()))
        m_setupRetries = 0;
}

void DownloadSession::downloadFinished(int requestId, bool error)
{
    lastRequestId = requestId;
    if (m_ended)
        return;
    if (error) {
        failRequest(requestId);
        return;
    }
    switch (classifyFinishedRequest(requestId, m_md5RequestId)) {
    case FinishedRequest::StartUp:
        return;
    case FinishedRequest::Checksum:
        checksumArrived();
        return;
    case FinishedRequest::SetupProgram:
        if (!endedEarly())
            verifySetupProgram();
        return;
    }
}

bool DownloadSession::endedEarly()
{
    const RegularFile *setupFile = m_folder->setupProgram();
    if (!setupFile || setupFile->size() >= downloadSize)
        return false;
    // A body without a length ends where the connection does: a break reads as its end.
    const QString why = QStringLiteral("the body ended at %1 of %2 bytes").arg(setupFile->size()).arg(downloadSize);
    qDebug().noquote() << QLatin1String("Setup program request failed: ") + why;
    m_folder->releaseSetupFile();
    if (const auto wait = nextWait(false))
        waitToRetry(false, *wait, why, false);
    else
        refuse(Refusal::Box::WarningOk, downloadIncompleteText(), ExitCode::DownloadFailed);
    return true;
}

void DownloadSession::allDone(bool error)
{
    if (m_ended)
        return;
    // The client also goes idle after its start-up setting, a pause or a failure; and
    // when the session stopped it only to ask again, which stops nothing.
    if (!downloadComplete) {
        if (!m_quietAbort && !m_retryTimer.isActive())
            emit transferStopped();
        return;
    }
    if (error) {
        refuse(Refusal::Box::WarningOk, errorAfterCompleteText(), ExitCode::ErrorAfterComplete);
        return;
    }
    emit readyToHandOff();
}

bool DownloadSession::launchSetup()
{
    if (m_ended)
        return false;
    const QString setupPath = m_folder->setupFilePath();
    // What is started must be what was verified: nothing put in its place since.
    const RegularFile *verified = m_folder->verifiedSetup();
    if (verified && !verified->isStillAtItsPath()) {
        const PathCheck check = checkRegularFile(setupPath);
        if (check.outcome == PathCheck::Link || check.outcome == PathCheck::WrongKind)
            refuseDownloadFolder({DownloadFolder::Problem::Unusable, setupPath, check, false});
        else
            refuse(Refusal::Box::WarningOk, downloadCorruptText(), ExitCode::DownloadFailed);
        return false;
    }
    // The digest came from the same server as the program: only the publisher's
    // signature, read from the held file, vouches for what is started.
    const PublisherCheck publisher = m_platform.checkPublisher(m_folder->verifiedSetup());
    if (const QString line = publisherCheckLine(publisher); !line.isEmpty())
        qDebug().noquote() << line;
    if (publisher.refused()) {
        // Program and record both go, so that the next run fetches the program anew
        // instead of finding it complete.
        m_folder->removeVerifiedAndRecord();
        refuse(Refusal::Box::WarningOk, setupNotSignedText(), ExitCode::DownloadFailed);
        return false;
    }
    // The path goes as it is: a platform that joins a command line quotes it there.
    const QStringList arguments{QStringLiteral("-device"), QStringLiteral("quex")};
    if (m_platform.startDetached(setupPath, arguments))
        return true;
    stopForGood();
    emit refused(Refusal{Refusal::Box::WarningOk, setupNotStartedTitle(), setupNotStartedText(),
                         ExitCode::SetupNotStarted});
    return false;
}

void DownloadSession::setProxySignIn(ProxySignIn signIn)
{
    netClient->setProxySignIn(std::move(signIn));
}

void DownloadSession::endRun()
{
    m_digests->stop();
}

void DownloadSession::alignDigests(qint64 startBytes)
{
    if (m_digests->handedBytes() == startBytes)
        return;
    m_digests->stop();
    if (startBytes > 0)
        m_digests->addFile(m_folder->setupFilePath(), startBytes);
}

void DownloadSession::failRequest(int requestId)
{
    m_folder->releaseSetupFile();
    m_folder->removeChecksumFile();
    const HttpClient::Error code = netClient->error();
    const std::optional<QString> text = requestFailureText(code, netClient->errorString());
    if (!text)
        return;
    if (code == HttpClient::ProxyAuthenticationRequiredError) {
        qDebug().noquote() << QLatin1String("No sign-in accepted by the proxy ") + netClient->proxyName();
        refuse(Refusal::Box::WarningOk, proxySignInRefusedText(netClient->proxyName()), ExitCode::DownloadFailed);
        return;
    }
    const bool checksumRequest = requestId == m_md5RequestId;
    qDebug().noquote() << (checksumRequest ? QLatin1String("Checksum file request failed: ")
                                           : QLatin1String("Setup program request failed: "))
            + netClient->errorString();
    // An answer longer than what was asked for is no checksum file, nor the program: what
    // fitted stays on disk, and the next run judges it by its size and digest.
    if (code == HttpClient::BodyTooLong) {
        if (checksumRequest)
            refuse(Refusal::Box::CriticalClose, serverBusyText(), ExitCode::ServerBusy);
        else
            refuse(Refusal::Box::WarningOk, downloadIncompleteText(), ExitCode::DownloadFailed);
        return;
    }
    if (RetryPolicy::isTemporary(code)) {
        if (const auto wait = nextWait(checksumRequest)) {
            waitToRetry(checksumRequest, *wait, netClient->errorString(), false);
            return;
        }
    }
    refuse(Refusal::Box::WarningOk, *text, ExitCode::DownloadFailed);
}

void DownloadSession::checksumArrived()
{
    if (RegularFile *checksumFile = m_folder->checksumFile())
        checksumFile->flush();
    const QString checksumPath = m_folder->tmpFilePath();
    if (!QFile::exists(checksumPath)) {
        qDebug().noquote() << QLatin1String("Checksum file refused: ")
                + checksumRefusalReason(m_checksumAnswer, ChecksumInfo(), false);
        refuse(Refusal::Box::CriticalClose, serverBusyText(), ExitCode::ServerBusy);
        return;
    }
    const ChecksumInfo server = readChecksumFile(checksumPath);
    downloadSize = server.size;
    expectedMd5 = server.md5;
    m_folder->removeChecksumFile();
    if (!isUsableChecksum(server)) {
        qDebug().noquote() << QLatin1String("Checksum file refused: ")
                + checksumRefusalReason(m_checksumAnswer, server, true);
        refuse(Refusal::Box::CriticalClose, serverBusyText(), ExitCode::ServerBusy);
        return;
    }

    if (const auto problem = m_folder->openRecord()) {
        refuseDownloadFolder(*problem);
        return;
    }

    const QString setupPath = m_folder->setupFilePath();
    const qint64 sizeOnDisk = QFile(setupPath).size();
    auto verified = std::make_unique<RegularFile>(setupPath);
    const DownloadStart start = decideDownloadStart(m_folder->earlierRecord(), server, sizeAsInt32(sizeOnDisk),
                                                    [&verified] { return md5OfFile(*verified); });
    if (start == DownloadStart::AlreadyComplete) {
        qDebug().noquote() << "Already downloaded";
        emit progressChanged(pageBytes(downloadSize));
        netClient->clearPendingRequests();
        m_folder->holdVerified(std::move(verified));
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
    // is on disk. A fresh start changes neither until the server's answer is accepted.
    const bool resume = start == DownloadStart::Resume;
    if (!openSetupFile())
        return;
    if (resume) {
        if (!writeRecord(server))
            return;
    } else {
        m_recordToWrite = server;
    }
    emit rangeChanged(0, pageBytes(downloadSize));
    // No setup-program request has started yet, so this is 0 even for a continued
    // download; its start bytes follow with the request.
    emit progressChanged(pageBytes(resumeOffset.value_or(0)));
    startDownload(resume);
}

void DownloadSession::verifySetupProgram()
{
    const QString setupPath = m_folder->setupFilePath();
    RegularFile *setupFile = m_folder->setupProgram();
    if (setupFile)
        setupFile->flush();

    const qint64 size = setupFile ? setupFile->size() : QFile(setupPath).size();
    if (size != downloadSize) {
        m_folder->releaseSetupFile();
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
    const QString digest = digestOfFinishedFile(*verified);
    qDebug() << digest << " = " << expectedMd5 << " ?";
    if (!digestsEqual(digest, expectedMd5)) {
        m_folder->releaseSetupFile();
        refuse(Refusal::Box::WarningOk, downloadCorruptText(), ExitCode::DownloadFailed);
        return;
    }

    qDebug().noquote() << QStringLiteral("Download complete: ") + setupPath;
    m_folder->releaseSetupFile();
    m_folder->holdVerified(std::move(verified));
    downloadComplete = true;
}

QString DownloadSession::digestOfFinishedFile(RegularFile &verified)
{
    // Digests that do not cover the whole file (its bytes came some other way) are no
    // use: one MD5 pass over the file then.
    if (m_digests->handedBytes() != downloadSize) {
        m_digests->stop();
        return md5OfFile(verified);
    }
    const qint64 transferMs = m_transferTime.elapsed();
    const qint64 starvedMs = m_digests->starvedMs();
    QElapsedTimer step;
    step.start();
    // Read back while the worker finishes its queue on the other core. The keyed digest
    // is fast, and its seed is known to this run alone: a file that matches it holds
    // the very bytes that were written, so their MD5 is the file's.
    const QByteArray onDisk = keyedDigestOfFile(verified, m_digests->seed());
    const qint64 readBackMs = step.restart();
    const DigestWorker::Digests written = m_digests->finish();
    qDebug().noquote() << QStringLiteral("Transfer %1 ms, read back %2 ms, then waited %3 ms for the digests "
                                         "(at most %4 KiB queued, %5 KiB held back from the network; "
                                         "the digests waited %6 ms for bytes)")
                              .arg(transferMs)
                              .arg(readBackMs)
                              .arg(step.elapsed())
                              .arg(m_digests->highestQueuedBytes() / 1024)
                              .arg(netClient->mostHeldBytes() / 1024)
                              .arg(starvedMs);
    if (!written.complete() || onDisk.isNull() || onDisk != written.keyed) {
        qDebug().noquote() << QStringLiteral("The file on disk is not what was written");
        return QString();
    }
    return written.md5;
}
