#include "digest/digestworker.h"
#include "download/downloadtexts.h"
#include "download/responsehandling.h"
#include "net/httpclient.h"
#include "support/httpfixture.h"
#include "support/messagecapture.h"
#include "support/sessionrun.h"
#include "support/sessiontestaccess.h"
#include "support/testcertificate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// A session whose download URL points at an in-process server.
struct Run : HttpFixture, SessionRun {
    Run(const FixtureResponse &response, const QString &userInfo = QString())
        : SessionRun(QLatin1String("http://") + (userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@'))
                    + QStringLiteral("127.0.0.1:%1/pub/setup.exe?ignored=1").arg(port()))
    {
        respond(response);
        // The checksum file named the program these tests serve.
        DownloadSessionTestAccess::setDownloadSize(*session, programSize);
    }

    static constexpr qint64 programSize = 20000;
};

} // namespace

class TestSetupRequest : public QObject
{
    Q_OBJECT

private slots:
    void setupFileReceivesTheProgram_data();
    void setupFileReceivesTheProgram();
    void refusedStatusEndsRunBeforeAnyByte_data();
    void refusedStatusEndsRunBeforeAnyByte();
    void endlessProgramEndsAtItsSize_data();
    void endlessProgramEndsAtItsSize();
    void unopenableSetupFileEndsRun_data();
    void unopenableSetupFileEndsRun();
    void firstProgressReportChecksFreeSpace_data();
    void firstProgressReportChecksFreeSpace();
    void unsatisfiableRangeStartsTheFileOver();
    void certificateProblemIsNamedInItsBox();
    void digestsOfTheTransferVerifyTheProgram_data();
    void digestsOfTheTransferVerifyTheProgram();

private:
};

void TestSetupRequest::setupFileReceivesTheProgram_data()
{
    QTest::addColumn<QByteArray>("onDisk");  // null: no file
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("honourRange");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QByteArray>("range");   // the Range line sent, empty for none
    QTest::addColumn<QString>("debugLine");  // a line that must be written, or empty

    const QByteArray partial = HttpFixture::pattern(0, 12345);
    QTest::newRow("fresh over an older version") << QByteArray(5000, 'x') << false << true << QString()
                                                 << QByteArray() << QString();
    QTest::newRow("resumed, range honoured") << partial << true << true << QString() << QByteArray("bytes=12345-")
                                             << "size=7655, range=bytes 12345-19999/20000";
    QTest::newRow("resumed, range ignored: starts over") << partial << true << false << QString()
                                                         << QByteArray("bytes=12345-")
                                                         << "Range not honoured: downloading from the start";
    QTest::newRow("resumed from an empty file") << QByteArray("") << true << true << QString()
                                                << QByteArray("bytes=0-") << QString();
    QTest::newRow("no file yet") << QByteArray() << false << true << QString() << QByteArray() << QString();
    QTest::newRow("URL with user and password") << QByteArray() << false << true << "reader:s3cret"
                                                << QByteArray() << QString();
    // Left by an older version, or by a body that was not held to its length.
    QTest::newRow("longer than the program: fresh, no range past its end")
        << HttpFixture::pattern(0, 25000) << true << true << QString() << QByteArray() << QString();
}

void TestSetupRequest::setupFileReceivesTheProgram()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, resume);
    QFETCH(bool, honourRange);
    QFETCH(QString, userInfo);
    QFETCH(QByteArray, range);
    QFETCH(QString, debugLine);

    FixtureResponse response;
    response.patternLength = 20000;
    response.dripBytes = 4000;
    response.honourRange = honourRange;
    response.basicAuth = userInfo.toLatin1();
    MessageCapture messages;
    Run run(response, userInfo);
    if (!onDisk.isNull())
        QVERIFY(run.putSetupFile(onDisk));

    QSignalSpy done(run.client, &HttpClient::done);
    run.session->startDownload(resume);
    QTRY_VERIFY(!done.isEmpty() && !done.last().at(0).toBool() && run.idle());

    const FixtureRequest &sent = run.requests.last();
    QCOMPARE(sent.target, QByteArray("/pub/setup.exe"));
    QCOMPARE(sent.header("Host"), "127.0.0.1:" + QByteArray::number(run.port()));
    QCOMPARE(sent.header("Range"), range);
    QStringList ours;
    for (const auto &line : sent.headers) {
        if (QByteArrayList{"Host", "Accept", "Accept-Language", "Accept-Encoding", "Connection", "Range"}.contains(line.first))
            ours << QString::fromLatin1(line.first);
    }
    QStringList expectedOrder{"Host", "Accept", "Accept-Language", "Accept-Encoding", "Connection"};
    if (!range.isEmpty())
        expectedOrder << QStringLiteral("Range");
    QCOMPARE(ours, expectedOrder);

    QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, 20000));
    QCOMPARE(QFile::permissions(run.setupPath()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                 | QFile::ReadOther | QFile::ExeOther);
    QVERIFY(messages.lines.contains(QStringLiteral("Downloading to temp file: ") + run.setupPath()));
    if (!debugLine.isEmpty())
        QVERIFY2(messages.lines.contains(debugLine), qPrintable(messages.lines.join(QLatin1Char('\n'))));
    QVERIFY(run.refusals.isEmpty());
}

