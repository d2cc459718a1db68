#include "download/httpclient.h"
#include "download/requestheaders.h"
#include "download/responsehandling.h"
#include "support/httpfixture.h"
#include "support/sessiontestaccess.h"
#include "support/testcertificate.h"
#include "support/windowrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(ResponseRefusal)

namespace {

QStringList *capturedLines = nullptr;

// Collects the diagnostic lines while it lives.
struct MessageCapture {
    QStringList lines;
    QtMessageHandler previous;

    MessageCapture()
    {
        capturedLines = &lines;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            capturedLines->append(text);
        });
    }
    ~MessageCapture()
    {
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
        respond(response);
        // The checksum file named the program these tests serve.
        DownloadSessionTestAccess::setDownloadSize(window->session(), programSize);
    }

    static constexpr qint64 programSize = 20000;
};

} // namespace

class TestSetupRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headerLinesAndOrder_data();
    void headerLinesAndOrder();
    void contentRangeIsRead_data();
    void contentRangeIsRead();
    void responseIsHandledByItsHeader_data();
    void responseIsHandledByItsHeader();
    void setupFileReceivesTheProgram_data();
    void setupFileReceivesTheProgram();
    void refusedStatusEndsRunBeforeAnyByte_data();
    void refusedStatusEndsRunBeforeAnyByte();
    void unopenableSetupFileEndsRun_data();
    void unopenableSetupFileEndsRun();
    void firstProgressReportChecksFreeSpace_data();
    void firstProgressReportChecksFreeSpace();
    void unsatisfiableRangeStartsTheFileOver();
    void certificateProblemIsNamedInItsBox();

private:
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
    QTest::newRow("https on another port") << "https://h.example.test:8443/a.exe"
                                           << "GET /a.exe HTTP/1.1\r\nHost: h.example.test:8443\r\n" + accept;
}

void TestSetupRequest::headerLinesAndOrder()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(setupRequestHeader(QUrl(url)).toString(), expected);
}

void TestSetupRequest::contentRangeIsRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("completeLength");

    QTest::newRow("range of a known length") << "bytes 100-199/200" << true << qint64(100) << qint64(199)
                                             << qint64(200);
    QTest::newRow("length unknown") << "bytes 100-199/*" << true << qint64(100) << qint64(199) << qint64(-1);
    QTest::newRow("unsatisfied range") << "bytes */200" << true << qint64(-1) << qint64(-1) << qint64(200);
    QTest::newRow("unit in capitals, spaces around") << "  BYTES 0-0/1 " << true << qint64(0) << qint64(0)
                                                     << qint64(1);
    QTest::newRow("missing") << QString() << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << "" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("garbage") << "nonsense" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("other unit") << "items 1-2/3" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("no unit") << "100-199/200" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("nothing known") << "bytes */*" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("ends before it starts") << "bytes 200-100/300" << false << qint64(-1) << qint64(-1)
                                           << qint64(-1);
    QTest::newRow("ends past the length") << "bytes 100-200/200" << false << qint64(-1) << qint64(-1)
                                          << qint64(-1);
    QTest::newRow("negative start") << "bytes -1-5/10" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("beyond 64 bits") << "bytes 0-1/99999999999999999999" << false << qint64(-1) << qint64(-1)
                                    << qint64(-1);
    QTest::newRow("words after it") << "bytes 0-1/2 extra" << false << qint64(-1) << qint64(-1) << qint64(-1);
}

void TestSetupRequest::contentRangeIsRead()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, completeLength);

    const std::optional<ContentRange> range = parseContentRange(value);
    QCOMPARE(range.has_value(), valid);
    if (valid) {
        QCOMPARE(range->first, first);
        QCOMPARE(range->last, last);
        QCOMPARE(range->completeLength, completeLength);
    }
}

