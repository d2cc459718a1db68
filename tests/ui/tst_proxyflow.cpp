// A whole run behind a proxy that wants a Basic sign-in: the window with its real HTTP
// client, the in-process server as the proxy (serving the files itself) and the sign-in
// answered by the recorded dialogs.
#include "support/files.h"
#include "support/httpfixture.h"
#include "support/messagecapture.h"
#include "support/sessionrun.h"
#include "support/typedcredentials.h"
#include "support/windowrun.h"
#include "ui/miniprogress.h"

#include <QDirIterator>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTest>

namespace {

constexpr qint64 setupSize = 300 * 1024 + 5;
const QString rightUser = QStringLiteral("reader");
const QString rightPassword = QStringLiteral("open sesame 7431");

} // namespace

class ProxyFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_proxy = std::make_unique<HttpFixture>();
        m_cutFirst = false;
        m_proxy->setHandler([this](const FixtureRequest &request) {
            FixtureResponse response;
            if (request.target.endsWith(".md5")) {
                response.body = HttpFixture::checksumFile(setupSize);
            } else {
                response.patternLength = setupSize;
                response.honourRange = true;
                // The connection breaks once, after the sign-in: the retry comes on a new one.
                if (m_cutFirst && !request.header("Proxy-Authorization").isEmpty()) {
                    m_cutFirst = false;
                    response.cutAfter = setupSize / 2;
                }
            }
            response.proxyAuth = (rightUser + QLatin1Char(':') + rightPassword).toUtf8();
            return response;
        });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_proxy->port()));
    }
    void cleanup()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
        m_proxy.reset();
    }

    void runFollowsTheSignIn_data();
    void runFollowsTheSignIn();
    void stallWatchWaitsWhileSigningIn();
    void aServersOwn407IsARefusedAnswer_data();
    void aServersOwn407IsARefusedAnswer();

private:
    std::unique_ptr<HttpFixture> m_proxy;
    bool m_cutFirst = false; // the next signed-in request for the program is cut
};

void ProxyFlowTest::runFollowsTheSignIn_data()
{
    QTest::addColumn<QStringList>("answers"); // "user:password" as typed, or "cancel"
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("handedOff");
    QTest::addColumn<bool>("cutOnce"); // the program's transfer breaks once and is continued

    const QString right = rightUser + QLatin1Char(':') + rightPassword;
    // One sign-in serves the checksum file and the program alike.
    QTest::newRow("right the first time") << QStringList{right} << 1 << true << false;
    QTest::newRow("right the first time, and a retry") << QStringList{right} << 1 << true << true;
    QTest::newRow("wrong, then right") << QStringList{"reader:sesame 1", right} << 2 << true << false;
    QTest::newRow("three wrong answers")
        << QStringList{"reader:sesame 1", "reader:sesame 2", "reader:sesame 3", right} << 3 << false << false;
    QTest::newRow("cancelled") << QStringList{"cancel", right} << 1 << false << false;
}

void ProxyFlowTest::runFollowsTheSignIn()
{
    QFETCH(QStringList, answers);
    QFETCH(int, asks);
    QFETCH(bool, handedOff);
    QFETCH(bool, cutOnce);

    m_cutFirst = cutOnce;
    MessageCapture debugOutput;
    // Not a loopback name, which Qt would fetch without the proxy.
    WindowRun run(QStringLiteral("http://downloads.vantori.test/pc/setup.exe"));
    QVERIFY(run.settled);
    run.session().setRetryTiming(compressedTiming());
    for (const QString &typed : std::as_const(answers))
        run.test.dialogs.proxyAnswers.append(typedCredentials(typed));
    // While the dialog waits for the user, the machine may sleep.
    QList<bool> awakeWhileAsked;
    run.test.dialogs.whileSigningIn = [&run, &awakeWhileAsked] { awakeWhileAsked << run.test.power->held(); };
    QTest::mouseClick(run.window->findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 30000);
    QCOMPARE(awakeWhileAsked, QList<bool>(asks, false));
    QVERIFY(run.test.power->calls.size() > asks);
    QVERIFY(!run.test.power->held());

    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(m_proxy->port());
    QStringList expectedAsks;
    for (int attempt = 1; attempt <= asks; ++attempt)
        expectedAsks << proxyName + QLatin1Char(' ') + QString::number(attempt);
    QCOMPARE(run.test.dialogs.proxyAsks, expectedAsks);

    QByteArrayList targets;
    for (const FixtureRequest &request : std::as_const(m_proxy->requests)) {
        if (!targets.contains(request.target))
            targets << request.target;
    }
    if (handedOff) {
        QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
        QVERIFY(run.test.dialogs.shown.isEmpty());
        QCOMPARE(run.test.platform.started.size(), 1);
        QVERIFY(run.setupFileContent() == HttpFixture::pattern(0, setupSize));
        QCOMPARE(targets, (QByteArrayList{"http://downloads.vantori.test:80/pc/setup.exe.md5",
                                          "http://downloads.vantori.test:80/pc/setup.exe"}));
        QByteArrayList ranges;
        for (const FixtureRequest &request : std::as_const(m_proxy->requests)) {
            if (request.target.endsWith(".exe") && !request.header("Proxy-Authorization").isEmpty())
                ranges << request.header("Range");
        }
        QCOMPARE(ranges, cutOnce ? (QByteArrayList{"", "bytes=" + QByteArray::number(setupSize / 2) + '-'})
                                 : QByteArrayList{""});
    } else {
        QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
        QVERIFY(run.test.platform.started.isEmpty());
        QCOMPARE(run.test.dialogs.shown.size(), 1);
        const RecordingDialogs::Shown box = run.test.dialogs.shown.constFirst();
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
        QCOMPARE(box.text, QStringLiteral("Unable to download the Vantori Zoroduz Application for Pello: the proxy "
                                          "server %1 requires a user name and password.  Please check your user "
                                          "name and password, or ask your network administrator.")
                               .arg(proxyName));
        QCOMPARE(targets, QByteArrayList{"http://downloads.vantori.test:80/pc/setup.exe.md5"});
    }

    // Held for the run only: not in the debug output, nor in any file the run left.
    QStringList passwords;
    for (const QString &typed : std::as_const(answers))
        passwords << typed.section(QLatin1Char(':'), 1);
    passwords.removeAll(QString());
    for (const QString &password : std::as_const(passwords)) {
        for (const QString &line : std::as_const(debugOutput.lines))
            QVERIFY2(!line.contains(password), qPrintable(line));
        QDirIterator files(run.session().folder().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!readWholeFile(path).contains(password.toUtf8()), qPrintable(path));
        }
    }
}