void TestSetupRequest::refusedStatusEndsRunBeforeAnyByte_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("headerLines"); // more response lines, one a line
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("debugLine");

    const QString busy = QStringLiteral("Download failed.  Server may be busy.  Please try again in a few minutes.");
    const QByteArray none;
    // Resumed requests ask for "bytes=1000-" of the 20000 bytes the checksum file names.
    QTest::newRow("fresh request 404") << 404 << QByteArray("Not Found") << none << false << QString() << busy
                                       << "Http error 404 - Not Found";
    // 500 passes with time and is asked again; 501 is final.
    QTest::newRow("resumed request 501") << 501 << QByteArray("Not Implemented") << none << true << QString()
                                         << busy << "Http error 501 - Not Implemented";
    QTest::newRow("404 with a user name in the URL") << 404 << QByteArray("Not Found") << none << false
                                                     << "reader:pw" << busy << "Http error 404 - Not Found";
    QTest::newRow("302")
        << 302 << QByteArray("Found") << QByteArray("Location: http://mirror.example.test/setup.exe") << false
        << QString()
        << "Download failed.  The server answered \"302 Found\" instead of sending the file.  "
           "Please try again in a few minutes."
        << "Redirected to: http://mirror.example.test/setup.exe";
    QTest::newRow("301 to a resumed request")
        << 301 << QByteArray("Moved Permanently") << QByteArray("Location: /new/setup.exe") << true << QString()
        << "Download failed.  The server answered \"301 Moved Permanently\" instead of sending the file.  "
           "Please try again in a few minutes."
        << "Redirected to: /new/setup.exe";
    QTest::newRow("gzip for a fresh start") << 200 << QByteArray("OK") << QByteArray("Content-Encoding: gzip")
                                            << false << QString() << busy << "Content-Encoding refused: gzip";
    QTest::newRow("gzip for a continued file")
        << 206 << QByteArray("Partial Content") << QByteArray("Content-Encoding: gzip\nContent-Range: bytes 1000-19999/20000")
        << true << QString() << busy << "Content-Encoding refused: gzip";
    QTest::newRow("206 from the wrong start")
        << 206 << QByteArray("Partial Content") << QByteArray("Content-Range: bytes 0-19999/20000") << true
        << QString() << busy << "Content-Range refused: bytes 0-19999/20000 (asked for bytes 1000- of 20000)";
    QTest::newRow("206 of another length")
        << 206 << QByteArray("Partial Content") << QByteArray("Content-Range: bytes 1000-29999/30000") << true
        << QString() << busy << "Content-Range refused: bytes 1000-29999/30000 (asked for bytes 1000- of 20000)";
    QTest::newRow("206 of an unknown length")
        << 206 << QByteArray("Partial Content") << QByteArray("Content-Range: bytes 1000-19999/*") << true
        << QString() << busy << "Content-Range refused: bytes 1000-19999/* (asked for bytes 1000- of 20000)";
    const QString page = QStringLiteral(
        "Download failed.  The network answered with a page instead of the Vantori Zoroduz Application setup "
        "program (for example a sign-in page).  Please try again once your Internet connection works.");
    QTest::newRow("sign-in page for a continued file")
        << 200 << QByteArray("OK") << QByteArray("Content-Type: text/html") << true << QString() << page
        << "Not the setup program: Content-Length 50000 (asked for bytes 1000- of 20000)";
    QTest::newRow("sign-in page for a fresh start")
        << 200 << QByteArray("OK") << QByteArray("Content-Type: text/html") << false << QString() << page
        << "Not the setup program: Content-Length 50000 (asked for bytes 0- of 20000)";
    QTest::newRow("206 longer than its range")
        << 206 << QByteArray("Partial Content") << QByteArray("Content-Range: bytes 1000-19999/20000") << true
        << QString() << page << "Not the setup program: Content-Length 50000 (asked for bytes 1000- of 20000)";
    QTest::newRow("206 without Content-Range") << 206 << QByteArray("Partial Content") << none << true << QString()
                                               << busy << "Content-Range refused: none (asked for bytes 1000- of 20000)";
}

