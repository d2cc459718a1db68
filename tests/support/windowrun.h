#pragma once

#include "download/httpclient.h"
#include "files.h"
#include "testservices.h"
#include "ui/orbmini.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A window built on test services, with a Program Files folder whose name holds a
// space (as the real one does). Given a download URL, it is written to custom.cfg
// in the current folder (which the test makes a temporary one) before the window
// reads it.
struct WindowRun {
    QTemporaryDir programFiles{QDir::tempPath() + QStringLiteral("/Program Files XXXXXX")};
    TestServices test;
    std::unique_ptr<OrbMini> window;
    HttpClient *client = nullptr;
    bool settled = false; // the client finished its start-up work

    WindowRun() : WindowRun(QString()) {}

    explicit WindowRun(const QString &downloadUrl)
    {
        test.platform.programFiles = programFiles.path();
        if (!downloadUrl.isEmpty()) {
            QSettings config(QStringLiteral("custom.cfg"), QSettings::IniFormat);
            config.setValue(QStringLiteral("DownloadUrl"), downloadUrl);
            config.setValue(QStringLiteral("DownloadUrlMd5"), downloadUrl + QLatin1String(".md5"));
            config.setValue(QStringLiteral("Debug"), 1);
        }
        window = std::make_unique<OrbMini>(nullptr, Qt::WindowFlags(), test.services());
        client = window->session().client();
        // The user clicks Next long after the client has finished its start-up work.
        settled = QTest::qWaitFor([this] { return idle(); }, 5000);
    }

    // The client's reports, delivered by hand.
    bool requestFinished(int requestId, bool error)
    {
        return QMetaObject::invokeMethod(window.get(), "downloadFinished", Q_ARG(int, requestId),
                                         Q_ARG(bool, error));
    }

    bool done(bool error)
    {
        return QMetaObject::invokeMethod(window.get(), "allDone", Q_ARG(bool, error));
    }

    QString setupPath() const { return window->session().setupFilePath(); }

    bool putSetupFile(const QByteArray &content) const { return writeWholeFile(setupPath(), content); }
    QByteArray setupFileContent() const { return readWholeFile(setupPath()); }

    // Finished: the client has reported done and holds nothing more.
    bool idle() const { return client->currentId() == 0 && !client->hasPendingRequests(); }
};
