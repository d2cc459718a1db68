// The client behind a proxy that wants a Basic sign-in. The in-process server plays the
// proxy and serves the file itself, as the request line carries the whole URL.
#include "net/bodysink.h"
#include "net/httpclient.h"
#include "support/httpfixture.h"
#include "support/typedcredentials.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// The fixture is told to accept this text and the rows below type the same text, so the two cannot
// drift apart. The space in it has to survive the trip.
const QByteArray rightAnswer = "reader:open sesame";
const QByteArray payload = "the file behind the proxy";

// Collects the body in memory. It has room for any size and no write fails, so a failed fetch in
// these tests cannot come from the sink.
class MemorySink : public BodySink
{
public:
    QByteArray bytes;
    bool hasRoom(qint64) override { return true; }
    bool write(const QByteArray &piece) override
    {
        bytes += piece;
        return true;
    }
    QString errorString() const override { return QString(); }
};

} // namespace

class ProxySignInTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also when a check has returned early. The
    // application proxy is shared by the whole process: left in place, it would route the later
    // test, which must reach its server directly, through a fixture that is already gone.
    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy()); }

    void answerFollowsTheProxysRequests_data();
    void answerFollowsTheProxysRequests();
    void signInFollowsTheAnswers_data();
    void signInFollowsTheAnswers();
    void aServersOwnChallengeGetsNoCredentials_data();
    void aServersOwnChallengeGetsNoCredentials();
};

void ProxySignInTest::answerFollowsTheProxysRequests_data()
{
    QTest::addColumn<bool>("systemMayTry");
    // Counts the answers already given, so the limit lies between the last two rows: 2 still
    // allows a third ask, 3 ends the sign-in.
    QTest::addColumn<int>("asked");
    QTest::addColumn<ProxyAnswer>("expected");
    QTest::newRow("the system's sign-on, not refused yet") << true << 0 << ProxyAnswer::SystemSignOn;
    QTest::newRow("first ask") << false << 0 << ProxyAnswer::AskUser;
    QTest::newRow("third ask") << false << 2 << ProxyAnswer::AskUser;
    QTest::newRow("after three answers") << false << 3 << ProxyAnswer::GiveUp;
}

void ProxySignInTest::answerFollowsTheProxysRequests()
{
    QFETCH(bool, systemMayTry);
    QFETCH(int, asked);
    QFETCH(ProxyAnswer, expected);
    QCOMPARE(proxyAnswer(systemMayTry, asked), expected);
}

void ProxySignInTest::signInFollowsTheAnswers_data()
{
    QTest::addColumn<bool>("systemSignOnFirst");
    // Typed in this order, one for each ask. An entry past the last expected ask is bait that
    // would show up as a surplus ask if the client went on.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("unsignedRequests"); // requests without any credentials

    const QString right = QString::fromLatin1(rightAnswer);
    QTest::newRow("right the first time") << false << QStringList{right} << 1 << true << 1;
    QTest::newRow("wrong, then right") << false << QStringList{"reader:wrong", right} << 2 << true << 1;
    // Typed again as they were: still a new answer, not none.
    QTest::newRow("the same wrong answer twice, then right")
        << false << QStringList{"reader:wrong", "reader:wrong", right} << 3 << true << 1;
    // The fourth answer would be accepted, so a client that asked once more would get the file and
    // fail the row.
    QTest::newRow("three wrong answers") << false << QStringList{"a:1", "b:2", "c:3", right} << 3 << false << 1;
    QTest::newRow("cancelled") << false << QStringList{"cancel", right} << 1 << false << 1;
    // A Basic proxy refuses the system's sign-on: the request goes once more, and the user is asked.
    QTest::newRow("system sign-on first, then the user")
        << true << QStringList{right} << 1 << true << 2;
    // The refused system sign-on uses up none of the user's three tries.
    QTest::newRow("system sign-on first, then three wrong answers")
        << true << QStringList{"a:1", "b:2", "c:3", right} << 3 << false << 2;
}