void TestSetupRequest::refusedStatusEndsRunBeforeAnyByte()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, headerLines);
    QFETCH(bool, resume);
    QFETCH(QString, userInfo);
    QFETCH(QString, text);
    QFETCH(QString, debugLine);

    FixtureResponse response;
    response.status = status;
    response.reason = reason;
    for (const QByteArray &line : headerLines.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    response.body = QByteArray(50000, 'e');
    // The body comes in the same read as the header: refusing must still keep all of it out.
    response.oneWrite = true;
    MessageCapture messages;
    Run run(response, userInfo);
    const QByteArray partial = HttpFixture::pattern(0, 1000);
    QVERIFY(run.putSetupFile(partial));

    QSignalSpy done(run.client, &HttpClient::done);
    run.session->startDownload(resume);
    QTRY_VERIFY(!run.refusals.isEmpty());

    QCOMPARE(run.refusals.size(), 1);
    const Refusal &refusal = run.refusals[0];
    QCOMPARE(refusal.code, ExitCode::ServerBusy);
    QCOMPARE(refusal.box, Refusal::Box::CriticalClose);
    QCOMPARE(refusal.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(refusal.text, text);
    QVERIFY2(messages.lines.contains(debugLine), qPrintable(messages.lines.join(QLatin1Char('\n'))));
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(run.client->error(), HttpClient::Aborted);
    // The file stays as it was, for a fresh start too: only an accepted answer empties it.
    QCOMPARE(run.setupFileContent(), partial);
}

void TestSetupRequest::endlessProgramEndsAtItsSize_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("resume");
    QTest::newRow("until a close that never comes") << false << false;
    QTest::newRow("endless chunks") << true << false;
    QTest::newRow("continued, until a close that never comes") << false << true;
    QTest::newRow("continued, endless chunks") << true << true;
}

// The program followed by bytes without end, framed by no length: the file holds the
// program and not a byte more (for the next run to find whole), and the run ends with
// the overlong answer's box.
void TestSetupRequest::endlessProgramEndsAtItsSize()
{
    QFETCH(bool, chunked);
    QFETCH(bool, resume);

    FixtureResponse response;
    response.patternLength = Run::programSize;
    response.honourRange = true;
    response.chunked = chunked;
    response.noLength = !chunked;
    response.endless = true;
    Run run(response);
    if (resume)
        QVERIFY(run.putSetupFile(HttpFixture::pattern(0, 5000)));

    run.session->startDownload(resume);
    QTRY_VERIFY_WITH_TIMEOUT(!run.refusals.isEmpty(), 20000);

    QCOMPARE(run.refusals.size(), 1);
    QCOMPARE(run.refusals[0].code, ExitCode::DownloadFailed);
    QCOMPARE(run.refusals[0].box, Refusal::Box::WarningOk);
    QCOMPARE(run.refusals[0].text, downloadIncompleteText());
    QCOMPARE(run.requests.size(), 1);
    QVERIFY(run.setupFileContent() == HttpFixture::pattern(0, Run::programSize));
    QTRY_COMPARE(run.connectionCount(), 0);
    QVERIFY2(run.sentBodyBytes < Run::programSize + HttpClient::readBufferBytes + 16 * 1024 * 1024,
             qPrintable(QString::number(run.sentBodyBytes)));
}

void TestSetupRequest::unopenableSetupFileEndsRun_data()
{
    QTest::addColumn<QString>("inItsPlace");
    QTest::addColumn<QString>("text");

    const QString folderError = QStringLiteral(
        "Unable to download the Vantori Zoroduz Application: its download folder cannot be used.\n\n%1\n%2\n\n"
        "Please check the folder and run the installer again.");
    QTest::newRow("a folder") << "folder"
                              << folderError.arg(QStringLiteral("%1"),
                                                 QStringLiteral("Something other than a file stands in its place."));
    QTest::newRow("a link to a file elsewhere")
        << "link"
        << folderError.arg(QStringLiteral("%1"),
                           QStringLiteral("A link stands in its place, and the installer does not write through links."));
    // The system refuses to write a program that runs.
    QTest::newRow("the setup program, still running")
        << "running" << QStringLiteral("Unable to download the latest Vantori Zoroduz Application.  Please close all "
                                       "other programs, log off any other users from the computer, and run the "
                                       "installer again.");
}

