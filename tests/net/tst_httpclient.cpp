#include "net/bodysink.h"
#include "net/httpclient.h"
#include "support/httpfixture.h"
#include "support/testcertificate.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

// Takes the body in memory, or only its MD5 and size where it is too large to keep. A
// held sink has no room until it is let go; a failing one refuses the piece that would
// take it past `failAfter` bytes.
class MemorySink : public BodySink
{
public:
    bool keepBytes = true;
    bool held = false;
    qint64 failAfter = -1;
    // Keeps each piece itself, as handed over, with its offset in the body: every
    // `keepEvery`th (0: none).
    int keepEvery = 0;
    QList<QPair<qint64, QByteArray>> keptPieces;

    QByteArray bytes;
    QCryptographicHash md5{QCryptographicHash::Md5};
    qint64 total = 0;
    qint64 largestPiece = 0;
    bool refusedRoom = false;

    void letGo()
    {
        held = false;
        emit roomAvailable();
    }

    bool hasRoom(qint64) override
    {
        refusedRoom = refusedRoom || held;
        return !held;
    }
    bool write(const QByteArray &piece) override
    {
        if (failAfter >= 0 && total + piece.size() > failAfter)
            return false;
        if (keepBytes)
            bytes += piece;
        if (keepEvery > 0 && pieceCount++ % keepEvery == 0)
            keptPieces.append({total, piece});
        md5.addData(piece);
        total += piece.size();
        largestPiece = qMax(largestPiece, qint64(piece.size()));
        return true;
    }
    QString errorString() const override { return QStringLiteral("The sink is full"); }

private:
    int pieceCount = 0;
};

// Everything the client reports, in order; consecutive progress reports are one entry.
struct Recorder {
    QStringList events;
    int lastDone = -1;
    int lastTotal = -1;
    QList<qint64> targetSizeAtHeader;
    QList<HttpResponseHeader> headers;

    Recorder(HttpClient &client, const MemorySink *target = nullptr)
    {
        QObject::connect(&client, &HttpClient::requestStarted, [this](int id) {
            events << QStringLiteral("started %1").arg(id);
        });
        QObject::connect(&client, &HttpClient::responseHeaderReceived, [this, target](const HttpResponseHeader &h) {
            events << QStringLiteral("header %1").arg(h.statusCode());
            headers << h;
            targetSizeAtHeader << (target ? target->total : 0);
        });
        QObject::connect(&client, &HttpClient::dataReadProgress, [this](int done, int total) {
            if (events.isEmpty() || events.last() != QLatin1String("progress"))
                events << QStringLiteral("progress");
            lastDone = done;
            lastTotal = total;
        });
        QObject::connect(&client, &HttpClient::requestFinished, [this](int id, bool error) {
            events << QStringLiteral("finished %1 %2").arg(id).arg(error ? "error" : "ok");
        });
        QObject::connect(&client, &HttpClient::done, [this](bool error) {
            events << QStringLiteral("done %1").arg(error ? "error" : "ok");
        });
    }
};

HttpRequestHeader getHeader(const QString &path = QStringLiteral("/file"))
{
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), path);
    header.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    return header;
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void signalsFollowQueueOrder_data();
    void signalsFollowQueueOrder();
    void errorStatusesAreResponses_data();
    void errorStatusesAreResponses();
    void failuresCarryCodeAndText_data();
    void failuresCarryCodeAndText();
    void bodyIsHeldToItsLimit_data();
    void bodyIsHeldToItsLimit();
    void httpsRefusalNamesTheCertificateProblem_data();
    void httpsRefusalNamesTheCertificateProblem();
    void requestGoesToItsOwnUrlsOrigin_data();
    void requestGoesToItsOwnUrlsOrigin();
    void abortEndsRequestInsideTheCall_data();
    void abortEndsRequestInsideTheCall();
    void abortWithNothingQueuedDoesNothing();
    void headerGoesOutAsSetAndBodyIsStoredAsReceived();
    void largeBodyKeepsMemoryBounded();
    void sinkWithoutRoomHoldsTheBodyBackWithinItsBound();
    void silentLineIsGivenUpButAHeldBackBodyIsNot();
    void bodyBeforeABreakReachesTheSinkInFull_data();
    void bodyBeforeABreakReachesTheSinkInFull();
    void piecesASinkHoldsStayAsHandedOver_data();
    void piecesASinkHoldsStayAsHandedOver();
};

