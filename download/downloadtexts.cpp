#include "download/downloadtexts.h"

#include "system/producttexts.h"

QString setupFileNotWritableText()
{
    return windowText("Unable to download the latest %1.  Please close all other programs, log off "
                      "any other users from the computer, and run the installer again.")
        .arg(applicationName());
}

QString refusedStatusText()
{
    return windowText("Download failed.  Server may be busy.  Please try again in a few minutes.");
}

QString redirectedText(int status, const QString &reasonPhrase)
{
    const QString answer = reasonPhrase.trimmed().isEmpty()
        ? QString::number(status)
        : QString::number(status) + QLatin1Char(' ') + reasonPhrase.trimmed();
    return windowText("Download failed.  The server answered \"%1\" instead of sending the file.  "
                      "Please try again in a few minutes.")
        .arg(answer);
}

QString notEnoughSpaceText()
{
    return windowText("Unable to complete installation.\nThere is not enough available disk space to "
                      "download and run the installer.  Please free up additional disk space and try again.");
}

QString serverBusyText()
{
    return windowText("Download server is busy.  Please try again in a few minutes.");
}

QString downloadIncompleteText()
{
    return windowText("Download not completed due to possible network disconnection.  "
                      "You can continue the download once the network is restored.");
}

QString downloadCorruptText()
{
    return windowText("Download failed due to possible network corruption.  "
                      "Restart the installer to continue the download once the problem is resolved.");
}

QString connectionFailedText()
{
    return windowText("Unable to download the %1.\nCheck your Internet connection and try again.")
        .arg(applicationForDeviceName());
}

std::optional<QString> requestFailureText(HttpClient::Error code, const QString &clientText)
{
    switch (code) {
    case HttpClient::Aborted:
        return std::nullopt;
    case HttpClient::HostNotFound:
    case HttpClient::ConnectionRefused:
        return connectionFailedText();
    default:
        return clientText;
    }
}
