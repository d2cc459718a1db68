/*
 * Works out the two download addresses and whether diagnostics are silenced, from an ini file or
 * from defaults built around one host name. Each address falls back on its own, so a file may
 * override just one.
 */
#include "download/downloadsettings.h"

#include "system/producttexts.h"

#include <QFile>
#include <QSettings>

#ifndef MINI_DOWNLOAD_HOST
// Adjacent literals join at compile time, so a build that defines this host itself must give a
// quoted string.
#define MINI_DOWNLOAD_HOST "downloads.vantori.invalid"
#endif

QString defaultSetupUrl()
{
    return windowText("http://" MINI_DOWNLOAD_HOST "/vantoriconnect/PC/QuibWorldLatest.exe");
}

QString defaultChecksumUrl()
{
    return windowText("http://" MINI_DOWNLOAD_HOST "/vantoriconnect/PC/QuibWorldLatest.exe.md5");
}

DownloadSettings readDownloadSettings(const QString &fileName)
{
    DownloadSettings settings;
    if (!QFile::exists(fileName)) {
        settings.downloadUrl = QUrl(defaultSetupUrl());
        settings.md5Url = QUrl(defaultChecksumUrl());
        return settings;
    }
    const QSettings file(fileName, QSettings::IniFormat);
    const QString setupUrl = file.value(QStringLiteral("DownloadUrl")).toString();
    settings.downloadUrl = QUrl(setupUrl.isEmpty() ? defaultSetupUrl() : setupUrl);
    const QString checksumUrl = file.value(QStringLiteral("DownloadUrlMd5")).toString();
    settings.md5Url = QUrl(checksumUrl.isEmpty() ? defaultChecksumUrl() : checksumUrl);
    // A missing or non-numeric Debug reads as 0, so an existing file without it silences
    // diagnostics.
    settings.silenceDiagnostics = file.value(QStringLiteral("Debug")).toInt() != 1;
    return settings;
}
