/*
 * Builds the GET headers for the two requests, and the value of a Range line. Both builders start
 * from getRequest and share hostLine and addAcceptLines; since setValue appends a new key at the
 * end, the order of the calls is the order in which the lines are sent.
 */
#include "net/requestheaders.h"

namespace {

HttpRequestHeader getRequest(const QUrl &url)
{
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), url.path(QUrl::FullyEncoded), 1, 1);
    return header;
}

// The Host line: the port is named exactly when it is not the scheme's default, as
// HTTP/1.1 asks.
QString hostLine(const QUrl &url)
{
    // The encoded form gives an international host name in ASCII, as a header line needs.
    QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 literal keeps its brackets.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int port = url.port(defaultPort);
    // An https URL gives the bare host both with no port and with 443, because port() falls back
    // to the default; an http URL with port 443 gives "host:443".
    return port == defaultPort ? host : host + QLatin1Char(':') + QString::number(port);
}

void addAcceptLines(HttpRequestHeader &header)
{
    header.setValue(QStringLiteral("Accept"),
                    QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/x-shockwave-flash, application/vnd.ms-excel, "
                                   "application/vnd.ms-powerpoint, application/msword, */*"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("en-us"));
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
}

} // namespace

HttpRequestHeader checksumRequestHeader(const QUrl &md5Url)
{
    HttpRequestHeader header = getRequest(md5Url);
    addAcceptLines(header);
    header.setValue(QStringLiteral("Host"), hostLine(md5Url));
    return header;
}

HttpRequestHeader setupRequestHeader(const QUrl &downloadUrl)
{
    HttpRequestHeader header = getRequest(downloadUrl);
    header.setValue(QStringLiteral("Host"), hostLine(downloadUrl));
    addAcceptLines(header);
    header.setValue(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
    return header;
}

QString rangeValue(qint64 offset)
{
    // The range has no end: an offset of 1000 gives "bytes=1000-", which asks for everything after
    // the first 1000 bytes.
    return QLatin1String("bytes=") + QString::number(offset) + QLatin1Char('-');
}
