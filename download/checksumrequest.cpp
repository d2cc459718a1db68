#include "download/checksumrequest.h"

HttpRequestHeader checksumRequestHeader(const QUrl &md5Url)
{
    HttpRequestHeader header;
    // Encoded, so that a space or a line break in a configured path cannot split the
    // request line; the query and fragment are not sent.
    header.setRequest(QStringLiteral("GET"), md5Url.path(QUrl::FullyEncoded), 1, 1);
    header.setValue(QStringLiteral("Accept"),
                    QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/x-shockwave-flash, application/vnd.ms-excel, "
                                   "application/vnd.ms-powerpoint, application/msword, */*"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("en-us"));
    // The body is stored exactly as received and nothing decodes it, so a compressed
    // answer would be an unreadable checksum file.
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));

    QString host = md5Url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 literal
    const int port = md5Url.port() > 0 ? md5Url.port() : 80;
    header.setValue(QStringLiteral("Host"), QStringLiteral("%1:%2").arg(host, QString::number(port)));
    return header;
}