void TestSetupRequest::unopenableSetupFileEndsRun()
{
    QFETCH(QString, inItsPlace);
    QFETCH(QString, text);

    Run run(FixtureResponse{});
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), target));
    const QByteArray targetContent = readWholeFile(target);
    QProcess running;
    if (inItsPlace == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(run.setupPath()));
    if (inItsPlace == QLatin1String("link"))
        QVERIFY(QFile::link(target, run.setupPath()));
    if (inItsPlace == QLatin1String("running")) {
        QVERIFY(QFile::copy(target, run.setupPath()));
        running.start(run.setupPath(), {QStringLiteral("600")});
        QVERIFY(running.waitForStarted());
    }

    run.session->startDownload(false);
    running.kill();
    running.waitForFinished();

    QCOMPARE(run.refusals.size(), 1);
    QCOMPARE(run.refusals[0].code, ExitCode::SetupFileNotWritable);
    QCOMPARE(run.refusals[0].box, Refusal::Box::CriticalClose);
    QCOMPARE(run.refusals[0].title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(run.refusals[0].text, text.arg(run.setupPath()));
    QVERIFY(run.idle()); // nothing was queued
    QTest::qWait(0);
    QVERIFY(run.requests.isEmpty());
    // Whatever stood there is left as it was.
    QCOMPARE(readWholeFile(target), targetContent);
    if (inItsPlace == QLatin1String("running"))
        QCOMPARE(readWholeFile(run.setupPath()), targetContent);
}

void TestSetupRequest::firstProgressReportChecksFreeSpace_data()
{
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<bool>("refused");

    QTest::newRow("more free than announced") << (quint64(1) << 40) << false;
    QTest::newRow("less free than announced") << quint64(1000) << true;
}

void TestSetupRequest::firstProgressReportChecksFreeSpace()
{
    QFETCH(quint64, freeBytes);
    QFETCH(bool, refused);

    FixtureResponse response;
    response.patternLength = 20000;
    Run run(response);
    run.platform.free = freeBytes; // the body announces 20000 bytes
    QSignalSpy shown(run.session.get(), &DownloadSession::transferShown);

    QSignalSpy done(run.client, &HttpClient::done);
    run.session->startDownload(false);
    QTRY_VERIFY(!done.isEmpty() && run.idle());

    if (refused) {
        QCOMPARE(run.refusals.size(), 1);
        QCOMPARE(run.refusals[0].code, ExitCode::InsufficientDiskSpace);
        QCOMPARE(run.refusals[0].text,
                 QStringLiteral("Unable to complete installation.\nThere is not enough available disk space to "
                                "download and run the installer.  Please free up additional disk space and try "
                                "again."));
        QCOMPARE(run.client->error(), HttpClient::Aborted);
        QCOMPARE(shown.size(), 0);
    } else {
        QVERIFY(run.refusals.isEmpty());
        QCOMPARE(shown.size(), 1);
    }
}

void TestSetupRequest::unsatisfiableRangeStartsTheFileOver()
{
    MessageCapture messages;
    Run run(FixtureResponse{});
    run.setHandler([](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.header("Range").isEmpty()) {
            response.patternLength = Run::programSize;
        } else {
            response.status = 416;
            response.reason = "Range Not Satisfiable";
            response.headers = {{"Content-Range", "bytes */" + QByteArray::number(Run::programSize)}};
            response.body = "<html>416</html>";
            response.oneWrite = true;
        }
        return response;
    });
    // Bytes that are no prefix of the server's program, which the server answers with 416.
    QVERIFY(run.putSetupFile(QByteArray(Run::programSize - 1, 'x')));

    QSignalSpy done(run.client, &HttpClient::done);
    run.session->startDownload(true);
    QTRY_VERIFY(run.requests.size() == 2 && !done.isEmpty() && !done.last().at(0).toBool() && run.idle());

    QCOMPARE(run.requests.at(0).header("Range"), "bytes=" + QByteArray::number(Run::programSize - 1) + '-');
    QCOMPARE(run.requests.at(1).header("Range"), QByteArray());
    QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, Run::programSize));
    QVERIFY(messages.lines.contains(QStringLiteral("Range not satisfiable: downloading from the start")));
    QVERIFY(run.refusals.isEmpty());
}

