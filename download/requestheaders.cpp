/*
 * Builds the GET headers for the checksum file and the setup program, plus the value of a Range
 * line. Both requests share the request line and the accept lines, and differ in how Host is
 * written and in the setup request's Connection line.
 */
#include "download/requestheaders.h"

namespace {

HttpRequestHeader getRequest(const QUrl &url)
{
    HttpRequestHeader header;
    // The path stays percent-encoded: a space goes out as %20 and cannot split the request line.
    header.setRequest(QStringLiteral("GET"), url.path(QUrl::FullyEncoded), 1, 1);
    return header;
}

// Without the brackets the address's own colons would run into the port: ::1 becomes [::1], and
// [::1]:80 once the port is added.
QString hostName(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 literal keeps its brackets.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

void addAcceptLines(HttpRequestHeader &header)
{
    header.setValue(QStringLiteral("Accept"),
                    QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/x-shockwave-flash, application/vnd.ms-excel, "
                                   "application/vnd.ms-powerpoint, application/msword, */*"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("en-us"));
    // Asks for the body unencoded, since handleResponse refuses a setup program that arrives in
    // any other encoding.
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
}

} // namespace

HttpRequestHeader checksumRequestHeader(const QUrl &md5Url)
{
    HttpRequestHeader header = getRequest(md5Url);
    addAcceptLines(header);
    // QUrl::port() gives -1 when the address names no port, which selects 80.
    const int port = md5Url.port() > 0 ? md5Url.port() : 80;
    header.setValue(QStringLiteral("Host"), QStringLiteral("%1:%2").arg(hostName(md5Url), QString::number(port)));
    return header;
}

HttpRequestHeader setupRequestHeader(const QUrl &downloadUrl)
{
    HttpRequestHeader header = getRequest(downloadUrl);
    header.setValue(QStringLiteral("Host"), hostName(downloadUrl));
    addAcceptLines(header);
    header.setValue(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
    return header;
}

QString rangeValue(qint64 offset)
{
    // The end is left open, so 1000 gives "bytes=1000-": everything from that offset on.
    return QLatin1String("bytes=") + QString::number(offset) + QLatin1Char('-');
}
