#pragma once

#include "download/checksum.h"
#include "download/downloadfolder.h"
#include "download/httpheader.h"
#include "download/responsehandling.h"
#include "system/refusal.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class DigestWorker;
class HttpClient;
class Platform;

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
    // Pause aborts the transfer (the file is released and kept); Resume continues it
    // with a range request from the file's size.
    void pause();
    void resume();
    // After a stall: the transfer is aborted and the file released, keeping its bytes.
    void abandon();
    // Queues the setup-program request, fresh or continued from the file's size; opens
    // the setup file first when it is not open yet.
    void startDownload(bool resume);
    // Starts the verified setup program; false (after refused()) when it could not start.
    bool launchSetup();
    // The process is about to end: the digests stop, so that no thread of ours runs
    // while it does. The transfer and the files are left as they are.
    void endRun();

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
    void transferStopped();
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
    void failRequest();
    // Opens (continued) or empties (fresh) the setup file; refuses with code 3 when it
    // cannot be used.
    bool openSetupFile(bool resume);
    // The folder-error box, or the box for another installer at work, and exit code 3.
    void refuseDownloadFolder(const DownloadFolder::Problem &problem);
    void checksumArrived();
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
    // Since the setup-program request started, for the diagnostics.
    QElapsedTimer m_transferTime;
};