void TestHttpClient::signalsFollowQueueOrder_data()
{
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("host then request")
        << QByteArray() << false
        << QStringList{"started 1", "finished 1 ok", "started 2", "header 200", "progress", "finished 2 ok", "done ok"};
    QTest::newRow("host, user, then request to a server asking for Basic authentication")
        << QByteArray("reader:pass word") << false
        << QStringList{"started 1", "finished 1 ok", "started 2", "finished 2 ok", "started 3", "header 200",
                       "progress", "finished 3 ok", "done ok"};
    QTest::newRow("no length announced")
        << QByteArray() << true
        << QStringList{"started 1", "finished 1 ok", "started 2", "header 200", "progress", "finished 2 ok", "done ok"};
}

void TestHttpClient::signalsFollowQueueOrder()
{
    QFETCH(QByteArray, credentials);
    QFETCH(bool, chunked);
    QFETCH(QStringList, expected);

    HttpFixture fixture;
    FixtureResponse response;
    response.body = HttpFixture::pattern(0, 10000);
    response.dripBytes = 1000;
    response.chunked = chunked;
    response.basicAuth = credentials;
    fixture.respond(response);

    HttpClient client;
    MemorySink target;
    Recorder recorder(client, &target);
    QSignalSpy done(&client, &HttpClient::done);

    QCOMPARE(client.setHost(QStringLiteral("127.0.0.1"), fixture.port()), 1);
    int nextId = 2;
    if (!credentials.isEmpty()) {
        const QList<QByteArray> parts = credentials.split(':');
        QCOMPARE(client.setUser(QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1])), nextId++);
    }
    QCOMPARE(client.request(getHeader(), nullptr, &target), nextId);
    QVERIFY2(recorder.events.isEmpty(), "operations finish from the event loop, not inside the call");

    QVERIFY(done.wait());
    QCOMPARE(recorder.events, expected);
    QCOMPARE(recorder.targetSizeAtHeader, QList<qint64>{0});
    QCOMPARE(target.bytes, response.body);
    QCOMPARE(recorder.lastDone, 10000);
    QCOMPARE(recorder.lastTotal, chunked ? 0 : 10000);
    QCOMPARE(client.error(), HttpClient::NoError);
}

void TestHttpClient::errorStatusesAreResponses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("requiredCredentials");
    QTest::addColumn<QString>("user");

    QTest::newRow("404") << 404 << QByteArray() << QByteArray() << QString();
    QTest::newRow("500") << 500 << QByteArray() << QByteArray() << QString();
    QTest::newRow("416") << 416 << QByteArray() << QByteArray() << QString();
    QTest::newRow("302 is not followed") << 302 << QByteArray("/elsewhere") << QByteArray() << QString();
    QTest::newRow("401 without a user") << 401 << QByteArray() << QByteArray("a:b") << QString();
    QTest::newRow("401 for a wrong password") << 401 << QByteArray() << QByteArray("a:b") << QStringLiteral("a");
}

void TestHttpClient::errorStatusesAreResponses()
{
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, requiredCredentials);
    QFETCH(QString, user);

    HttpFixture fixture;
    FixtureResponse response;
    response.status = status;
    response.reason = "Some Reason";
    response.body = "denied";
    response.basicAuth = requiredCredentials;
    if (!location.isEmpty())
        response.headers.append({"Location", location});
    fixture.respond(response);

    HttpClient client;
    MemorySink target;
    Recorder recorder(client, &target);
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    if (!user.isEmpty())
        client.setUser(user, QStringLiteral("wrong"));
    const int id = client.request(getHeader(), nullptr, &target);

    QVERIFY(done.wait());
    QCOMPARE(recorder.events.last(), QStringLiteral("done ok"));
    QVERIFY(recorder.events.contains(QStringLiteral("finished %1 ok").arg(id)));
    QCOMPARE(recorder.headers.size(), 1);
    QCOMPARE(recorder.headers[0].statusCode(), status);
    if (!location.isEmpty())
        QCOMPARE(recorder.headers[0].value(QStringLiteral("Location")), QString::fromLatin1(location));
    QCOMPARE(target.bytes, QByteArray("denied"));
    QVERIFY2(fixture.requests.last().target == "/file", "a redirect must not be followed");
}