void TestSetupRequest::responseIsHandledByItsHeader_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("setupRequest");
    QTest::addColumn<bool>("firstSetupRequest");
    QTest::addColumn<qint64>("rangeFrom"); // -1: no Range sent; the file then starts empty
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<QString>("contentEncoding");
    QTest::addColumn<ResponseRefusal>("refusal");
    QTest::addColumn<bool>("rangeLines");
    QTest::addColumn<bool>("startOver");
    QTest::addColumn<bool>("askAfresh");

    // The checksum file names 200 bytes throughout.
    const QString none;
    const QString rest = QStringLiteral("bytes 100-199/200");
    QTest::newRow("checksum file 404 is judged later") << 404 << false << false << qint64(-1) << none << none
                                                       << ResponseRefusal::None << false << false << false;
    QTest::newRow("checksum file 206 writes range lines") << 206 << false << false << qint64(-1) << rest << none
                                                          << ResponseRefusal::None << true << false << false;
    QTest::newRow("compressed checksum file is judged later") << 200 << false << false << qint64(-1) << none
                                                              << "gzip" << ResponseRefusal::None << false << false
                                                              << false;
    QTest::newRow("first setup request 200") << 200 << true << true << qint64(-1) << none << none << ResponseRefusal::None
                                             << false << false << false;
    QTest::newRow("first setup request continued, 206") << 206 << true << true << qint64(100) << rest << none
                                                        << ResponseRefusal::None << false << false << false;
    QTest::newRow("later resumed request 206") << 206 << true << false << qint64(100) << rest << none
                                               << ResponseRefusal::None << true << false << false;
    QTest::newRow("206 for the whole program without a range") << 206 << true << true << qint64(-1)
                                                               << "bytes 0-199/200" << none << ResponseRefusal::None
                                                               << false << false << false;
    QTest::newRow("206 stopping short of the end") << 206 << true << false << qint64(100) << "bytes 100-149/200"
                                                   << none << ResponseRefusal::None << true << false << false;
    QTest::newRow("resumed request answered 200") << 200 << true << false << qint64(100) << none << none
                                                  << ResponseRefusal::None << false << true << false;
    QTest::newRow("first request continued across runs answered 200") << 200 << true << true << qint64(100)
                                                                      << none << none << ResponseRefusal::None << false
                                                                      << true << false;
    QTest::newRow("identity named") << 200 << true << true << qint64(-1) << none << " Identity " << ResponseRefusal::None
                                    << false << false << false;
    QTest::newRow("404") << 404 << true << true << qint64(-1) << none << none << ResponseRefusal::Status << false << false
                         << false;
    QTest::newRow("500 to a resumed request") << 500 << true << false << qint64(100) << none << none
                                              << ResponseRefusal::Status << false << false << false;
    QTest::newRow("416 to a request without a range") << 416 << true << true << qint64(-1) << "bytes */200"
                                                      << none << ResponseRefusal::Status << false << false << false;
    QTest::newRow("416 to a continued request") << 416 << true << false << qint64(100) << "bytes */50" << none
                                                << ResponseRefusal::None << false << false << true;
    QTest::newRow("416 to the first request, continued across runs") << 416 << true << true << qint64(100)
                                                                     << none << none << ResponseRefusal::None << false
                                                                     << false << true;
    QTest::newRow("301") << 301 << true << true << qint64(-1) << none << none << ResponseRefusal::Redirect << false
                         << false << false;
    QTest::newRow("302") << 302 << true << true << qint64(-1) << none << none << ResponseRefusal::Redirect << false
                         << false << false;
    QTest::newRow("307 to a resumed request") << 307 << true << false << qint64(100) << none << none
                                              << ResponseRefusal::Redirect << false << false << false;
    QTest::newRow("gzip on 200") << 200 << true << true << qint64(-1) << none << "gzip" << ResponseRefusal::Encoded
                                 << false << false << false;
    QTest::newRow("deflate on a continued 206") << 206 << true << false << qint64(100) << rest << "deflate"
                                                << ResponseRefusal::Encoded << false << false << false;
    QTest::newRow("gzip on 200 to a resumed request") << 200 << true << false << qint64(100) << none << "gzip"
                                                      << ResponseRefusal::Encoded << false << false << false;
    QTest::newRow("206 from the wrong start") << 206 << true << false << qint64(100) << "bytes 0-199/200" << none
                                              << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 of another length") << 206 << true << false << qint64(100) << "bytes 100-299/300" << none
                                           << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 of an unknown length") << 206 << true << false << qint64(100) << "bytes 100-199/*" << none
                                              << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 without Content-Range") << 206 << true << false << qint64(100) << none << none
                                               << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 naming no range") << 206 << true << false << qint64(100) << "bytes */200" << none
                                         << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 with garbage") << 206 << true << false << qint64(100) << "bytes=100-" << none
                                      << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 from a later start to a request without a range") << 206 << true << true << qint64(-1)
                                                                         << rest << none << ResponseRefusal::WrongRange
                                                                         << false << false << false;
}

