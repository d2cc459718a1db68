#include "download/retrypolicy.h"
#include "support/httpfixture.h"

#include <QSignalSpy>
#include <QTest>

using std::chrono::milliseconds;

namespace {

const QDateTime now(QDate(2015, 10, 21), QTime(7, 27, 50), Qt::UTC);

// One GET of "/file" from the server; the answer's status is 0 when none came.
struct Fetch {
    HttpClient client;
    int status = 0;
    QString retryAfter;

    bool run(quint16 port)
    {
        status = 0;
        QObject::connect(&client, &HttpClient::responseHeaderReceived, &client, [this](const HttpResponseHeader &h) {
            status = h.statusCode();
            retryAfter = h.value(QStringLiteral("Retry-After"));
        });
        HttpRequestHeader header;
        header.setRequest(QStringLiteral("GET"), QStringLiteral("/file"));
        header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
        QSignalSpy done(&client, &HttpClient::done);
        client.request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), header);
        return done.wait(20000);
    }
};

} // namespace

class TestRetryPolicy : public QObject
{
    Q_OBJECT

private slots:
    void failureIsTemporary_data();
    void failureIsTemporary();
    void statusIsTemporary_data();
    void statusIsTemporary();
    void waitGrowsThenLevelsOff_data();
    void waitGrowsThenLevelsOff();
    void defaultSpreadStaysWithinATenth();
    void retryAfterIsRead_data();
    void retryAfterIsRead();
    void failuresTheClientReportsAreJudged_data();
    void failuresTheClientReportsAreJudged();
    void serverStartedLateIsReachedOnceItListens();
};

void TestRetryPolicy::failureIsTemporary_data()
{
    QTest::addColumn<HttpClient::Error>("error");
    QTest::addColumn<bool>("temporary");

    QTest::newRow("host not found") << HttpClient::HostNotFound << true;
    QTest::newRow("refused or timed out") << HttpClient::ConnectionRefused << true;
    QTest::newRow("closed or reset") << HttpClient::UnexpectedClose << true;
    QTest::newRow("closed before the body ended") << HttpClient::WrongContentLength << true;
    QTest::newRow("aborted (Pause, a refusal)") << HttpClient::Aborted << false;
    QTest::newRow("disk error or unsupported scheme") << HttpClient::UnknownError << false;
    QTest::newRow("not HTTP") << HttpClient::InvalidResponseHeader << false;
    QTest::newRow("certificate") << HttpClient::SecureConnectionFailed << false;
    QTest::newRow("proxy wants a password") << HttpClient::ProxyAuthenticationRequiredError << false;
    QTest::newRow("none") << HttpClient::NoError << false;
}

void TestRetryPolicy::failureIsTemporary()
{
    QFETCH(HttpClient::Error, error);
    QFETCH(bool, temporary);
    QCOMPARE(RetryPolicy::isTemporary(error), temporary);
}

void TestRetryPolicy::statusIsTemporary_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("temporary");

    for (int status : {408, 429, 500, 502, 503, 504})
        QTest::addRow("%d", status) << status << true;
    for (int status : {200, 206, 301, 400, 401, 403, 404, 410, 416, 501, 505})
        QTest::addRow("%d", status) << status << false;
}

void TestRetryPolicy::statusIsTemporary()
{
    QFETCH(int, status);
    QFETCH(bool, temporary);
    QCOMPARE(RetryPolicy::isTemporaryStatus(status), temporary);
}

void TestRetryPolicy::waitGrowsThenLevelsOff_data()
{
    QTest::addColumn<int>("retry");
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("retryAfterMs"); // -1: none sent
    QTest::addColumn<qint64>("expectedMs");

    QTest::newRow("first") << 1 << 0.5 << qint64(-1) << qint64(1000);
    QTest::newRow("second") << 2 << 0.5 << qint64(-1) << qint64(2000);
    QTest::newRow("third") << 3 << 0.5 << qint64(-1) << qint64(4000);
    QTest::newRow("fourth") << 4 << 0.5 << qint64(-1) << qint64(8000);
    QTest::newRow("fifth") << 5 << 0.5 << qint64(-1) << qint64(15000);
    QTest::newRow("fortieth, no overflow") << 40 << 0.5 << qint64(-1) << qint64(15000);
    QTest::newRow("spread down") << 1 << 0.0 << qint64(-1) << qint64(900);
    QTest::newRow("spread up") << 1 << 0.75 << qint64(-1) << qint64(1050);
    QTest::newRow("spread down at the level") << 6 << 0.0 << qint64(-1) << qint64(13500);
    QTest::newRow("longer Retry-After") << 1 << 0.5 << qint64(5000) << qint64(5000);
    QTest::newRow("Retry-After later in the run") << 5 << 0.5 << qint64(20000) << qint64(20000);
    QTest::newRow("Retry-After capped") << 1 << 0.5 << qint64(3600000) << qint64(30000);
    QTest::newRow("shorter Retry-After does not shorten") << 3 << 0.5 << qint64(1000) << qint64(4000);
    QTest::newRow("Retry-After 0") << 1 << 0.5 << qint64(0) << qint64(1000);
}