void TestHttpClient::requestGoesToItsOwnUrlsOrigin_data()
{
    QTest::addColumn<QString>("url"); // "%1": the host set; "%2": another server
    QTest::addColumn<QString>("userSet");
    QTest::addColumn<QByteArray>("serversAsk"); // "user:password" both servers require
    QTest::addColumn<bool>("toHostSet");
    QTest::addColumn<bool>("toOther");
    QTest::addColumn<int>("status");   // 0: the request fails
    QTest::addColumn<int>("error");

    const QString none;
    QTest::newRow("another port") << "http://127.0.0.1:%2/file" << none << QByteArray() << false << true << 200
                                  << int(HttpClient::NoError);
    QTest::newRow("the host set") << "http://127.0.0.1:%1/file" << none << QByteArray() << true << false << 200
                                  << int(HttpClient::NoError);
    QTest::newRow("credentials set for the host stay with it")
        << "http://127.0.0.1:%2/file" << "reader:pw" << QByteArray("reader:pw") << false << true << 401
        << int(HttpClient::NoError);
    QTest::newRow("credentials set for the host, sent there")
        << "http://127.0.0.1:%1/file" << "reader:pw" << QByteArray("reader:pw") << true << false << 200
        << int(HttpClient::NoError);
    QTest::newRow("the URL's own credentials")
        << "http://other:pw2@127.0.0.1:%2/file" << "reader:pw" << QByteArray("other:pw2") << false << true << 200
        << int(HttpClient::NoError);
    QTest::newRow("the URL's scheme") << "ftp://127.0.0.1:%1/file" << none << QByteArray() << false << false << 0
                                      << int(HttpClient::UnknownError);
}

void TestHttpClient::requestGoesToItsOwnUrlsOrigin()
{
    QFETCH(QString, url);
    QFETCH(QString, userSet);
    QFETCH(QByteArray, serversAsk);
    QFETCH(bool, toHostSet);
    QFETCH(bool, toOther);
    QFETCH(int, status);
    QFETCH(int, error);

    FixtureResponse response;
    response.body = "served";
    response.basicAuth = serversAsk;
    HttpFixture hostSet;
    HttpFixture other;
    hostSet.respond(response);
    other.respond(response);

    HttpClient client;
    MemorySink target;
    Recorder recorder(client, &target);
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), hostSet.port());
    if (!userSet.isEmpty())
        client.setUser(userSet.section(QLatin1Char(':'), 0, 0), userSet.section(QLatin1Char(':'), 1));
    url.replace(QLatin1String("%1"), QString::number(hostSet.port()));
    url.replace(QLatin1String("%2"), QString::number(other.port()));
    client.request(QUrl(url), getHeader(), nullptr, &target);

    QVERIFY(done.wait());
    QCOMPARE(!hostSet.requests.isEmpty(), toHostSet);
    QCOMPARE(!other.requests.isEmpty(), toOther);
    QCOMPARE(int(client.error()), error);
    if (status != 0) {
        QCOMPARE(recorder.headers.size(), 1);
        QCOMPARE(recorder.headers[0].statusCode(), status);
        QCOMPARE(target.bytes, status == 200 ? QByteArray("served") : QByteArray("denied"));
    }
    // Whoever was not given credentials never saw them.
    if (status == 401)
        QVERIFY(other.requests[0].header("Authorization").isEmpty());
}