void TestSetupRequest::responseIsHandledByItsHeader()
{
    QFETCH(int, status);
    QFETCH(bool, setupRequest);
    QFETCH(bool, firstSetupRequest);
    QFETCH(qint64, rangeFrom);
    QFETCH(QString, contentRange);
    QFETCH(QString, contentEncoding);
    QFETCH(ResponseRefusal, refusal);
    QFETCH(bool, rangeLines);
    QFETCH(bool, startOver);
    QFETCH(bool, askAfresh);

    ResponseFacts facts;
    facts.status = status;
    facts.setupRequest = setupRequest;
    facts.firstSetupRequest = firstSetupRequest;
    facts.fileHasContent = rangeFrom > 0;
    facts.rangeFrom = rangeFrom;
    facts.expectedSize = 200;
    facts.contentRange = contentRange;
    facts.contentEncoding = contentEncoding;
    const ResponseHandling handling = handleResponse(facts);
    QCOMPARE(handling.refusal, refusal);
    QCOMPARE(handling.rangeLines, rangeLines);
    QCOMPARE(handling.startOver, startOver);
    QCOMPARE(handling.askAfresh, askAfresh);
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
    run.window->session().startDownload(resume);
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
    QVERIFY(run.test.exits.isEmpty());
    QVERIFY(run.test.dialogs.shown.isEmpty());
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
    QTest::newRow("resumed request 500") << 500 << QByteArray("Internal Server Error") << none << true << QString()
                                         << busy << "Http error 500 - Internal Server Error";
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
    run.window->session().startDownload(resume);
    QTRY_VERIFY(!run.test.exits.isEmpty());

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::ServerBusy});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown &box = run.test.dialogs.shown[0];
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.button, QMessageBox::Close);
    QVERIFY2(messages.lines.contains(debugLine), qPrintable(messages.lines.join(QLatin1Char('\n'))));
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(run.client->error(), HttpClient::Aborted);
    // A continued file stays as it was; a fresh start keeps nothing to continue.
    QCOMPARE(run.setupFileContent(), resume ? partial : QByteArray());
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

    run.window->session().startDownload(false);
    running.kill();
    running.waitForFinished();

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::SetupFileNotWritable});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown[0].kind, QStringLiteral("critical"));
    QCOMPARE(run.test.dialogs.shown[0].title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(run.test.dialogs.shown[0].text, text.arg(run.setupPath()));
    QCOMPARE(run.test.dialogs.shown[0].button, QMessageBox::Close);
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
    run.test.platform.free = freeBytes; // the body announces 20000 bytes
    auto *stack = run.window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    QCOMPARE(stack->currentIndex(), 0);

    QSignalSpy done(run.client, &HttpClient::done);
    run.window->session().startDownload(false);
    QTRY_VERIFY(!done.isEmpty() && run.idle());

    if (refused) {
        QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::InsufficientDiskSpace});
        QCOMPARE(run.test.dialogs.shown.size(), 1);
        QCOMPARE(run.test.dialogs.shown[0].text,
                 QStringLiteral("Unable to complete installation.\nThere is not enough available disk space to "
                                "download and run the installer.  Please free up additional disk space and try "
                                "again."));
        QCOMPARE(run.client->error(), HttpClient::Aborted);
        QCOMPARE(stack->currentIndex(), 0);
    } else {
        QVERIFY(run.test.exits.isEmpty());
        QCOMPARE(stack->currentIndex(), 1);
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
    run.window->session().startDownload(true);
    QTRY_VERIFY(run.requests.size() == 2 && !done.isEmpty() && !done.last().at(0).toBool() && run.idle());

    QCOMPARE(run.requests.at(0).header("Range"), "bytes=" + QByteArray::number(Run::programSize - 1) + '-');
    QCOMPARE(run.requests.at(1).header("Range"), QByteArray());
    QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, Run::programSize));
    QVERIFY(messages.lines.contains(QStringLiteral("Range not satisfiable: downloading from the start")));
    QVERIFY(run.test.dialogs.shown.isEmpty());
    QVERIFY(run.test.exits.isEmpty());
}

void TestSetupRequest::certificateProblemIsNamedInItsBox()
{
    QTemporaryDir dir;
    const std::optional<QSslConfiguration> tls = selfSignedServerTls(dir, QStringLiteral("IP:127.0.0.1"));
    if (!tls)
        QSKIP("openssl cannot make a test certificate here");
    HttpFixture server(*tls);
    WindowRun run(QStringLiteral("https://127.0.0.1:%1/pub/setup.exe").arg(server.port()));

    run.window->session().startDownload(false);
    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 20000);

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown &box = run.test.dialogs.shown[0];
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("The secure connection to 127.0.0.1 failed: the server's certificate was not "
                                      "accepted.\nThe certificate is self-signed, and untrusted"));
    QVERIFY(server.requests.isEmpty());
}

QTEST_MAIN(TestSetupRequest)
#include "tst_setuprequest.moc"
