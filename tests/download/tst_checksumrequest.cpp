// The checksum file's request as the session makes it, against in-process servers.
#include "download/downloadtexts.h"
#include "support/httpfixture.h"
#include "support/messagecapture.h"
#include "support/sessionrun.h"
#include "support/testcertificate.h"

#include <QTest>

// Qt Test runs a slot whose name ends in _data first, then the slot of the same name once per row
// of that table.
class ChecksumRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void checksumFileComesFromItsOwnServer_data();
    void checksumFileComesFromItsOwnServer();
    void refusedChecksumFileNamesItsReasonInTheDebugOutput_data();
    void refusedChecksumFileNamesItsReasonInTheDebugOutput();
    void certificateProblemIsNamedInTheDebugOutput();
};

void ChecksumRequestTest::checksumFileComesFromItsOwnServer_data()
{
    QTest::addColumn<bool>("otherServer");

    QTest::newRow("another port") << true;
    QTest::newRow("the download server") << false;
}

void ChecksumRequestTest::checksumFileComesFromItsOwnServer()
{
    QFETCH(bool, otherServer);

    // Both servers offer the same program, so a request sent to the wrong one would still be
    // answered. The request lists, not the outcome, show which server was asked.
    HttpFixture downloads;
    HttpFixture checksums;
    downloads.serveProgram(30000);
    checksums.serveProgram(30000);
    // A reference, not a copy: in the second row it is the download server itself, and both URLs
    // carry the same port.
    HttpFixture &md5Server = otherServer ? checksums : downloads;
    SessionRun run(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(downloads.port()),
                   QStringLiteral("http://127.0.0.1:%1/pc/setup.exe.md5").arg(md5Server.port()));
    QVERIFY(run.settled);

    QVERIFY(run.session->prepareDownloadFolder());
    QVERIFY(run.session->start());
    // Waiting here runs the event loop, which the in-process servers need in order to answer.
    QTRY_COMPARE(run.handOffs, 1);

    QVERIFY(run.refusals.isEmpty());
    QCOMPARE(checksums.requests.size(), otherServer ? 1 : 0);
    // With two servers each gets one request. With one server it gets both, checksum file and
    // program, and the other list stays at 0.
    QCOMPARE(downloads.requests.size(), otherServer ? 1 : 2);
    QCOMPARE(md5Server.requests.constFirst().target, QByteArray("/pc/setup.exe.md5"));
    QCOMPARE(md5Server.requests.constFirst().header("Host"), "127.0.0.1:" + QByteArray::number(md5Server.port()));
    // Together with constFirst above, this fixes the order on a shared server: the checksum file
    // is asked for first, the program last.
    QCOMPARE(downloads.requests.constLast().target, QByteArray("/pc/setup.exe"));
}

void ChecksumRequestTest::refusedChecksumFileNamesItsReasonInTheDebugOutput_data()
{
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<QString>("line");

    FixtureResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "<html>not here</html>";
    FixtureResponse moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = {{"Location", "http://mirror.example.test/pc/setup.exe.md5"}};
    FixtureResponse compressed;
    compressed.headers = {{"Content-Encoding", "gzip"}};
    // The length is given because the bytes contain zeros; without it the array would end after
    // the first three.
    compressed.body = QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    FixtureResponse noDigest;
    // This body and the next lack one needed entry each and carry the other, so the expected line
    // has to name the entry that is absent.
    noDigest.body = "Content-Length=30000\nLast-Modified=Wed Dec 16 00:39:58 2026\n";
    FixtureResponse noSize;
    noSize.body = "MD5=0123456789abcdef0123456789abcdef\n";

    // Longer than any checksum file, with no length to tell it before it arrives.
    FixtureResponse endless;
    endless.body = HttpFixture::checksumFile(30000);
    // The padding alone passes the 65536 bytes named in the expected line, whatever the part
    // before it measures.
    endless.body += QByteArray(100000, '\n');
    endless.noLength = true;
    FixtureResponse serversOwn407;
    serversOwn407.status = 407;
    serversOwn407.reason = "Proxy Authentication Required";
    serversOwn407.headers = {{"Proxy-Authenticate", "NTLM"}};

    QTest::newRow("a status") << missing << "Checksum file refused: the server answered 404 Not Found";
    QTest::newRow("a redirect")
        << moved
        << "Checksum file refused: the server answered 302 Found and pointed to "
           "http://mirror.example.test/pc/setup.exe.md5";
    QTest::newRow("a foreign encoding") << compressed << "Checksum file refused: it came with Content-Encoding gzip";
    QTest::newRow("no MD5") << noDigest << "Checksum file refused: it names no MD5 of 32 hexadecimal digits";
    QTest::newRow("no size") << noSize << "Checksum file refused: it names no Content-Length above 0";
    // This row expects "request failed", not "refused": the transfer is broken off on the way, so
    // there is no whole answer to judge.
    QTest::newRow("longer than any checksum file, without a length")
        << endless << "Checksum file request failed: The answer went on past the 65536 bytes expected";
    QTest::newRow("a 407 from the server itself")
        << serversOwn407 << "Checksum file refused: the server answered 407 Proxy Authentication Required";
}

void ChecksumRequestTest::refusedChecksumFileNamesItsReasonInTheDebugOutput()
{
    QFETCH(FixtureResponse, response);
    QFETCH(QString, line);

    // Capturing starts before the session exists, so its first lines are caught too.
    MessageCapture messages;
    HttpFixture server;
    server.respond(response);
    SessionRun run(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(server.port()));
    QVERIFY(run.settled);
    QVERIFY(run.session->prepareDownloadFolder());
    QVERIFY(run.session->start());
    QTRY_COMPARE(run.refusals.size(), 1);

    // The box stays the design's generic one; the debug output says why.
    QCOMPARE(run.refusals[0].text, serverBusyText());
    QCOMPARE(run.refusals[0].code, ExitCode::ServerBusy);
    // The comparison is with whole lines, so a changed word or extra text fails; the failure
    // message then prints everything captured.
    QVERIFY2(messages.lines.contains(line), qPrintable(messages.lines.join(QLatin1Char('\n'))));
}

void ChecksumRequestTest::certificateProblemIsNamedInTheDebugOutput()
{
    QTemporaryDir dir;
    // The certificate is made for the address in the URL, so a name mismatch is ruled out and the
    // self-signing is left as the problem.
    const std::optional<QSslConfiguration> tls = selfSignedServerTls(dir, QStringLiteral("IP:127.0.0.1"));
    if (!tls)
        QSKIP("openssl cannot make a test certificate here");
    HttpFixture server(*tls);
    MessageCapture messages;
    SessionRun run(QStringLiteral("https://127.0.0.1:%1/pc/setup.exe").arg(server.port()));
    QVERIFY(run.settled);
    QVERIFY(run.session->prepareDownloadFolder());
    QVERIFY(run.session->start());
    QTRY_VERIFY_WITH_TIMEOUT(!run.refusals.isEmpty(), 20000);

    const QString problem = QStringLiteral("The secure connection to 127.0.0.1 failed: the server's certificate was "
                                           "not accepted.\nThe certificate is self-signed, and untrusted");
    // Unlike the refusals in the table above, this one puts the exact reason in the box, and the
    // debug line repeats it after a prefix.
    QCOMPARE(run.refusals[0].text, problem);
    QCOMPARE(run.refusals[0].code, ExitCode::DownloadFailed);
    QVERIFY2(messages.lines.contains(QStringLiteral("Checksum file request failed: ") + problem),
             qPrintable(messages.lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(ChecksumRequestTest)
#include "tst_checksumrequest.moc"