void TestHttpClient::bodyIsHeldToItsLimit_data()
{
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<bool>("sinkFull");

    constexpr qint64 limit = 300000;
    FixtureResponse exact;
    exact.patternLength = limit;
    FixtureResponse exactChunked = exact;
    exactChunked.chunked = true;
    FixtureResponse exactUntilClose = exact;
    exactUntilClose.noLength = true;
    FixtureResponse endlessUntilClose = exactUntilClose;
    endlessUntilClose.endless = true;
    FixtureResponse endlessChunked = exactChunked;
    endlessChunked.endless = true;
    FixtureResponse oneByteMore = exactUntilClose;
    oneByteMore.patternLength = limit + 1;
    FixtureResponse endlessInOneWrite = endlessUntilClose;
    endlessInOneWrite.oneWrite = true;
    endlessInOneWrite.patternLength = limit + 100000;

    QTest::newRow("as long as the limit, with its length") << exact << false << false;
    QTest::newRow("as long as the limit, chunked") << exactChunked << false << false;
    QTest::newRow("as long as the limit, until the close") << exactUntilClose << false << false;
    QTest::newRow("one byte more, until the close") << oneByteMore << true << false;
    QTest::newRow("endless until a close that never comes") << endlessUntilClose << true << false;
    QTest::newRow("endless chunks") << endlessChunked << true << false;
    QTest::newRow("longer, in the header's read") << endlessInOneWrite << true << false;
    // The sink takes nothing until the limit's worth has come: held back meanwhile, it
    // still reaches the sink before the request fails.
    QTest::newRow("endless, the sink full until the limit has come") << endlessUntilClose << true << true;
    QTest::newRow("as long as the limit, the sink full until it has come") << exact << false << true;
}

// However the body is framed, the sink is given no byte past the limit, and a body that
// goes on is not read on: the server sends no more than what the buffers between take.
void TestHttpClient::bodyIsHeldToItsLimit()
{
    QFETCH(FixtureResponse, response);
    QFETCH(bool, tooLong);
    QFETCH(bool, sinkFull);
    constexpr qint64 limit = 300000;

    HttpFixture fixture;
    fixture.respond(response);
    HttpClient client;
    MemorySink target;
    target.held = sinkFull;
    QSignalSpy done(&client, &HttpClient::done);
    client.request(QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(fixture.port())), getHeader(), nullptr,
                   &target);
    connect(&client, &HttpClient::responseHeaderReceived, this, [&client] { client.setBodyLimit(limit); });
    if (sinkFull) {
        QTRY_VERIFY_WITH_TIMEOUT(client.mostHeldBytes() >= limit, 20000);
        QCOMPARE(done.size(), 0);
        // Let go, the sink may take the rest and the request end inside this call.
        target.letGo();
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);

    QCOMPARE(done.constFirst().constFirst().toBool(), tooLong);
    QCOMPARE(client.error(), tooLong ? HttpClient::BodyTooLong : HttpClient::NoError);
    QCOMPARE(target.total, limit);
    QVERIFY(target.bytes == HttpFixture::pattern(0, limit));
    if (!tooLong)
        return;
    // The connection is given up, and what was sent stays within the reply's and the
    // sockets' buffers.
    QTRY_COMPARE(fixture.connectionCount(), 0);
    QVERIFY2(fixture.sentBodyBytes < limit + HttpClient::readBufferBytes + 16 * 1024 * 1024,
             qPrintable(QString::number(fixture.sentBodyBytes)));
}

