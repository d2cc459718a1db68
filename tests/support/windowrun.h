#pragma once

#include "download/httpclient.h"
#include "testservices.h"
#include "ui/orbmini.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A window built on test services, with a Program Files folder whose name holds a
// space (as the real one does). Built without a URL it reads custom.cfg as the test
// left it; built with one it writes that URL to custom.cfg in the current folder
// (which the test makes a temporary one).
struct WindowRun {
    QTemporaryDir programFiles{QDir::tempPath() + QStringLiteral("/Program Files XXXXXX")};
    TestServices test;
    std::unique_ptr<OrbMini> window;
    HttpClient *client = nullptr;

    WindowRun() { build(); }

    explicit WindowRun(const QString &downloadUrl)
    {
        {
            QSettings config(QStringLiteral("custom.cfg"), QSettings::IniFormat);
            config.setValue(QStringLiteral("DownloadUrl"), downloadUrl);
            config.setValue(QStringLiteral("DownloadUrlMd5"), downloadUrl + QLatin1String(".md5"));
            config.setValue(QStringLiteral("Debug"), 1);
        }
        build();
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

    QString setupPath() const { return window->setupFilePath(); }

    bool putSetupFile(const QByteArray &content) const
    {
        QFile file(setupPath());
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QByteArray setupFileContent() const
    {
        QFile file(setupPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Finished: the client has reported done and holds nothing more.
    bool idle() const { return client->currentId() == 0 && !client->hasPendingRequests(); }

private:
    void build()
    {
        test.platform.programFiles = programFiles.path();
        window = std::make_unique<OrbMini>(nullptr, Qt::WindowFlags(), test.services());
        client = window->findChild<HttpClient *>();
    }
};
