#pragma once

#include <QString>
#include <QUrl>

// What custom.cfg beside the program says about where to download from.
struct DownloadSettings {
    QUrl downloadUrl;
    QUrl md5Url;
    // Only a file whose Debug is exactly 1 keeps diagnostic messages.
    bool silenceDiagnostics = false;
};

QString defaultSetupUrl();
QString defaultChecksumUrl();

// Reads the settings file; a missing file gives the defaults and keeps diagnostics.
DownloadSettings readDownloadSettings(const QString &fileName = QStringLiteral("custom.cfg"));
