#pragma once

#include "download/httpclient.h"
#include "testservices.h"
#include "ui/orbmini.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The window with recorded services, its download folder in a temporary Program
// Files folder and its download URL written to custom.cfg in the current folder
// (which the test makes a temporary one).
struct RequestRun {
    TestServices services;
    QTemporaryDir programFiles;
    std::unique_ptr<OrbMini> window;
    HttpClient *client = nullptr;

    explicit RequestRun(const QString &downloadUrl)
    {
        services.platform.programFiles = programFiles.path();
        {
            QSettings config(QStringLiteral("custom.cfg"), QSettings::IniFormat);
            config.setValue(QStringLiteral("DownloadUrl"), downloadUrl);
            config.setValue(QStringLiteral("DownloadUrlMd5"), downloadUrl + QLatin1String(".md5"));
            config.setValue(QStringLiteral("Debug"), 1);
        }
        window = std::make_unique<OrbMini>(nullptr, Qt::WindowFlags(), services.services());
        client = window->findChild<HttpClient *>();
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
};
