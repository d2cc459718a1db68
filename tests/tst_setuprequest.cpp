/*
 * Follows the request for the setup program from its header lines to the file on disk, against an
 * HTTP server inside the test process. Two table tests call setupRequestHeader and handleResponse
 * directly. The others build a Run, prepare what stands at the setup path, call startDownload on
 * the window and look at the recorded requests, boxes and exit codes. Where bytes or a refusal are
 * to come over the network, they first wait with the event loop running, since server and client
 * both depend on it.
 */
#include "download/httpclient.h"
#include "download/requestheaders.h"
#include "download/responsehandling.h"
#include "support/httpfixture.h"
#include "support/windowrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A message handler is a plain function pointer and cannot capture anything, so it finds its list
// through this pointer. There is room for one MessageCapture at a time: the end of a second one
// would clear the pointer for the first.
QStringList *capturedLines = nullptr;

// Collects the diagnostic lines while it lives.
struct MessageCapture {
    QStringList lines;
    QtMessageHandler previous;

    MessageCapture()
    {
        // Set before the handler is installed, as a message may arrive from then on and the
        // handler uses the pointer unchecked.
        capturedLines = &lines;
        // Lines are collected and not passed on to the previous handler, so they do not appear in
        // the test output unless a failure prints them.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            capturedLines->append(text);
        });
    }
    ~MessageCapture()
    {
        // The reverse of the constructor's order: the handler goes first, so no message can meet
        // the null pointer.
        qInstallMessageHandler(previous);
        capturedLines = nullptr;
    }
};

// A window whose download URL points at an in-process server.
struct Run : HttpFixture, WindowRun {
    Run(const FixtureResponse &response, const QString &userInfo = QString())
        : WindowRun(QLatin1String("http://") + (userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@'))
                    + QStringLiteral("127.0.0.1:%1/pub/setup.exe?ignored=1").arg(port()))
    {
        // Early enough although the window already exists: a request for the program goes out only
        // when a test calls startDownload.
        respond(response);
    }
};

} // namespace

class TestSetupRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headerLinesAndOrder_data();
    void headerLinesAndOrder();
    void responseHandlingByStatus_data();
    void responseHandlingByStatus();
    void setupFileReceivesTheProgram_data();
    void setupFileReceivesTheProgram();
    void refusedStatusEndsRunBeforeAnyByte_data();
    void refusedStatusEndsRunBeforeAnyByte();
    void unopenableSetupFileEndsRun_data();
    void unopenableSetupFileEndsRun();
    void firstProgressReportChecksFreeSpace_data();
    void firstProgressReportChecksFreeSpace();

private:
    // Kept as a member so that the folder outlives all tests; it is the current folder of the
    // process until the end.
    QTemporaryDir m_workDir;
};

void TestSetupRequest::initTestCase()
{
    // custom.cfg is read from the current folder.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
}

void TestSetupRequest::headerLinesAndOrder_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // The part shared by all rows, from Accept down to the blank line that closes the header. Rows
    // differ only in the request line and in Host.
    const QString accept = QStringLiteral(
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Accept-Language: en-us\r\nAccept-Encoding: identity\r\nConnection: Keep-Alive\r\n\r\n");
    // Host goes without the port even where the URL names 8080, and nothing after the path is
    // sent.
    QTest::newRow("port, query and fragment stay out")
        << "http://downloads.example.test:8080/vantoriconnect/PC/QuibWorldLatest.exe?v=2#top"
        << "GET /vantoriconnect/PC/QuibWorldLatest.exe HTTP/1.1\r\nHost: downloads.example.test\r\n" + accept;
    // %3C and %20 must reach the server as written. Decoding the path would put a bare space into
    // the request line, where a space separates the fields.
    QTest::newRow("encoded path keeps its escapes")
        << "http://h.example.test/dir/Quib%3CWorld%20Latest.exe"
        << "GET /dir/Quib%3CWorld%20Latest.exe HTTP/1.1\r\nHost: h.example.test\r\n" + accept;
    // The brackets belong to the address in Host and must not be lost when it is taken from the
    // URL.
    QTest::newRow("IPv6 literal") << "http://[::1]:8080/a.exe" << "GET /a.exe HTTP/1.1\r\nHost: [::1]\r\n" + accept;
}

void TestSetupRequest::headerLinesAndOrder()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // The whole text is compared at once, so order, spelling and line ends count as well as the
    // values.
    QCOMPARE(setupRequestHeader(QUrl(url)).toString(), expected);
}

