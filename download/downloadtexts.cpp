/*
 * Builds the wording of the boxes that end a download. The functions pass a fixed text through
 * windowText() first and fill in names, paths or answers afterwards, so the lookup sees constant
 * text with its markers still in place. requestFailureText() picks by error code between the
 * connection text, the client's own words and no text; nothing here keeps state between calls.
 */
#include "download/downloadtexts.h"

#include "system/producttexts.h"

#include <QDir>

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
    // The reason phrase is optional: status 302 with " Found " gives "302 Found", while an empty
    // or blank phrase gives just "302", with no space left hanging inside the quotes.
    const QString answer = reasonPhrase.trimmed().isEmpty()
        ? QString::number(status)
        : QString::number(status) + QLatin1Char(' ') + reasonPhrase.trimmed();
    return windowText("Download failed.  The server answered \"%1\" instead of sending the file.  "
                      "Please try again in a few minutes.")
        .arg(answer);
}

QString pageInsteadOfProgramText()
{
    return windowText("Download failed.  The network answered with a page instead of the %1 setup program "
                      "(for example a sign-in page).  Please try again once your Internet connection works.")
        .arg(applicationName());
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

QString downloadFolderErrorText(const QString &path, const PathCheck &check, bool isFolder)
{
    // The reason from the check stands unless one of the two outcomes below replaces it. A link is
    // worded the same for a file and a folder; only the wrong kind depends on isFolder.
    QString reason = check.reason;
    if (check.outcome == PathCheck::Link)
        reason = windowText("A link stands in its place, and the installer does not write through links.");
    else if (check.outcome == PathCheck::WrongKind)
        reason = isFolder ? windowText("It is not a folder.") : windowText("Something other than a file stands in its place.");
    // One arg() call fills all three markers, because it does not search inserted text for more of
    // them: a folder named "100%3" keeps its name. With chained calls the reason would land inside
    // the path as well.
    return windowText("Unable to download the %1: its download folder cannot be used.\n\n%2\n%3\n\n"
                      "Please check the folder and run the installer again.")
        .arg(applicationName(), QDir::toNativeSeparators(path), reason);
}

QString proxySignInRefusedText(const QString &proxy)
{
    return windowText("Unable to download the %1: the proxy server %2 requires a user name and password.  "
                      "Please check your user name and password, or ask your network administrator.")
        .arg(applicationForDeviceName(), proxy);
}

QString downloadInProgressText()
{
    return windowText("Another download of the %1 setup program is in progress on this computer.  "
                      "Please wait until it has finished, then run the installer again.")
        .arg(applicationName());
}

std::optional<QString> requestFailureText(HttpClient::Error code, const QString &clientText)
{
    switch (code) {
    case HttpClient::Aborted:
        // No value is not the same as an empty text: the default case can return an empty string,
        // so callers must test the optional itself.
        return std::nullopt;
    case HttpClient::HostNotFound:
    case HttpClient::ConnectionRefused:
    case HttpClient::TimedOut:
        // These three failures share the advice to check the connection, and clientText is dropped
        // for them.
        return connectionFailedText();
    // Any other code, including one added to the enum later, passes the client's wording on
    // unchanged.
    default:
        return clientText;
    }
}

QString setupNotSignedText()
{
    return windowText("The downloaded %1 setup program is not signed by its publisher and was not started.  "
                      "Please run the installer again later, or on another network.")
        .arg(applicationName());
}
