#pragma once

#include "download/downloadsettings.h"
#include "files.h"
#include "sessiontestaccess.h"
#include "testservices.h"
#include "ui/orbmini.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A window built on test services, with a Program Files folder whose name holds a
// space (as the real one does). Given a download URL, its checksum file is the URL
// with ".md5" added; given dialogs, they take the recorded ones' place.
struct WindowRun {
    QTemporaryDir programFiles{QDir::tempPath() + QStringLiteral("/Program Files XXXXXX")};
    TestServices test;
    std::unique_ptr<OrbMini> window;
    HttpClient *client = nullptr; // the session's own
    bool settled = false; // the client finished its start-up work

    WindowRun() : WindowRun(QString()) {}

    explicit WindowRun(const QString &downloadUrl, const Dialogs *dialogs = nullptr)
    {
        test.platform.programFiles = programFiles.path();
        Services services = test.services();
        if (dialogs)
            services.dialogs = dialogs;
        DownloadSettings settings;
        settings.downloadUrl = QUrl(downloadUrl.isEmpty() ? defaultSetupUrl() : downloadUrl);
        settings.md5Url = QUrl(downloadUrl.isEmpty() ? defaultChecksumUrl() : downloadUrl + QLatin1String(".md5"));
        window = std::make_unique<OrbMini>(settings, nullptr, Qt::WindowFlags(), services);
        client = DownloadSessionTestAccess::client(window->session());
        // The user clicks Next long after the client has finished its start-up work.
        settled = QTest::qWaitFor([this] { return idle(); }, 5000);
    }

    DownloadSession &session() const { return window->session(); }
    QString setupPath() const { return session().folder().setupFilePath(); }
    bool putSetupFile(const QByteArray &content) const { return writeWholeFile(setupPath(), content); }
    QByteArray setupFileContent() const { return readWholeFile(setupPath()); }

    // Finished: the client has reported done and holds nothing more.
    bool idle() const { return client->currentId() == 0 && !client->hasPendingRequests(); }
};