void TestRetryPolicy::waitGrowsThenLevelsOff()
{
    QFETCH(int, retry);
    QFETCH(double, random);
    QFETCH(qint64, retryAfterMs);
    QFETCH(qint64, expectedMs);

    const RetryPolicy policy([random] { return random; });
    const std::optional<milliseconds> retryAfter =
        retryAfterMs < 0 ? std::nullopt : std::optional<milliseconds>(milliseconds(retryAfterMs));
    QCOMPARE(qint64(policy.wait(retry, retryAfter).count()), expectedMs);
}

void TestRetryPolicy::defaultSpreadStaysWithinATenth()
{
    const RetryPolicy policy;
    QSet<qint64> seen;
    for (int i = 0; i < 200; ++i) {
        const qint64 ms = qint64(policy.wait(4).count());
        QVERIFY2(ms >= 7200 && ms <= 8800, qPrintable(QString::number(ms)));
        seen.insert(ms);
    }
    QVERIFY(seen.size() > 1); // spread, not one fixed value
}

void TestRetryPolicy::retryAfterIsRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("expectedMs"); // -1: not a Retry-After value

    QTest::newRow("seconds") << "1" << qint64(1000);
    QTest::newRow("seconds with spaces") << " 120 " << qint64(120000);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("more seconds than 64 bits hold") << "99999999999999999999999" << qint64(milliseconds::max().count());
    QTest::newRow("IMF date, 10 s ahead") << "Wed, 21 Oct 2015 07:28:00 GMT" << qint64(10000);
    QTest::newRow("obsolete RFC 850 date") << "Wednesday, 21-Oct-15 07:28:00 GMT" << qint64(10000);
    QTest::newRow("obsolete asctime date") << "Wed Oct 21 07:28:00 2015" << qint64(10000);
    QTest::newRow("date passed") << "Tue, 20 Oct 2015 07:28:00 GMT" << qint64(0);
    QTest::newRow("no such month") << "Wed, 21 Okt 2015 07:28:00 GMT" << qint64(-1);
    QTest::newRow("no such day") << "Wed, 31 Feb 2015 07:28:00 GMT" << qint64(-1);
    QTest::newRow("local time instead of GMT") << "Wed, 21 Oct 2015 07:28:00 +0200" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("fraction") << "1.5" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("missing") << QString() << qint64(-1);
    QTest::newRow("words") << "soon" << qint64(-1);
}

void TestRetryPolicy::retryAfterIsRead()
{
    QFETCH(QString, value);
    QFETCH(qint64, expectedMs);

    const std::optional<milliseconds> wait = parseRetryAfter(value, now);
    QCOMPARE(wait.has_value(), expectedMs >= 0);
    if (wait)
        QCOMPARE(qint64(wait->count()), expectedMs);
}

void TestRetryPolicy::failuresTheClientReportsAreJudged_data()
{
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<qint64>("retryAfterMs"); // -1: none

    FixtureResponse body;
    body.patternLength = 20000;
    body.dripBytes = 2000;
    FixtureResponse cut = body;
    cut.cutAfter = 8000;
    FixtureResponse reset = cut;
    reset.resetAtCut = true;
    FixtureResponse closed;
    closed.closeBeforeHeader = true;
    FixtureResponse busy;
    busy.status = 503;
    busy.reason = "Service Unavailable";
    busy.headers = {{"Retry-After", "7"}};
    busy.body = "<html>busy</html>";
    FixtureResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";

    QTest::newRow("nobody listens") << body << false << true << qint64(-1);
    QTest::newRow("closed before the header") << closed << true << true << qint64(-1);
    QTest::newRow("closed in the body") << cut << true << true << qint64(-1);
    QTest::newRow("reset in the body") << reset << true << true << qint64(-1);
    QTest::newRow("503 with Retry-After") << busy << true << true << qint64(7000);
    QTest::newRow("404") << missing << true << false << qint64(-1);
}

void TestRetryPolicy::failuresTheClientReportsAreJudged()
{
    QFETCH(FixtureResponse, response);
    QFETCH(bool, listening);
    QFETCH(bool, temporary);
    QFETCH(qint64, retryAfterMs);

    HttpFixture server;
    server.respond(response);
    if (!listening)
        server.stopListening();
    Fetch fetch;
    QVERIFY(fetch.run(server.port()));

    if (fetch.client.error() != HttpClient::NoError) {
        QCOMPARE(RetryPolicy::isTemporary(fetch.client.error()), temporary);
    } else {
        QCOMPARE(RetryPolicy::isTemporaryStatus(fetch.status), temporary);
    }
    const std::optional<milliseconds> retryAfter = parseRetryAfter(fetch.retryAfter, now);
    QCOMPARE(retryAfter ? qint64(retryAfter->count()) : qint64(-1), retryAfterMs);
}

void TestRetryPolicy::serverStartedLateIsReachedOnceItListens()
{
    HttpFixture server;
    FixtureResponse answer;
    answer.body = "setup";
    server.respond(answer);
    server.stopListening();

    Fetch refused;
    QVERIFY(refused.run(server.port()));
    QCOMPARE(refused.client.error(), HttpClient::ConnectionRefused);

    QVERIFY(server.listenAgain());
    Fetch served;
    QVERIFY(served.run(server.port()));
    QCOMPARE(served.client.error(), HttpClient::NoError);
    QCOMPARE(served.status, 200);
}

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_retrypolicy.moc"