void TestHttpClient::failuresCarryCodeAndText_data()
{
    QTest::addColumn<QString>("url");   // "%1" is the fixture's port
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");  // empty: the text is the network layer's own
    QTest::addColumn<qint64>("sinkTakes"); // >= 0: the sink refuses a piece beyond this many bytes

    FixtureResponse body;
    body.body = HttpFixture::pattern(0, 10000);
    body.dripBytes = 1000;

    FixtureResponse cut = body;
    cut.cutAfter = 5000;
    FixtureResponse announcedTooLong = body;
    announcedTooLong.announcedLength = 20000;
    announcedTooLong.cutAfter = 10000;
    FixtureResponse reset = cut;
    reset.resetAtCut = true;
    FixtureResponse closed;
    closed.closeBeforeHeader = true;
    FixtureResponse resetBeforeHeader = closed;
    resetBeforeHeader.resetAtCut = true;

    QTest::newRow("host not found") << "http://no-such-host.invalid:%1/" << body << int(HttpClient::HostNotFound)
                                    << "Host no-such-host.invalid not found" << qint64(-1);
    QTest::newRow("connection refused") << "http://127.0.0.1:%2/" << body << int(HttpClient::ConnectionRefused)
                                        << "Connection refused (or timed out)" << qint64(-1);
    QTest::newRow("closed before the header") << "http://127.0.0.1:%1/" << closed
                                              << int(HttpClient::UnexpectedClose)
                                              << "Server closed connection unexpectedly" << qint64(-1);
    QTest::newRow("reset before the header") << "http://127.0.0.1:%1/" << resetBeforeHeader
                                             << int(HttpClient::UnexpectedClose)
                                             << "Server closed connection unexpectedly" << qint64(-1);
    QTest::newRow("cut in the middle of the body") << "http://127.0.0.1:%1/" << cut
                                                   << int(HttpClient::WrongContentLength) << "Wrong content length"
                                                   << qint64(-1);
    QTest::newRow("reset in the middle of the body") << "http://127.0.0.1:%1/" << reset
                                                     << int(HttpClient::WrongContentLength) << "Wrong content length"
                                                     << qint64(-1);
    QTest::newRow("length announced longer than the body")
        << "http://127.0.0.1:%1/" << announcedTooLong << int(HttpClient::WrongContentLength)
        << "Wrong content length" << qint64(-1);
    QTest::newRow("scheme other than http and https")
        << "ftp://127.0.0.1:%1/" << body << int(HttpClient::UnknownError)
        << "Unsupported URL scheme \"ftp\": only http and https can be downloaded" << qint64(-1);
    QTest::newRow("the sink cannot keep a piece") << "http://127.0.0.1:%1/" << body << int(HttpClient::UnknownError)
                                                  << "The sink is full" << qint64(3000);
}

void TestHttpClient::failuresCarryCodeAndText()
{
    QFETCH(QString, url);
    QFETCH(FixtureResponse, response);
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(qint64, sinkTakes);

    HttpFixture fixture;
    fixture.respond(response);
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        closedPort = closed.serverPort();
    }

    HttpClient client;
    MemorySink target;
    target.failAfter = sinkTakes;
    Recorder recorder(client, &target);
    QSignalSpy done(&client, &HttpClient::done);
    url.replace(QLatin1String("%1"), QString::number(fixture.port()));
    url.replace(QLatin1String("%2"), QString::number(closedPort));
    client.setHost(QUrl(url));
    const int id = client.request(getHeader(), nullptr, &target);
    const int dropped = client.request(getHeader(), nullptr, &target);

    QVERIFY(done.wait(20000));
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2),
             (QStringList{QStringLiteral("finished %1 error").arg(id), QStringLiteral("done error")}));
    QVERIFY2(!recorder.events.contains(QStringLiteral("started %1").arg(dropped)),
             "a failure drops what was queued behind it");
    QCOMPARE(int(client.error()), error);
    if (!text.isEmpty())
        QCOMPARE(client.errorString(), text);
    QVERIFY(!client.errorString().isEmpty());
}

void TestHttpClient::httpsRefusalNamesTheCertificateProblem_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QStringList>("problems");

    const QString selfSigned = QStringLiteral("The certificate is self-signed, and untrusted");
    const QString otherHost = QStringLiteral("The host name did not match any of the valid hosts for this certificate");
    QTest::newRow("untrusted") << "IP:127.0.0.1" << false << QStringList{selfSigned};
    QTest::newRow("untrusted, for another host") << "DNS:elsewhere.test" << false
                                                 << QStringList{otherHost, selfSigned};
    QTest::newRow("trusted, for another host") << "DNS:elsewhere.test" << true << QStringList{otherHost};
}