void TestSetupRequest::responseHandlingByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("setupRequest");
    QTest::addColumn<bool>("firstSetupRequest");
    QTest::addColumn<bool>("fileHasContent");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("rangeLines");
    QTest::addColumn<bool>("startOver");

    // For the checksum file a bad status is not refused here; its content is judged when the
    // request has finished.
    QTest::newRow("checksum file 404 is judged later") << 404 << false << false << false << false << false << false;
    QTest::newRow("checksum file 206 writes range lines") << 206 << false << false << false << false << true << false;
    QTest::newRow("first setup request 200") << 200 << true << true << false << false << false << false;
    // The range lines are left out for the first setup request even with a 206 and content on
    // disk; the next row shows that a later one has them.
    QTest::newRow("first setup request 206") << 206 << true << true << true << false << false << false;
    QTest::newRow("later resumed request 206") << 206 << true << false << true << false << true << false;
    QTest::newRow("first setup request 404") << 404 << true << true << false << true << false << false;
    QTest::newRow("first resumed request 416") << 416 << true << false << true << true << false << false;
    QTest::newRow("later resumed request 500") << 500 << true << false << true << true << false << false;
    // Redirects are not followed: a 302 is refused like any other status that does not bring the
    // program.
    QTest::newRow("redirect") << 302 << true << true << false << true << false << false;
    // A 200 brings the program from byte 0. The content on disk has to be dropped, or the whole
    // file would be appended to the part already there. With an empty file, as in the first 200
    // row, there is nothing to drop.
    QTest::newRow("resumed request answered 200") << 200 << true << false << true << false << false << true;
    QTest::newRow("first request resumed across runs answered 200") << 200 << true << true << true << false << false
                                                                   << true;
}

void TestSetupRequest::responseHandlingByStatus()
{
    QFETCH(int, status);
    QFETCH(bool, setupRequest);
    QFETCH(bool, firstSetupRequest);
    QFETCH(bool, fileHasContent);
    QFETCH(bool, refuse);
    QFETCH(bool, rangeLines);
    QFETCH(bool, startOver);

    const ResponseHandling handling = handleResponse(status, setupRequest, firstSetupRequest, fileHasContent);
    QCOMPARE(handling.refuse, refuse);
    QCOMPARE(handling.rangeLines, rangeLines);
    QCOMPARE(handling.startOver, startOver);
}