// Runs one whole fetch through the fixture for each row, then checks it from three sides: what the
// callback was asked, what the client reported, and which requests reached the proxy.
void ProxySignInTest::signInFollowsTheAnswers()
{
    QFETCH(bool, systemSignOnFirst);
    QFETCH(QStringList, answers);
    QFETCH(int, asks);
    QFETCH(bool, fetched);
    QFETCH(int, unsignedRequests);

    HttpFixture proxy;
    FixtureResponse response;
    response.body = payload;
    response.proxyAuth = rightAnswer;
    proxy.respond(response);
    // A loopback target would bypass the proxy: the name only has to reach the proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    HttpClient client;
    client.setSystemProxySignOn(systemSignOnFirst);
    QStringList asked;
    // Attempts count from 1, the list from 0. Past the end, value() gives an empty string instead
    // of asserting, so a surplus ask is recorded and fails the comparison below rather than
    // stopping the program.
    client.setProxySignIn([&](const QString &name, int attempt) {
        asked << name + QLatin1Char(' ') + QString::number(attempt);
        return typedCredentials(answers.value(attempt - 1));
    });
    QList<int> statuses;
    connect(&client, &HttpClient::responseHeaderReceived, this,
            [&statuses](const HttpResponseHeader &header) { statuses << header.statusCode(); });
    QSignalSpy done(&client, &HttpClient::done);
    MemorySink sink;
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), QStringLiteral("/pc/setup.exe"));
    header.setValue(QStringLiteral("Host"), QStringLiteral("downloads.vantori.test"));
    client.request(QUrl(QStringLiteral("http://downloads.vantori.test/pc/setup.exe")), header, nullptr, &sink);
    // wait() runs the event loop and counts just the emissions that come after it starts, so done
    // must not be emitted from inside request(). Ten seconds is the upper bound; the first signal
    // ends the wait.
    QVERIFY(done.wait(10000));

    QStringList expectedAsks;
    const QString name = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    for (int attempt = 1; attempt <= asks; ++attempt)
        expectedAsks << name + QLatin1Char(' ') + QString::number(attempt);
    QCOMPARE(asked, expectedAsks);
    QCOMPARE(client.proxyName(), name);
    // First emission, first argument: done carries an error flag, hence true when the file was not
    // fetched.
    QCOMPARE(done.constFirst().constFirst().toBool(), !fetched);
    QCOMPARE(client.error(), fetched ? HttpClient::NoError : HttpClient::ProxyAuthenticationRequiredError);
    // The proxy's refusal is no answer of the server: neither its status nor its page arrives.
    QCOMPARE(statuses, fetched ? QList<int>{200} : QList<int>{});
    QCOMPARE(sink.bytes, fetched ? payload : QByteArray());

    // System sign-on followed by three wrong answers makes 2 + 3 = 5 requests; a cancelled sign-in
    // makes 1 + 1 - 1 = 1, the bare one that met the refusal.
    int withoutCredentials = 0;
    for (const FixtureRequest &request : std::as_const(proxy.requests)) {
        // The header passed in named just /pc/setup.exe. On the way to a proxy the target becomes
        // the whole URL, with the port written out even though 80 is http's default.
        QCOMPARE(request.target, "http://downloads.vantori.test:80/pc/setup.exe");
        withoutCredentials += request.header("Proxy-Authorization").isEmpty() ? 1 : 0;
    }
    QCOMPARE(withoutCredentials, unsignedRequests);
    // One request for each answer given; Cancel sends none.
    QCOMPARE(proxy.requests.size(), unsignedRequests + asks - int(answers.mid(0, asks).count(QStringLiteral("cancel"))));
}

void ProxySignInTest::aServersOwnChallengeGetsNoCredentials_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<bool>("systemSignOnFirst");
    QTest::addColumn<QString>("userSet"); // the server's own credentials, from the URL

    const QString none;
    QTest::newRow("407 Basic") << 407 << QByteArray("Basic realm=\"proxy\"") << false << none;
    QTest::newRow("407 Basic, where the system signs on") << 407 << QByteArray("Basic realm=\"proxy\"") << true << none;
    QTest::newRow("407 NTLM, where the system signs on") << 407 << QByteArray("NTLM") << true << none;
    QTest::newRow("407 Negotiate, where the system signs on") << 407 << QByteArray("Negotiate") << true << none;
    QTest::newRow("407 NTLM to a URL with credentials") << 407 << QByteArray("NTLM") << true << "reader:pw";
    QTest::newRow("407 Basic to a URL with credentials") << 407 << QByteArray("Basic") << false << "reader:pw";
    // The server's own 401 gets the credentials given for it as Basic, and nothing else.
    QTest::newRow("401 NTLM, where the system signs on") << 401 << QByteArray("NTLM") << true << none;
    QTest::newRow("401 Negotiate to a URL with credentials") << 401 << QByteArray("Negotiate") << true << "reader:pw";
}

// Straight to the server (no proxy in use), a 407 is the server's own answer, or a
// stranger's on the path: nobody is asked, the system does not sign on, and the answer
// arrives as the refusal it is, after one request.
void ProxySignInTest::aServersOwnChallengeGetsNoCredentials()
{
    QFETCH(int, status);
    QFETCH(QByteArray, challenge);
    QFETCH(bool, systemSignOnFirst);
    QFETCH(QString, userSet);

    HttpFixture server;
    FixtureResponse response;
    response.status = status;
    response.reason = "Sign In";
    response.headers = {{status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", challenge}};
    response.body = "sign in here";
    server.respond(response);

    HttpClient client;
    client.setSystemProxySignOn(systemSignOnFirst);
    QStringList asked;
    // Offers usable credentials, so a client that did ask would have something to send and the
    // checks below would notice.
    client.setProxySignIn([&asked](const QString &name, int) {
        asked << name;
        return typedCredentials(QStringLiteral("alice:s3cret"));
    });
    QList<int> statuses;
    connect(&client, &HttpClient::responseHeaderReceived, this,
            [&statuses](const HttpResponseHeader &header) { statuses << header.statusCode(); });
    QSignalSpy done(&client, &HttpClient::done);
    MemorySink sink;
    const QString userInfo = userSet.isEmpty() ? QString() : userSet + QLatin1Char('@');
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), QStringLiteral("/pc/setup.exe.md5"));
    client.request(QUrl(QLatin1String("http://") + userInfo
                        + QStringLiteral("127.0.0.1:%1/pc/setup.exe.md5").arg(server.port())),
                   header, nullptr, &sink);
    QVERIFY(done.wait(10000));

    QCOMPARE(asked, QStringList());
    // Has to come before requests[0] is read, as QCOMPARE leaves the function on a mismatch. A
    // second request would mean the client had tried to sign on.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].header("Proxy-Authorization"), QByteArray());
    // Holds for the rows with credentials in the URL too: their challenge is either a 407 or a
    // scheme other than Basic.
    QCOMPARE(server.requests[0].header("Authorization"), QByteArray());
    // Unlike the refused proxy sign-in above, this is no error: the exchange itself succeeded, and
    // the caller learns of the refusal from the status.
    QCOMPARE(done.constFirst().constFirst().toBool(), false);
    QCOMPARE(client.error(), HttpClient::NoError);
    QCOMPARE(statuses, QList<int>{status});
}

QTEST_MAIN(ProxySignInTest)
#include "tst_proxysignin.moc"