void TestHttpClient::httpsRefusalNamesTheCertificateProblem()
{
    QFETCH(QString, names);
    QFETCH(bool, trusted);
    QFETCH(QStringList, problems);

    QTemporaryDir dir;
    const std::optional<QSslConfiguration> tls = selfSignedServerTls(dir, names);
    if (!tls)
        QSKIP("openssl cannot make a test certificate here");
    const QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration trusting = defaults;
        trusting.addCaCertificate(tls->localCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    const auto restore = qScopeGuard([&defaults] { QSslConfiguration::setDefaultConfiguration(defaults); });

    HttpFixture fixture(*tls);
    FixtureResponse response;
    response.body = "secret";
    fixture.respond(response);

    HttpClient client;
    MemorySink target;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), HttpClient::ConnectionModeHttps, fixture.port());
    client.request(getHeader(), nullptr, &target);

    QVERIFY(done.wait(20000));
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(client.error(), HttpClient::SecureConnectionFailed);
    QCOMPARE(client.errorString(),
             QStringLiteral("The secure connection to 127.0.0.1 failed: the server's certificate was not accepted.\n")
                 + problems.join(QLatin1Char('\n')));
    QVERIFY(fixture.requests.isEmpty());
    QCOMPARE(target.total, qint64(0));
}

void TestHttpClient::abortEndsRequestInsideTheCall_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("from requestStarted") << "requestStarted";
    QTest::newRow("from responseHeaderReceived") << "responseHeaderReceived";
    QTest::newRow("from dataReadProgress") << "dataReadProgress";
    QTest::newRow("while the server stalls") << "stall";
}

void TestHttpClient::abortEndsRequestInsideTheCall()
{
    QFETCH(QString, from);

    HttpFixture fixture;
    FixtureResponse response;
    response.body = HttpFixture::pattern(0, 100000);
    response.dripBytes = 5000;
    response.stallAfter = 30000;
    fixture.respond(response);

    HttpClient client;
    MemorySink target;
    Recorder recorder(client, &target);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    const int id = client.request(getHeader(), nullptr, &target);
    const int queued = client.request(getHeader(), nullptr, &target);

    QStringList duringAbort;
    qint64 sizeAtAbort = -1;
    bool aborted = false;
    auto abortNow = [&] {
        if (aborted)
            return;
        aborted = true;
        const qsizetype before = recorder.events.size();
        sizeAtAbort = target.total;
        client.abort();
        duringAbort = recorder.events.mid(before);
    };
    if (from == QLatin1String("requestStarted"))
        connect(&client, &HttpClient::requestStarted, this, [&](int started) { if (started == id) abortNow(); });
    else if (from == QLatin1String("responseHeaderReceived"))
        connect(&client, &HttpClient::responseHeaderReceived, this, abortNow);
    else if (from == QLatin1String("dataReadProgress"))
        connect(&client, &HttpClient::dataReadProgress, this, abortNow);

    if (from == QLatin1String("stall")) {
        QTRY_COMPARE_WITH_TIMEOUT(target.total, qint64(30000), 10000);
        abortNow();
    }
    QTRY_VERIFY_WITH_TIMEOUT(aborted, 10000);

    QCOMPARE(duringAbort, (QStringList{QStringLiteral("finished %1 error").arg(id), QStringLiteral("done error")}));
    QCOMPARE(client.error(), HttpClient::Aborted);
    QCOMPARE(client.errorString(), QStringLiteral("Request aborted"));
    QCOMPARE(client.currentId(), 0);
    QVERIFY(!client.hasPendingRequests());

    // A later request runs to its end; nothing more of the aborted one shows up first.
    fixture.resume();
    response.stallAfter = -1;
    fixture.respond(response);
    const qsizetype eventsAfterAbort = recorder.events.size();
    MemorySink second;
    QSignalSpy done(&client, &HttpClient::done);
    const int next = client.request(getHeader(), nullptr, &second);
    QVERIFY(done.wait(10000));
    QCOMPARE(recorder.events.value(eventsAfterAbort), QStringLiteral("started %1").arg(next));
    QVERIFY(!recorder.events.contains(QStringLiteral("started %1").arg(queued)));
    QCOMPARE(target.total, sizeAtAbort);
}

void TestHttpClient::abortWithNothingQueuedDoesNothing()
{
    HttpClient client;
    Recorder recorder(client);
    client.abort();
    QVERIFY(recorder.events.isEmpty());

    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"));
    QVERIFY(done.wait());
    client.abort();
    QCOMPARE(recorder.events, (QStringList{"started 1", "finished 1 ok", "done ok"}));
    QCOMPARE(client.error(), HttpClient::NoError);
}

