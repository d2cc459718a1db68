/*
 * Pins down the exact text of two request headers built from a URL, with no network involved. Each
 * _data function fills a table of URLs and expected text, and the function it is named after takes
 * one row at a time, builds the header and compares the whole string, so line order, spacing and
 * the closing blank line count too. The two layouts differ: the checksum request puts Host last,
 * while the setup request puts it right after the request line and ends with Connection.
 */
#include "net/requestheaders.h"

#include <QTest>

class RequestHeadersTest : public QObject
{
    Q_OBJECT

private slots:
    void checksumRequestLinesInOrder_data();
    void checksumRequestLinesInOrder();
    void setupRequestLinesInOrder_data();
    void setupRequestLinesInOrder();
};

void RequestHeadersTest::checksumRequestLinesInOrder_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("requestLine");
    QTest::addColumn<QString>("host");

    // The port is named exactly when it is not the scheme's default.
    QTest::newRow("no port")
        << "http://downloads.example.test/vantoriconnect/PC/QuibWorldLatest.exe.md5"
        << "GET /vantoriconnect/PC/QuibWorldLatest.exe.md5 HTTP/1.1" << "downloads.example.test";
    QTest::newRow("explicit port") << "http://127.0.0.1:8080/a/b.md5" << "GET /a/b.md5 HTTP/1.1"
                                   << "127.0.0.1:8080";
    QTest::newRow("http's default port named") << "http://h.test:80/a.md5" << "GET /a.md5 HTTP/1.1" << "h.test";
    QTest::newRow("https without port") << "https://h.test/a.md5" << "GET /a.md5 HTTP/1.1" << "h.test";
    QTest::newRow("https's default port named") << "https://h.test:443/a.md5" << "GET /a.md5 HTTP/1.1"
                                                 << "h.test";
    // The scheme decides, not the number alone: port 80 is dropped for http above but stays here,
    // where the default is 443.
    QTest::newRow("https on http's port") << "https://h.test:80/a.md5" << "GET /a.md5 HTTP/1.1" << "h.test:80";
    QTest::newRow("http on https's port") << "http://h.test:443/a.md5" << "GET /a.md5 HTTP/1.1"
                                          << "h.test:443";
    QTest::newRow("query and fragment are not sent") << "http://h.test/a.md5?x=1#part"
                                                     << "GET /a.md5 HTTP/1.1" << "h.test";
    QTest::newRow("space stays encoded") << "http://h.test/my%20files/a.md5"
                                         << "GET /my%20files/a.md5 HTTP/1.1" << "h.test";
    // Decoded, %0D%0A would end the request line early and the rest would be read as a header of
    // its own, "X-Extra: 1". Kept as escapes, it remains part of the path.
    QTest::newRow("line break cannot add a header line") << "http://h.test/a%0D%0AX-Extra:%201"
                                                         << "GET /a%0D%0AX-Extra:%201 HTTP/1.1" << "h.test";
    // Without the brackets the port's colon could not be told from those inside the address.
    QTest::newRow("IPv6 literal keeps its brackets") << "http://[::1]:8080/a.md5" << "GET /a.md5 HTTP/1.1"
                                                     << "[::1]:8080";
}

void RequestHeadersTest::checksumRequestLinesInOrder()
{
    QFETCH(QString, url);
    QFETCH(QString, requestLine);
    QFETCH(QString, host);

    // The row supplies just the request line and the host; the lines between are the same for
    // every URL. The double line break after Host ends the header, so a line added later has to go
    // before it.
    const QString expected = requestLine + QStringLiteral("\r\n")
        + QStringLiteral("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                         "application/x-shockwave-flash, application/vnd.ms-excel, "
                         "application/vnd.ms-powerpoint, application/msword, */*\r\n")
        + QStringLiteral("Accept-Language: en-us\r\n")
        // Nothing decodes a compressed body, so none is asked for.
        + QStringLiteral("Accept-Encoding: identity\r\n")
        + QStringLiteral("Host: ") + host + QStringLiteral("\r\n\r\n");
    QCOMPARE(checksumRequestHeader(QUrl(url)).toString(), expected);
}

void RequestHeadersTest::setupRequestLinesInOrder_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // The tail shared by all rows, from Accept to the blank line that ends the header. Host is not
    // in it, because it depends on the URL and comes earlier, so each row spells out its own first
    // two lines.
    const QString accept = QStringLiteral(
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Accept-Language: en-us\r\nAccept-Encoding: identity\r\nConnection: Keep-Alive\r\n\r\n");
    QTest::newRow("port named, query and fragment stay out")
        << "http://downloads.example.test:8080/vantoriconnect/PC/QuibWorldLatest.exe?v=2#top"
        << "GET /vantoriconnect/PC/QuibWorldLatest.exe HTTP/1.1\r\nHost: downloads.example.test:8080\r\n"
            + accept;
    QTest::newRow("encoded path keeps its escapes")
        << "http://h.example.test/dir/Quib%3CWorld%20Latest.exe"
        << "GET /dir/Quib%3CWorld%20Latest.exe HTTP/1.1\r\nHost: h.example.test\r\n" + accept;
    QTest::newRow("IPv6 literal") << "http://[::1]:8080/a.exe"
                                  << "GET /a.exe HTTP/1.1\r\nHost: [::1]:8080\r\n" + accept;
    QTest::newRow("https's default port") << "https://h.example.test:443/a.exe"
                                          << "GET /a.exe HTTP/1.1\r\nHost: h.example.test\r\n" + accept;
    // Together with the row above this shows both sides of the port rule for https: 443 disappears
    // from Host, 8443 stays.
    QTest::newRow("https on another port") << "https://h.example.test:8443/a.exe"
                                           << "GET /a.exe HTTP/1.1\r\nHost: h.example.test:8443\r\n" + accept;
}

void RequestHeadersTest::setupRequestLinesInOrder()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(setupRequestHeader(QUrl(url)).toString(), expected);
}

// Building and comparing strings needs no window system, so a core application is enough and the
// test can run without a display.
QTEST_GUILESS_MAIN(RequestHeadersTest)
#include "tst_requestheaders.moc"
