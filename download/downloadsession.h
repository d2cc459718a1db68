#pragma once

#include "download/checksum.h"
#include "download/httpheader.h"
#include "download/responsehandling.h"
#include "system/refusal.h"
#include "system/regularfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class HttpClient;
class Platform;
class QSettings;

// One run's download, without widgets: the checksum file, the decision between a
// complete, continued or fresh setup program, the transfer straight into its final
// file, the verification and the start of the verified program. It reports by
// signals; whatever ends the run is one refused() the owner shows and acts on.
class DownloadSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadSession)

public:
    DownloadSession(const Platform &platform, const QUrl &downloadUrl, const QUrl &md5Url,
                    QObject *parent = nullptr);
    ~DownloadSession() override;

    // The client whose four signals the owner routes to the slots below.
    HttpClient *client() const { return netClient; }

    // The download folder and its files, computed anew on every call; each call
    // creates the folder when it is missing.
    QString installFolder() const;
    QString setupFilePath() const;
    QString md5FilePath() const;
    QString tmpFilePath() const;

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
    // Aborts the client's current and queued requests.
    void abort();
    // After a stall: the transfer is aborted and the file released, keeping its bytes.
    void abandon();
    // Queues the setup-program request, fresh or continued from the file's size; opens
    // the setup file first when it is not open yet.
    void startDownload(bool resume);
    // Starts the verified setup program; false (after refused()) when it could not start.
    bool launchSetup();

    bool isComplete() const { return downloadComplete; }

public slots:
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
    // The folder-error box and exit code 3.
    void refuseDownloadFolder(const QString &path, const PathCheck &check, bool isFolder);
    void checksumArrived();
    // The record an earlier run left, opened for rewriting; none on a first run.
    // *usable is false (after refused()) when something else stands in its place.
    std::optional<ChecksumInfo> openChecksumRecord(bool *usable);
    void verifySetupProgram();
    void releaseSetupFile();
    void removeChecksumFile();

    const Platform &m_platform;
    HttpClient *netClient = nullptr;
    QUrl downloadUrl;
    QUrl md5Url;
    QDateTime lastModified;
    qint64 downloadSize = 60000000;
    int lastRequestId = 0;
    QString expectedMd5;
    RegularFile *setupFile = nullptr;
    RegularFile *tmpFile = nullptr;
    QSettings *md5Settings = nullptr;
    bool progressShown = false;
    bool downloadComplete = false;
    qint64 resumeOffset = 0;
    // Where the running setup-program request asked the server to start ("Range:
    // bytes=N-"); -1 when it asked for the whole program.
    qint64 m_rangeFrom = -1;

    // Ids the client gave our requests. Requests are told apart by these, not by
    // their position, so a URL with a user name (one more operation) works too.
    int m_md5RequestId = 0;
    int m_setupRequestId = 0;
    // The setup program as it was verified, held open until the hand-off: what is
    // started must still be this file (and on Windows nobody may write it meanwhile).
    std::unique_ptr<RegularFile> m_verifiedSetup;
    // Held open and locked for the whole run: a second installer finds it taken.
    std::unique_ptr<RegularFile> m_downloadLock;
};
