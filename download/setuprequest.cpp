#include "download/setuprequest.h"

#include "app/productnames.h"

#include <QCoreApplication>

HttpRequestHeader setupRequestHeader(const QUrl &downloadUrl)
{
    HttpRequestHeader header;
    // Encoded, so that a space or a line break in a configured path cannot split the
    // request line; the query and fragment are not sent.
    header.setRequest(QStringLiteral("GET"), downloadUrl.path(QUrl::FullyEncoded), 1, 1);
    QString host = downloadUrl.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 literal
    header.setValue(QStringLiteral("Host"), host);
    header.setValue(QStringLiteral("Accept"),
                    QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/x-shockwave-flash, application/vnd.ms-excel, "
                                   "application/vnd.ms-powerpoint, application/msword, */*"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("en-us"));
    // The body is stored exactly as received and nothing decodes it.
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    header.setValue(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
    return header;
}

QString rangeValue(qint64 offset)
{
    return QLatin1String("bytes=") + QString::number(offset) + QLatin1Char('-');
}

ResponseHandling handleResponse(int status, bool setupRequest, bool firstSetupRequest, bool fileHasContent)
{
    ResponseHandling handling;
    if (!setupRequest) {
        // The checksum file is judged by its content once it has arrived.
        handling.rangeLines = status == 206;
        return handling;
    }
    // Any other answer would put an error page or a redirect into the setup program.
    if (status != 200 && status != 206) {
        handling.refuse = true;
        return handling;
    }
    handling.rangeLines = status == 206 && !firstSetupRequest;
    // A 200 carries the whole program: after the partial one it would double it.
    handling.startOver = status == 200 && fileHasContent;
    return handling;
}

QString setupFileNotWritableText()
{
    return QCoreApplication::translate("OrbMini",
                                       "Unable to download the latest %1.  Please close all other programs, log off "
                                       "any other users from the computer, and run the installer again.")
        .arg(applicationName());
}

QString refusedStatusText()
{
    return QCoreApplication::translate("OrbMini",
                                       "Download failed.  Server may be busy.  Please try again in a few minutes.");
}

QString notEnoughSpaceText()
{
    return QCoreApplication::translate("OrbMini",
                                       "Unable to complete installation.\nThere is not enough available disk space to "
                                       "download and run the installer.  Please free up additional disk space and try "
                                       "again.");
}
