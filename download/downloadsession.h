#pragma once

#include "download/checksum.h"
#include "download/downloadfolder.h"
#include "download/growthwatch.h"
#include "download/responsehandling.h"
#include "download/retrypolicy.h"
#include "download/stallwindow.h"
#include "net/httpheader.h"
#include "net/proxysignin.h"
#include "system/refusal.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class DigestWorker;

// A checksum file is a few lines: an answer longer than this is none.
constexpr qint64 checksumFileLimit = 64 * 1024;
class FileSink;
class HttpClient;
class Platform;

// What the retries of a run are timed by. The program keeps the defaults; tests
// compress the time, so that a wait of seconds passes in milliseconds.
struct RetryTiming {
    RetryPolicy policy;
    // Retries give up when the file has not grown for this long.
    std::chrono::milliseconds giveUpAfter = stallWindow;
    // A request that receives nothing for this long is given up and asked again: a
    // line that went silent (a router that forgot the connection, a Wi-Fi that moved).
    std::chrono::milliseconds silentLine{20000};
    // The checksum file is asked for at most three times, all within about 15 s.
    int checksumTries = 3;
    std::chrono::milliseconds checksumWithin{15000};
    // Real time per nominal time: every wait and window above is scaled by it.
    double timeScale = 1.0;
};

// One run's download, without widgets: the checksum file, the decision between a
// complete, continued or fresh setup program, the transfer straight into its final
// file, the verification and the start of the verified program. It follows its own
// HTTP client and reports by signals; whatever ends the run is one refused() the owner
// shows and acts on. Members named by the design keep their names; the others carry m_.
class DownloadSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadSession)

public:
    DownloadSession(const Platform &platform, const QUrl &downloadUrl, const QUrl &md5Url,
                    QObject *parent = nullptr);
    ~DownloadSession() override;

    // The download folder and its files.
    DownloadFolder &folder() const { return *m_folder; }

    // True when the download folder's volume has more free bytes than required.
    bool hasFreeSpace(int required) const;

    // Makes the download folder, takes its lock and checks that no link or other
    // non-regular file stands in the place of its files. False (after refused()) when
    // the run ends.
    bool prepareDownloadFolder();
    // Queues the checksum-file request; the rest of the run follows from its answer.
    // False (after refused()) when the checksum file cannot be used.
    bool start();
    // Pause aborts the transfer (the file is released and kept) or cancels a wait before
    // a retry; Resume continues it at once with a range request from the file's size.
    void pause();
    void resume();
    // Whatever ends the run: no request, wait, file or digest thread outlives it, and
    // nothing is started afterwards. The partial setup program stays on disk.
    void stopForGood();
    // Queues the setup-program request, fresh or continued from the file's size; opens
    // the setup file first when it is not open yet.
    void startDownload(bool resume);
    // Starts the verified setup program; false (after refused()) when it could not start.
    bool launchSetup();
    // The process is about to end: the digests stop, so that no thread of ours runs
    // while it does. The transfer and the files are left as they are.
    void endRun();

    void setRetryTiming(const RetryTiming &timing);
    // Who is asked when a proxy wants credentials; they serve every request of the run.
    void setProxySignIn(ProxySignIn signIn);

public slots:
    // The client's four reports.
    void downloadHeader(const HttpResponseHeader &responseHeader);
    void downloadProgress(int bytesRead, int totalBytes);
    void downloadFinished(int requestId, bool error);
    void allDone(bool error);

signals:
    // The first progress report of the run: the transfer is visible from now on.
    void transferShown();
    void rangeChanged(int minimum, int maximum);
    void startBytesChanged(int bytes);
    void progressChanged(int bytes);
    // The setup program's request is under way and may be paused.
    void transferStarted();
    // The client has stopped without a complete download: paused, aborted or failed.
    // Not when the session stops it only to ask again.
    void transferStopped();
    // A temporary failure of the setup program's request: the transfer continues by
    // itself after `seconds` (nominal). `serverBusy`: the server answered, busy.
    void retryWaiting(int seconds, bool serverBusy);
    // The wait is over and the request that continues the transfer goes out.
    void retryStarted();
    // The verified setup program waits to be started.
    void readyToHandOff();
    // The run ends: the owner shows the box and ends the process with its code.
    void refused(const Refusal &refusal);