void TestHttpClient::headerGoesOutAsSetAndBodyIsStoredAsReceived()
{
    HttpFixture fixture;
    FixtureResponse response;
    response.status = 206;
    response.headers = {{"Content-Encoding", "gzip"}, {"Content-Range", "bytes 5-9/10"}};
    response.body = QByteArray("\x1f\x8b\x08\x00 not really", 15);
    fixture.respond(response);

    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), QStringLiteral("/dir/a%20b.exe?x=1"));
    header.setValue(QStringLiteral("Host"), QStringLiteral("downloads.example.test"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("en-us"));
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    header.setValue(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
    header.setValue(QStringLiteral("Range"), QStringLiteral("bytes=5-"));

    HttpClient client;
    MemorySink target;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(header, nullptr, &target);
    QVERIFY(done.wait());

    QCOMPARE(fixture.requests.size(), 1);
    const FixtureRequest &sent = fixture.requests[0];
    QCOMPARE(sent.target, QByteArray("/dir/a%20b.exe?x=1"));
    QCOMPARE(sent.header("Host"), QByteArray("downloads.example.test"));
    QCOMPARE(sent.header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(sent.header("Accept-Language"), QByteArray("en-us"));
    QCOMPARE(sent.header("Range"), QByteArray("bytes=5-"));
    QCOMPARE(target.bytes, response.body);
}

void TestHttpClient::largeBodyKeepsMemoryBounded()
{
    constexpr qint64 length = qint64(256) * 1024 * 1024;
    HttpFixture fixture;
    FixtureResponse response;
    response.patternLength = length;
    fixture.respond(response);

    MemorySink sink;
    sink.keepBytes = false;
    HttpClient client;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(getHeader(), nullptr, &sink);
    const long before = peakResidentKiB();
    QVERIFY(done.wait(120000));
    QCOMPARE(done.last().at(0).toBool(), false);

    QCOMPARE(sink.total, length);
    QCryptographicHash expected(QCryptographicHash::Md5);
    for (qint64 at = 0; at < length; at += 1024 * 1024)
        expected.addData(HttpFixture::pattern(at, 1024 * 1024));
    QCOMPARE(sink.md5.result().toHex(), expected.result().toHex());
    // The body never sits in memory as a whole: the peak grows by far less than it.
    QVERIFY2(peakResidentKiB() - before < 64 * 1024,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakResidentKiB() - before)));
}

// While the sink has no room nothing reaches it: the client holds pieces beyond what the
// reply holds, never more than its bound, and the rest waits on the line; let go, the
// sink gets it all, in order and in bounded pieces.
void TestHttpClient::sinkWithoutRoomHoldsTheBodyBackWithinItsBound()
{
    constexpr qint64 length = 16 * 1024 * 1024;
    HttpFixture fixture;
    FixtureResponse response;
    response.patternLength = length;
    fixture.respond(response);

    MemorySink sink;
    sink.keepBytes = false;
    sink.held = true;
    HttpClient client;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(getHeader(), nullptr, &sink);

    QTRY_VERIFY_WITH_TIMEOUT(sink.refusedRoom
                                 && client.mostHeldBytes() >= HttpClient::readBufferBytes + HttpClient::pieceBytes,
                             20000);
    QCOMPARE(sink.total, 0);
    QCOMPARE(done.size(), 0);
    sink.letGo();
    QVERIFY(done.wait(60000));
    QCOMPARE(done.last().at(0).toBool(), false);

    QCOMPARE(sink.total, length);
    QCOMPARE(sink.md5.result(), QCryptographicHash::hash(HttpFixture::pattern(0, length), QCryptographicHash::Md5));
    QVERIFY(sink.largestPiece <= HttpClient::pieceBytes);
    // The pieces held and the reply's buffer; the reply may take one more of Qt's reads
    // as the body ends.
    QVERIFY2(client.mostHeldBytes() <= HttpClient::heldBackBytes + HttpClient::readBufferBytes,
             qPrintable(QString::number(client.mostHeldBytes())));
}