void TestSetupRequest::setupFileReceivesTheProgram_data()
{
    QTest::addColumn<QByteArray>("onDisk");  // null: no file
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("honourRange");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QByteArray>("range");   // the Range line sent, empty for none
    QTest::addColumn<QString>("debugLine");  // a line that must be written, or empty

    const QByteArray partial = HttpFixture::pattern(0, 12345);
    // Resume is false, so the 5000 old bytes must be gone and no Range line sent, even though the
    // file exists.
    QTest::newRow("fresh over an older version") << QByteArray(5000, 'x') << false << true << QString()
                                                 << QByteArray() << QString();
    // 12345 bytes are there, so the first one asked for has index 12345. Of 20000 bytes 7655
    // remain, the last with index 19999.
    QTest::newRow("resumed, range honoured") << partial << true << true << QString() << QByteArray("bytes=12345-")
                                             << "size=7655, range=bytes 12345-19999/20000";
    // The same request, but the server sends all 20000 bytes. Appending them would leave 32345
    // bytes, so the file is emptied first.
    QTest::newRow("resumed, range ignored: starts over") << partial << true << false << QString()
                                                         << QByteArray("bytes=12345-")
                                                         << "Range not honoured: downloading from the start";
    // An empty file that exists, not a missing one. Resuming it still sends a Range line, from
    // byte 0.
    QTest::newRow("resumed from an empty file") << QByteArray("") << true << true << QString()
                                                << QByteArray("bytes=0-") << QString();
    // A null array leaves the setup path empty, so the download has to create the file.
    QTest::newRow("no file yet") << QByteArray() << false << true << QString() << QByteArray() << QString();
    QTest::newRow("URL with user and password") << QByteArray() << false << true << "reader:s3cret"
                                                << QByteArray() << QString();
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
    // isNull and not isEmpty: an empty array still has to create a file of 0 bytes.
    if (!onDisk.isNull())
        QVERIFY(run.putSetupFile(onDisk));

    // Attached before the start so that no signal is missed.
    QSignalSpy done(run.client, &HttpClient::done);
    run.window->startDownload(resume);
    // done carries true for an error. The last one counts, and the client must also be idle, so
    // that the file is not read while something is still queued.
    QTRY_VERIFY(!done.isEmpty() && !done.last().at(0).toBool() && run.idle());

    const FixtureRequest &sent = run.requests.last();
    // The URL's "?ignored=1" and its port are not sent, here checked on what the server really
    // received.
    QCOMPARE(sent.target, QByteArray("/pub/setup.exe"));
    QCOMPARE(sent.header("Host"), QByteArray("127.0.0.1"));
    QCOMPARE(sent.header("Range"), range);
    // Only these six names are looked at, so a line added for the user name and password does not
    // disturb the order. A line sent twice would be listed twice and fail the comparison.
    QStringList ours;
    for (const auto &line : sent.headers) {
        if (QByteArrayList{"Host", "Accept", "Accept-Language", "Accept-Encoding", "Connection", "Range"}.contains(line.first))
            ours << QString::fromLatin1(line.first);
    }
    QStringList expectedOrder{"Host", "Accept", "Accept-Language", "Accept-Encoding", "Connection"};
    // Range, when sent, comes last.
    if (!range.isEmpty())
        expectedOrder << QStringLiteral("Range");
    QCOMPARE(ours, expectedOrder);

    QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, 20000));
    // Qt also reports what the current user may do, in the User bits. They depend on who runs the
    // test and are masked out, which leaves rwxr-xr-x.
    QCOMPARE(QFile::permissions(run.setupPath()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                 | QFile::ReadOther | QFile::ExeOther);
    QVERIFY(messages.lines.contains(QStringLiteral("Downloading to temp file: ") + run.setupPath()));
    // On failure all collected lines are printed, as the capture has kept them from the normal
    // output.
    if (!debugLine.isEmpty())
        QVERIFY2(messages.lines.contains(debugLine), qPrintable(messages.lines.join(QLatin1Char('\n'))));
    QVERIFY(run.test.exits.isEmpty());
    QVERIFY(run.test.dialogs.shown.isEmpty());
}

void TestSetupRequest::refusedStatusEndsRunBeforeAnyByte_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("userInfo");

    QTest::newRow("fresh request 404") << 404 << QByteArray("Not Found") << false << QString();
    QTest::newRow("resumed request 416") << 416 << QByteArray("Range Not Satisfiable") << true << QString();
    QTest::newRow("resumed request 500") << 500 << QByteArray("Internal Server Error") << true << QString();
    QTest::newRow("redirect") << 302 << QByteArray("Found") << false << QString();
    QTest::newRow("404 with a user name in the URL") << 404 << QByteArray("Not Found") << false << "reader:pw";
}

void TestSetupRequest::refusedStatusEndsRunBeforeAnyByte()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(bool, resume);
    QFETCH(QString, userInfo);

    FixtureResponse response;
    response.status = status;
    response.reason = reason;
    // Long and unlike the pattern on disk, so that any part of the error page reaching the setup
    // file would show.
    response.body = QByteArray(50000, 'e');
    MessageCapture messages;
    Run run(response, userInfo);
    const QByteArray partial = HttpFixture::pattern(0, 1000);
    QVERIFY(run.putSetupFile(partial));

    QSignalSpy done(run.client, &HttpClient::done);
    run.window->startDownload(resume);
    // Waits for the exit code and not for done, because ending the run is what is tested.
    QTRY_VERIFY(!run.test.exits.isEmpty());

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::ServerBusy});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown &box = run.test.dialogs.shown[0];
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("Download failed.  Server may be busy.  Please try again in a few minutes."));
    QCOMPARE(box.button, QMessageBox::Close);
    QVERIFY(messages.lines.contains(QStringLiteral("Http error %1 - %2").arg(status).arg(QString::fromLatin1(reason))));
    // The refusal stops the request before its body is taken, so the client reports an error, and
    // the error is its own abort and not one of the network.
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(run.client->error(), HttpClient::Aborted);
    // A fresh start empties the file before the answer is known, so nothing is left of the 1000
    // bytes. A resumed one must keep them for the next attempt.
    QCOMPARE(run.setupFileContent(), resume ? partial : QByteArray());
}

