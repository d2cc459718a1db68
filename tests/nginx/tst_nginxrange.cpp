#include "net/httpclient.h"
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
// Large enough that a client reading ahead without bound would draw many megabytes.
constexpr qint64 refusedSize = 64 * 1024 * 1024;
constexpr qint64 fillerSize = 16 * 1024 * 1024;
}

// nginx serves the setup program; its access log shows the Range each request
// carried and the status it got, and how much of a refused answer's body it sent.
class TestNginxRange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rangeOnlyWhenResuming_data();
    void rangeOnlyWhenResuming();
    void refusedAnswerDrawsLittleOfItsBody();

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
    // The same program gzip-encoded, as a misconfigured server or proxy sends it: refused
    // at its header.
    QVERIFY(QDir(prefix).mkpath(QStringLiteral("www/gz")));
    QFile encoded(prefix + QLatin1String("/www/gz/setup.exe"));
    QVERIFY(encoded.open(QIODevice::WriteOnly));
    QVERIFY(encoded.resize(refusedSize));
    encoded.close();
    QFile filler(prefix + QLatin1String("/www/pub/filler.bin"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    QVERIFY(filler.resize(fillerSize));
    filler.close();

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
                     "  log_format sent '$body_bytes_sent';\n"
                     "  server {\n"
                     "    listen 127.0.0.1:%2 sndbuf=32k; root %1/www;\n"
                     "    location /gz/ { add_header Content-Encoding gzip; access_log %1/sent.log sent; }\n"
                     "  }\n"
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

// A refused answer is dropped at its header, having drawn at most 1 MiB of its body, even
// where the refusal lands late: here the client's thread is busy fetching 16 MiB from the
// same server meanwhile, while Qt's network thread goes on reading. What nginx sent beyond
// that is what the two sockets between hold (its own kept at 32 KiB); a client that read
// on into the reply's full buffer would have drawn 8 MiB (measured: 9.1-10.7 MB sent, and
// 0.8-3.0 MB with the buffer held small).
void TestNginxRange::refusedAnswerDrawsLittleOfItsBody()
{
    HttpClient client;
    QSignalSpy done(&client, &HttpClient::done);
    qint64 fillerBytes = 0;
    connect(&client, &HttpClient::responseHeaderReceived, this, [&] {
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, m_port);
        if (filler.waitForConnected(10000)) {
            filler.write("GET /pub/filler.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
            while (filler.waitForReadyRead(10000))
                fillerBytes += filler.readAll().size();
        }
        client.abort();
    });
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), QStringLiteral("/gz/setup.exe"));
    header.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    client.request(QUrl(QStringLiteral("http://127.0.0.1:%1/gz/setup.exe").arg(m_port)), header);
    QVERIFY(done.wait(20000));
    QCOMPARE(client.error(), HttpClient::Aborted);
    QVERIFY(fillerBytes > fillerSize);

    QFile log(m_prefix.filePath(QStringLiteral("sent.log")));
    QTRY_VERIFY_WITH_TIMEOUT(log.size() > 0, 10000);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const qint64 sent = log.readAll().trimmed().toLongLong();
    // What the sockets hold stays well below 4 MiB here: the receiving one grows only
    // as fast as it is read.
    QVERIFY2(sent <= 5 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes sent").arg(sent)));
    qInfo("%lld bytes sent", sent);
}

QTEST_MAIN(TestNginxRange)
#include "tst_nginxrange.moc"
