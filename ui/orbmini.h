#pragma once

#include "app/services.h"
#include "download/httpheader.h"
#include "system/regularfile.h"
#include "ui/miniprogress.h"
#include "ui/miniwelcome.h"
#include "ui_orbmini.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <memory>

class HttpClient;
class QCloseEvent;
class QKeyEvent;
class QMessageBox;
class QSettings;
enum class Refusal;

// The installer's only window and the owner of all run state. Its slots stay thin:
// decisions live in plain functions beside the code that calls them.
class OrbMini : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrbMini)

public:
    explicit OrbMini(QWidget *parent = nullptr, Qt::WindowFlags flags = {},
                     const Services &services = Services::production());
    ~OrbMini() override;

    // Aborts the client's current and queued requests.
    void abortDownload();

    // The download folder and its files, computed anew on every call; each call
    // creates the folder when it is missing.
    QString installFolder() const;
    QString setupFilePath() const;
    QString md5FilePath() const;
    QString tmpFilePath() const;

    // Queues the setup-program request, fresh or continued from the file's size; opens
    // the setup file first when it is not open yet.
    void startDownload(bool resume);
    // True when the download folder's volume has more free bytes than required.
    bool hasFreeSpace(int required) const;
    // Starts the verified setup program. A start that fails ends the run, so true is
    // the only answer seen outside a test's replacement of the end of the process.
    bool launchSetup();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void downloadHeader(const HttpResponseHeader &responseHeader);
    void downloadProgress(int bytesRead, int totalBytes);
    void downloadFinished(int requestId, bool error);
    void allDone(bool error);
    void on_nextButton_clicked();
    void on_cancelButton_clicked();
    void dismissMsgBox();

private:
    friend class MiniProgress; // the stall watch releases setupFile
    friend class OrbMiniTestAccess; // tests place the run state earlier steps leave

    // Ends the run with a code; returns only under a test's replacement.
    void endRun(ExitCode code) const;
    // The refused-status box for a response header that must not reach the file.
    void refuseResponse(const HttpResponseHeader &responseHeader, Refusal refusal);

    // The cases of downloadFinished.
    void failRequest();
    void refuseBusyServer();
    void checksumArrived();
    void verifySetupProgram();
    void releaseSetupFile();
    void removeChecksumFile();
    // Opens (continued) or empties (fresh) the setup file; ends the run with code 3 when
    // it cannot be used.
    bool openSetupFile(bool resume);

    // Makes the download folder, takes its lock and checks that no link or other
    // non-regular file stands in the place of its files. False when the run ends.
    bool prepareDownloadFolder();
    // The folder-error box and exit code 3.
    void refuseDownloadFolder(const QString &path, const PathCheck &check, bool isFolder);

    Ui::OrbMiniClass ui;
    QMessageBox *msgBox = nullptr;
    MiniProgress progressPage;
    MiniWelcome welcomePage;
    HttpClient *netClient = nullptr;
    QDateTime lastModified;
    qint64 downloadSize = 60000000;
    int lastRequestId = 0;
    QString expectedMd5;
    QUrl downloadUrl;
    QUrl md5Url;
    RegularFile *setupFile = nullptr;
    RegularFile *tmpFile = nullptr;
    QSettings *md5Settings = nullptr;
    bool progressShown = false;
    bool downloadComplete = false;
    qint64 resumeOffset = 0;
    // Where the running setup-program request asked the server to start ("Range:
    // bytes=N-"); -1 when it asked for the whole program.
    qint64 m_rangeFrom = -1;

    Services m_services;
    // Ids the client gave our requests. Requests are told apart by these, not by
    // their position, so a URL with a user name (one more operation) works too.
    int m_md5RequestId = 0;
    int m_setupRequestId = 0;
    // The setup program as it was verified, held open until the hand-off: what is
    // started must still be this file (and on Windows nobody may write it meanwhile).
    std::unique_ptr<RegularFile> m_verifiedSetup;
    // Held open and locked for the whole run: a second installer finds it taken.
    std::unique_ptr<RegularFile> m_downloadLock;
    // The button that closed the cancel confirmation, kept from the moment it closed
    // until dismissMsgBox acts on it.
    int m_cancelAnswer = 0;

    // A refusal while a request runs: aborts the client and stops the page's timers
    // before the box, so that no download event arrives while it is shown.
    void stopDownloadAndEndRun(const QString &text, ExitCode code);
    // A refusal while no transfer runs: the page's timers stop before the box.
    void refuseAndEndRun(const QString &text, ExitCode code);
};
