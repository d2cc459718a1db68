#pragma once

#include "download/downloadsession.h"
#include "fakeplatform.h"
#include "files.h"
#include "sessiontestaccess.h"
#include "system/refusal.h"

#include <QDir>
#include <QList>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Retry waits of seconds pass in tens of milliseconds, and so does the window that
// bounds them; the spread is none. The requests themselves still take real time, so the
// checksum file's 15 s would be too tight: its tries alone decide, unless a test says so.
inline RetryTiming compressedTiming()
{
    RetryTiming timing;
    timing.policy = RetryPolicy([] { return 0.5; });
    timing.timeScale = 0.01;
    timing.checksumWithin = std::chrono::minutes(10);
    return timing;
}

// A download session without a window, on a fake platform whose Program Files folder
// has a space in its name (as the real one does). What the session reports is recorded.
struct SessionRun {
    QTemporaryDir programFiles{QDir::tempPath() + QStringLiteral("/Program Files XXXXXX")};
    FakePlatform platform;
    std::unique_ptr<DownloadSession> session;
    HttpClient *client = nullptr; // the session's own
    QList<Refusal> refusals;
    QList<int> progress;      // every value for the progress bar
    QList<int> startBytes;    // every start the page was told of
    int transfersStarted = 0; // setup-program requests queued
    int handOffs = 0;         // times the verified program was ready to start
    QList<int> retryWaits;    // seconds of each wait before a retry of the setup program
    int retriesStarted = 0;
    bool settled = false;     // the client finished its start-up work

    // The checksum file is the download URL's with ".md5" appended unless named.
    explicit SessionRun(const QString &downloadUrl = QStringLiteral("http://127.0.0.1:9/setup.exe"),
                        const QString &md5Url = QString())
    {
        platform.programFiles = programFiles.path();
        session = std::make_unique<DownloadSession>(
            platform, QUrl(downloadUrl), QUrl(md5Url.isNull() ? downloadUrl + QLatin1String(".md5") : md5Url));
        DownloadSession *s = session.get();
        client = DownloadSessionTestAccess::client(*s);
        QObject::connect(s, &DownloadSession::refused, s, [this](const Refusal &refusal) { refusals.append(refusal); });
        QObject::connect(s, &DownloadSession::progressChanged, s, [this](int bytes) { progress.append(bytes); });
        QObject::connect(s, &DownloadSession::startBytesChanged, s, [this](int bytes) { startBytes.append(bytes); });
        QObject::connect(s, &DownloadSession::transferStarted, s, [this] { ++transfersStarted; });
        QObject::connect(s, &DownloadSession::readyToHandOff, s, [this] { ++handOffs; });
        QObject::connect(s, &DownloadSession::retryWaiting, s, [this](int seconds) { retryWaits.append(seconds); });
        QObject::connect(s, &DownloadSession::retryStarted, s, [this] { ++retriesStarted; });
        settled = QTest::qWaitFor([this] { return idle(); }, 5000);
    }

    // The client's reports, delivered by hand.
    void requestFinished(int requestId, bool error) { session->downloadFinished(requestId, error); }
    void done(bool error) { session->allDone(error); }

    QString setupPath() const { return session->folder().setupFilePath(); }
    bool putSetupFile(const QByteArray &content) const { return writeWholeFile(setupPath(), content); }
    QByteArray setupFileContent() const { return readWholeFile(setupPath()); }
    // Finished: the client has reported done and holds nothing more.
    bool idle() const { return client->currentId() == 0 && !client->hasPendingRequests(); }
};