void TestSetupRequest::certificateProblemIsNamedInItsBox()
{
    QTemporaryDir dir;
    const std::optional<QSslConfiguration> tls = selfSignedServerTls(dir, QStringLiteral("IP:127.0.0.1"));
    if (!tls)
        QSKIP("openssl cannot make a test certificate here");
    HttpFixture server(*tls);
    SessionRun run(QStringLiteral("https://127.0.0.1:%1/pub/setup.exe").arg(server.port()));

    run.session->startDownload(false);
    QTRY_VERIFY_WITH_TIMEOUT(!run.refusals.isEmpty(), 20000);

    QCOMPARE(run.refusals.size(), 1);
    const Refusal &box = run.refusals[0];
    QCOMPARE(box.code, ExitCode::DownloadFailed);
    QCOMPARE(box.box, Refusal::Box::WarningOk);
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("The secure connection to 127.0.0.1 failed: the server's certificate was not "
                                      "accepted.\nThe certificate is self-signed, and untrusted"));
    QVERIFY(server.requests.isEmpty());
}

void TestSetupRequest::digestsOfTheTransferVerifyTheProgram_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // null: no file
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("heldUntilTheLastByte");
    QTest::addColumn<bool>("verified");

    const QByteArray partial = HttpFixture::pattern(0, 12345);
    QByteArray wrongEarlierByte = partial;
    wrongEarlierByte[6000] = char(wrongEarlierByte[6000] ^ 0x20);
    QTest::newRow("fresh") << QByteArray() << false << false << true;
    // Only a digest that covers the bytes on disk as well can match the whole program's.
    QTest::newRow("continued: the earlier bytes are covered") << partial << true << false << true;
    QTest::newRow("continued over a wrong earlier byte") << wrongEarlierByte << true << false << false;
    QTest::newRow("a worker slower than the transfer") << QByteArray() << false << true << true;
    QTest::newRow("continued, with a worker slower than the transfer") << partial << true << true << true;
}

// The transfer feeds the digests; when it ends the file on disk is read back once and
// the program is verified against the MD5 the checksum file named.
void TestSetupRequest::digestsOfTheTransferVerifyTheProgram()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, resume);
    QFETCH(bool, heldUntilTheLastByte);
    QFETCH(bool, verified);

    FixtureResponse response;
    response.patternLength = Run::programSize;
    response.dripBytes = 4000;
    response.honourRange = true;
    MessageCapture messages;
    Run run(response);
    const QByteArray program = HttpFixture::pattern(0, Run::programSize);
    DownloadSessionTestAccess::setExpectedMd5(
        *run.session, QString::fromLatin1(QCryptographicHash::hash(program, QCryptographicHash::Md5).toHex()));
    // The checksum file was the request before this one.
    DownloadSessionTestAccess::setChecksumRequestId(*run.session, 1);
    if (!onDisk.isNull())
        QVERIFY(run.putSetupFile(onDisk));

    DigestWorker &digests = DownloadSessionTestAccess::digests(*run.session);
    digests.setHeld(heldUntilTheLastByte);
    qint64 hashedAtTheLastByte = -1;
    QObject::connect(run.client, &HttpClient::dataReadProgress, run.session.get(), [&](int done, int total) {
        if (done < total)
            return;
        hashedAtTheLastByte = digests.hashedBytes();
        digests.setHeld(false);
    });
    run.session->startDownload(resume);
    QTRY_VERIFY(run.idle());

    QCOMPARE(run.setupFileContent(), resume ? onDisk + program.mid(onDisk.size()) : program);
    if (heldUntilTheLastByte)
        QCOMPARE(hashedAtTheLastByte, 0);
    QVERIFY(!digests.isRunning());
    // Checked through the digests of the transfer, not by a second MD5 pass.
    QVERIFY2(!messages.lines.filter(QRegularExpression(QStringLiteral("^Transfer \\d+ ms, read back"))).isEmpty(),
             qPrintable(messages.lines.join(QLatin1Char('\n'))));
    QVERIFY(messages.lines.filter(QStringLiteral("MD5 file name")).isEmpty());
    QCOMPARE(DownloadSessionTestAccess::isComplete(*run.session), verified);
    if (verified) {
        QVERIFY(run.refusals.isEmpty());
    } else {
        QCOMPARE(run.refusals.size(), 1);
        QCOMPARE(run.refusals.constFirst().text, downloadCorruptText());
        QCOMPARE(run.refusals.constFirst().code, ExitCode::DownloadFailed);
    }
}

QTEST_MAIN(TestSetupRequest)
#include "tst_setuprequest.moc"