// The transfer timeout counts the line's silence only: a body the client holds back for
// its sink is no silence of the line.
void TestHttpClient::silentLineIsGivenUpButAHeldBackBodyIsNot()
{
    HttpFixture fixture;
    FixtureResponse silent;
    silent.patternLength = 100000;
    silent.stallAfter = 5000;
    FixtureResponse large;
    large.patternLength = 32 * 1024 * 1024;
    fixture.script({silent, large});

    MemorySink sink;
    sink.keepBytes = false;
    HttpClient client;
    client.setTransferTimeout(std::chrono::milliseconds(200));
    QSignalSpy finished(&client, &HttpClient::requestFinished);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(getHeader(), nullptr, &sink);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QCOMPARE(finished.last().at(1).toBool(), true);
    QCOMPARE(client.error(), HttpClient::TimedOut);
    QCOMPARE(sink.total, 5000);

    sink.held = true;
    client.request(getHeader(), nullptr, &sink);
    QTRY_VERIFY_WITH_TIMEOUT(client.mostHeldBytes() >= HttpClient::readBufferBytes, 20000);
    // Held back for many times the timeout.
    QVERIFY(!finished.wait(2000));
    sink.letGo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 60000);
    QCOMPARE(finished.last().at(1).toBool(), false);
    QCOMPARE(sink.total, 5000 + large.patternLength);
}

void TestHttpClient::bodyBeforeABreakReachesTheSinkInFull_data()
{
    QTest::addColumn<bool>("chunked");

    // (A reset is left out: TCP itself discards what the system had not yet handed over.)
    QTest::newRow("announced length") << false;
    QTest::newRow("chunked") << true;
}

// Everything the server sent before the line broke reaches the sink before the failure
// is reported, so that a range can ask for exactly the rest: here 40 % of 6 MB, sent at
// once while the sink takes nothing (the digests behind), then closed.
void TestHttpClient::bodyBeforeABreakReachesTheSinkInFull()
{
    QFETCH(bool, chunked);
    constexpr qint64 length = 6000000;
    constexpr qint64 cut = 2400000;
    HttpFixture fixture;
    FixtureResponse response;
    response.patternLength = length;
    response.cutAfter = cut;
    response.chunked = chunked;
    fixture.respond(response);

    MemorySink sink;
    sink.held = true;
    HttpClient client;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(getHeader(), nullptr, &sink);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.requests.isEmpty() && fixture.connectionCount() == 0, 20000);
    sink.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(sink.total, cut);
    QCOMPARE(sink.bytes, HttpFixture::pattern(0, cut));
}

void TestHttpClient::piecesASinkHoldsStayAsHandedOver_data()
{
    QTest::addColumn<int>("keepEvery");

    // More pieces held than the client has buffers: the rest are read into new ones.
    QTest::newRow("every piece held") << 1;
    // Buffers let go are read into again while the held ones between them stay.
    QTest::newRow("every third piece held") << 3;
}

// The client reads the body into buffers it uses again once nobody holds them: a piece
// the sink (or the digests it hands it to) still holds is never written over.
void TestHttpClient::piecesASinkHoldsStayAsHandedOver()
{
    QFETCH(int, keepEvery);
    constexpr qint64 length = 3 * HttpClient::pieceBufferCount * HttpClient::pieceBytes + 12345;
    HttpFixture fixture;
    FixtureResponse response;
    response.patternLength = length;
    fixture.respond(response);

    MemorySink sink;
    sink.keepEvery = keepEvery;
    HttpClient client;
    QSignalSpy done(&client, &HttpClient::done);
    client.setHost(QStringLiteral("127.0.0.1"), fixture.port());
    client.request(getHeader(), nullptr, &sink);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.last().at(0).toBool(), false);

    QCOMPARE(sink.total, length);
    QVERIFY(sink.bytes == HttpFixture::pattern(0, length));
    QVERIFY(sink.keptPieces.size() >= length / HttpClient::pieceBytes / keepEvery);
    for (const auto &[offset, piece] : std::as_const(sink.keptPieces))
        QVERIFY2(piece == HttpFixture::pattern(offset, piece.size()), qPrintable(QString::number(offset)));
}

QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