// Someone who takes their time over the password is no stalled line: the stall watch's
// checks come and go while the sign-in is open, and the run goes on once it is given.
void ProxyFlowTest::stallWatchWaitsWhileSigningIn()
{
    WindowRun run(QStringLiteral("http://downloads.vantori.test/pc/setup.exe"));
    QVERIFY(run.settled);
    run.session().setRetryTiming(compressedTiming());
    auto *page = run.window->findChild<MiniProgress *>();
    auto *banner = run.window->findChild<QLabel *>(QStringLiteral("quibinfo"));
    QVERIFY(page && banner);
    // A stall check every 5 ms: a window of 15 ms.
    page->setIntervals(1000000, 5);
    run.test.dialogs.proxyAnswers.append(typedCredentials(rightUser + QLatin1Char(':') + rightPassword));
    int checks = 0;
    run.test.dialogs.whileSigningIn = [&] {
        // Each check that does not stall turns the banner.
        QString shown = banner->accessibleName();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (banner->accessibleName() != shown) {
                    shown = banner->accessibleName();
                    ++checks;
                }
                return checks >= 10;
            }(),
            10000);
        // Signed in: the rest of the run gets a window a busy machine can keep, so that
        // only the time spent signing in is what this test measures.
        page->setIntervals(1000000, 1000);
    };
    QTest::mouseClick(run.window->findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 30000);

    QCOMPARE(checks, 10);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
    QVERIFY(run.test.dialogs.shown.isEmpty());
}

void ProxyFlowTest::aServersOwn407IsARefusedAnswer_data()
{
    QTest::addColumn<bool>("forTheProgram"); // else for the checksum file
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QString>("text");

    const QString busy = QStringLiteral("Download server is busy.  Please try again in a few minutes.");
    const QString refused = QStringLiteral("Download failed.  Server may be busy.  Please try again in a few minutes.");
    QTest::newRow("checksum file, Basic") << false << QByteArray("Basic realm=\"proxy\"") << busy;
    QTest::newRow("checksum file, NTLM") << false << QByteArray("NTLM") << busy;
    QTest::newRow("program, Basic") << true << QByteArray("Basic realm=\"proxy\"") << refused;
    QTest::newRow("program, NTLM") << true << QByteArray("NTLM") << refused;
}

// The server itself (or anyone on the plain-http path) answers 407 while no proxy is in
// use: no sign-in dialog, no credentials of anyone's, and the run ends as for any other
// refused status.
void ProxyFlowTest::aServersOwn407IsARefusedAnswer()
{
    QFETCH(bool, forTheProgram);
    QFETCH(QByteArray, challenge);
    QFETCH(QString, text);

    HttpFixture server;
    server.setHandler([&](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5") && forTheProgram) {
            response.body = HttpFixture::checksumFile(setupSize);
        } else {
            response.status = 407;
            response.reason = "Proxy Authentication Required";
            response.headers = {{"Proxy-Authenticate", challenge}};
            response.body = "sign in here";
        }
        return response;
    });
    // A loopback URL goes past the proxy set for the test.
    WindowRun run(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(server.port()));
    QVERIFY(run.settled);
    run.session().setRetryTiming(compressedTiming());
    // As on Windows, where the system would sign on as the logged-on user.
    run.client->setSystemProxySignOn(true);
    run.test.dialogs.proxyAnswers.append(typedCredentials(rightUser + QLatin1Char(':') + rightPassword));
    QTest::mouseClick(run.window->findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 30000);

    QCOMPARE(run.test.dialogs.proxyAsks, QStringList());
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::ServerBusy});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown.constFirst().text, text);
    QVERIFY(run.test.platform.started.isEmpty());
    QCOMPARE(server.requests.size(), forTheProgram ? 2 : 1);
    for (const FixtureRequest &request : std::as_const(server.requests))
        QCOMPARE(request.header("Proxy-Authorization"), QByteArray());
    QVERIFY(m_proxy->requests.isEmpty());
}

QTEST_MAIN(ProxyFlowTest)
#include "tst_proxyflow.moc"