void TestSetupRequest::unopenableSetupFileEndsRun_data()
{
    QTest::addColumn<QString>("inItsPlace");
    QTest::addColumn<QString>("text");

    // Two places to fill: %1 for the path, which is known only once the window exists, and %2 for
    // the reason.
    const QString folderError = QStringLiteral(
        "Unable to download the Vantori Zoroduz Application: its download folder cannot be used.\n\n%1\n%2\n\n"
        "Please check the folder and run the installer again.");
    // arg with two strings fills both places in one pass, so putting "%1" in for %1 keeps that
    // place open. The test body fills it with the setup path.
    QTest::newRow("a folder") << "folder"
                              << folderError.arg(QStringLiteral("%1"),
                                                 QStringLiteral("Something other than a file stands in its place."));
    // Writing through the link would change a file outside the download folder; the test checks
    // that this file keeps its content.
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

    // A default response will do, as no request may reach the server.
    Run run(FixtureResponse{});
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    // A real program is needed for the row that runs it, and sleep does nothing but wait.
    // QFile::copy carries the execute permission over. The copy is also the file that the link
    // points to.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), target));
    const QByteArray targetContent = readWholeFile(target);
    QProcess running;
    if (inItsPlace == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(run.setupPath()));
    if (inItsPlace == QLatin1String("link"))
        QVERIFY(QFile::link(target, run.setupPath()));
    if (inItsPlace == QLatin1String("running")) {
        QVERIFY(QFile::copy(target, run.setupPath()));
        // Runs long enough to be still there when the download starts; it is killed below, not
        // waited out.
        running.start(run.setupPath(), {QStringLiteral("600")});
        QVERIFY(running.waitForStarted());
    }

    run.window->startDownload(false);
    // Nothing was started in the other two rows, where both calls have no effect. No waiting for
    // the network comes before the checks: the refusal is already recorded when startDownload
    // returns.
    running.kill();
    running.waitForFinished();

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::SetupFileNotWritable});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown[0].kind, QStringLiteral("critical"));
    QCOMPARE(run.test.dialogs.shown[0].title, QStringLiteral("Vantori Zoroduz Application Error"));
    // Fills the %1 left open by the table. The text for the running program has no such place and
    // stays as it is.
    QCOMPARE(run.test.dialogs.shown[0].text, text.arg(run.setupPath()));
    QCOMPARE(run.test.dialogs.shown[0].button, QMessageBox::Close);
    QVERIFY(run.idle()); // nothing was queued
    // Gives the event loop a turn, so that a connection opened in spite of the refusal could still
    // show up at the server.
    QTest::qWait(0);
    QVERIFY(run.requests.isEmpty());
    // Whatever stood there is left as it was.
    QCOMPARE(readWholeFile(target), targetContent);
    // In this row the setup path is a file of its own, a copy of the target, so it is compared
    // separately.
    if (inItsPlace == QLatin1String("running"))
        QCOMPARE(readWholeFile(run.setupPath()), targetContent);
}

void TestSetupRequest::firstProgressReportChecksFreeSpace_data()
{
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<bool>("refused");

    // 2^40 bytes against the 20000 announced; the other row has 1000.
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
    // Set before the start, because the space is checked when the first progress report tells the
    // size.
    run.test.platform.free = freeBytes; // the body announces 20000 bytes
    auto *stack = run.window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    QCOMPARE(stack->currentIndex(), 0);

    QSignalSpy done(run.client, &HttpClient::done);
    run.window->startDownload(false);
    // Accepts done with or without an error, as this one wait serves both rows.
    QTRY_VERIFY(!done.isEmpty() && run.idle());

    if (refused) {
        QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::InsufficientDiskSpace});
        QCOMPARE(run.test.dialogs.shown.size(), 1);
        QCOMPARE(run.test.dialogs.shown[0].text,
                 QStringLiteral("Unable to complete installation.\nThere is not enough available disk space to "
                                "download and run the installer.  Please free up additional disk space and try "
                                "again."));
        // The transfer is aborted, and the window stays on its first page. It turns to page 1 only
        // when the space suffices.
        QCOMPARE(run.client->error(), HttpClient::Aborted);
        QCOMPARE(stack->currentIndex(), 0);
    } else {
        QVERIFY(run.test.exits.isEmpty());
        QCOMPARE(stack->currentIndex(), 1);
    }
}

QTEST_MAIN(TestSetupRequest)
#include "tst_setuprequest.moc"