private:
    friend class DownloadSessionTestAccess; // tests place the state earlier steps leave

    void refuse(Refusal::Box box, const QString &text, ExitCode code);
    // A refusal while a request runs: the client is aborted first, so that no download
    // event arrives while the box is shown.
    void stopAndRefuse(const QString &text, ExitCode code);
    // The refused-status box for a response header that must not reach the file.
    void refuseResponse(const HttpResponseHeader &responseHeader, ResponseRefusal refusal);
    void failRequest(int requestId);
    // Aborts the client without telling the owner that the transfer stopped: the
    // session asks again right away or after a wait.
    void abortQuietly();
    // After a temporary failure: the wait before that request's next try, or none when
    // its tries are spent (the checksum file) or the file has not grown for the whole
    // window (the setup program).
    std::optional<std::chrono::milliseconds>
    nextWait(bool checksumRequest, std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);
    // Starts that wait, once the failed request has ended.
    void waitToRetry(bool checksumRequest, std::chrono::milliseconds wait, const QString &why, bool serverBusy);
    void retryNow();
    // True, with the windows of the retries started over, when the process has not run
    // for far longer than the stall watch's interval since the last look.
    bool wokeUp();
    // The watch's own look, every interval: after a wake the transfer is asked again.
    void checkForWake();
    // Queues the checksum-file request into a freshly emptied checksum file.
    bool requestChecksumFile();
    qint64 scaled(std::chrono::milliseconds nominal) const;
    // Opens the setup file to add to it (a fresh answer empties it once accepted);
    // refuses with code 3 when it cannot be used.
    bool openSetupFile();
    // The checksum record for the program the setup file holds; refuses with code 3
    // when it cannot be written.
    bool writeRecord(const ChecksumInfo &server);
    // The folder-error box, or the box for another installer at work, and exit code 3.
    void refuseDownloadFolder(const DownloadFolder::Problem &problem);
    void checksumArrived();
    // A setup-program answer that ended without an error before the program's size:
    // retried with a range like a broken line; true when it was one.
    bool endedEarly();
    // The digests cover exactly the bytes the setup file holds as a request starts: they
    // go on when they do already (a Resume after Pause), else they start over from the
    // bytes on disk.
    void alignDigests(qint64 startBytes);
    void verifySetupProgram();
    // The MD5 of the finished setup program as held in `verified`; null when the file
    // on disk is not what was written.
    QString digestOfFinishedFile(RegularFile &verified);

    const Platform &m_platform;
    std::unique_ptr<DownloadFolder> m_folder;
    std::unique_ptr<HttpClient> netClient;
    QUrl downloadUrl;
    QUrl md5Url;
    qint64 downloadSize = 60000000;
    int lastRequestId = 0;
    QString expectedMd5;
    bool progressShown = false;
    bool downloadComplete = false;
    // Where the running setup-program request asked the server to start ("Range:
    // bytes=N-"); none when it asked for the whole program.
    std::optional<qint64> resumeOffset;

    // Ids the client gave our requests. Requests are told apart by these, not by
    // their position, so a URL with a user name (one more operation) works too.
    int m_md5RequestId = 0;
    int m_setupRequestId = 0;
    // The digests of the setup program, computed while it arrives.
    std::unique_ptr<DigestWorker> m_digests;
    // Where the two requests' bodies go: the checksum file, and the setup file with its
    // digests.
    std::unique_ptr<FileSink> m_checksumSink;
    std::unique_ptr<FileSink> m_setupSink;
    // Since the setup-program request started, for the diagnostics.
    QElapsedTimer m_transferTime;

    RetryTiming m_timing;
    QTimer m_retryTimer;
    QTimer m_wakeTimer;
    qint64 m_lastCheckMs = 0; // m_clock's time of the last look for a wake
    bool m_retryingChecksum = false; // what the running wait is for
    QElapsedTimer m_clock;
    // Tries of the checksum file so far, and when the first one went out.
    int m_checksumTries = 0;
    qint64 m_checksumStartedMs = 0;
    // Retries of the setup program since the file last grew.
    int m_setupRetries = 0;
    std::optional<GrowthWatch> m_growth; // from the first setup-program request on
    // What the checksum file's answer said, for the debug line when it is refused.
    ChecksumAnswer m_checksumAnswer;
    // A fresh start's file still holds what it held before: nothing is emptied, nor the
    // record written, until the server's answer has been accepted.
    bool m_freshPending = false;
    std::optional<ChecksumInfo> m_recordToWrite;
    bool m_quietAbort = false;
    bool m_ended = false;
};
