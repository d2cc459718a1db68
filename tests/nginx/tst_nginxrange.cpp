#include "support/httpfixture.h"
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr qint64 programSize = 300000;
}

// nginx serves the setup program; its access log shows the Range each request
// carried and the status it got.
class TestNginxRange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rangeOnlyWhenResuming_data();
    void rangeOnlyWhenResuming();

private:
    QString accessLog() const;

    QTemporaryDir m_prefix;
    QProcess m_nginx;
    quint16 m_port = 0;
};

void TestNginxRange::initTestCase()
{
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/local/sbin"});
    if (nginx.isEmpty())
        QSKIP("nginx is not installed (scripts/install-deps installs it)");

    {
        QTcpServer probe; // a port the system has just handed out
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
    }
    const QString prefix = m_prefix.path();
    QVERIFY(QDir(prefix).mkpath(QStringLiteral("www/pub")));
    QFile program(prefix + QLatin1String("/www/pub/setup.exe"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write(HttpFixture::pattern(0, programSize));
    program.close();

    QFile config(prefix + QLatin1String("/nginx.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "master_process off;\n"
                     "daemon off;\n"
                     "pid %1/nginx.pid;\n"
                     "error_log %1/error.log;\n"
                     "events { worker_connections 16; }\n"
                     "http {\n"
                     "  client_body_temp_path %1/client_body;\n"
                     "  proxy_temp_path %1/proxy;\n"
                     "  fastcgi_temp_path %1/fastcgi;\n"
                     "  uwsgi_temp_path %1/uwsgi;\n"
                     "  scgi_temp_path %1/scgi;\n"
                     "  log_format ranges '$request|$http_range|$status';\n"
                     "  access_log %1/access.log ranges;\n"
                     "  server { listen 127.0.0.1:%2; root %1/www; }\n"
                     "}\n")
                     .arg(prefix)
                     .arg(m_port)
                     .toUtf8());
    config.close();

    m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    m_nginx.start(nginx, {"-p", prefix, "-c", prefix + QLatin1String("/nginx.conf"), "-e",
                          prefix + QLatin1String("/error.log")});
    QVERIFY(m_nginx.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        }() || m_nginx.state() == QProcess::NotRunning,
        20000);
    QVERIFY2(m_nginx.state() == QProcess::Running, "nginx did not start; see error.log in its prefix");
}

void TestNginxRange::cleanupTestCase()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(10000))
            m_nginx.kill();
        m_nginx.waitForFinished();
    }
}

QString TestNginxRange::accessLog() const
{
    QFile log(m_prefix.filePath(QStringLiteral("access.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestNginxRange::rangeOnlyWhenResuming_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("fresh") << qint64(-1) << false << "GET /pub/setup.exe HTTP/1.1|-|200";
    QTest::newRow("resumed") << qint64(123456) << true << "GET /pub/setup.exe HTTP/1.1|bytes=123456-|206";
}

void TestNginxRange::rangeOnlyWhenResuming()
{
    QFETCH(qint64, onDisk);
    QFETCH(bool, resume);
    QFETCH(QString, logLine);

    WindowRun run(QStringLiteral("http://127.0.0.1:%1/pub/setup.exe").arg(m_port));
    // The checksum file named nginx's program.
    DownloadSessionTestAccess::setDownloadSize(run.window->session(), programSize);
    if (onDisk >= 0)
        QVERIFY(run.putSetupFile(HttpFixture::pattern(0, onDisk)));
    const qsizetype logBefore = accessLog().size();

    QSignalSpy done(run.client, &HttpClient::done);
    run.window->session().startDownload(resume);
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && run.idle(), 20000);

    QCOMPARE(done.last().at(0).toBool(), false);
    QVERIFY(run.test.exits.isEmpty());
    QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, programSize));
    // nginx writes the line once the response is out, which may be just after the client is done.
    QTRY_COMPARE_WITH_TIMEOUT(accessLog().mid(logBefore).trimmed(), logLine, 10000);
}

QTEST_MAIN(TestNginxRange)
#include "tst_nginxrange.moc"
