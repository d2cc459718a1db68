// The download goes on by itself after temporary failures and gives up only when the
// file has not grown for the stall watch's whole window. The servers are scripted and
// in-process; the waits and the window pass a hundred times faster than in the program.
#include "download/downloadtexts.h"
#include "support/httpfixture.h"
#include "support/messagecapture.h"
#include "support/files.h"
#include "support/sessionrun.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives a download session against two local HTTP servers, one for the checksum file and one for
// the program, to prove when it retries, resumes or gives up. A test scripts the servers' answers,
// starts the session and runs the event loop until the session hands the program off or refuses.
// It then compares the outcome with the requests the servers recorded, the waits announced and the
// bytes left on disk. Answers have to be set before the session starts, because the first request
// may leave at once. ExitCode is registered here, at global scope, so that the data tables can
// carry it as a column.
Q_DECLARE_METATYPE(ExitCode)

namespace {

// In bytes. The cuts used below, 3000 and 12000, lie inside it, and 3000 divides it evenly, which
// the ten-request row depends on.
constexpr qint64 programSize = 30000;
// The stall watch's window, compressed as the waits are.
constexpr qint64 windowMs = 600;

// cutAfter counts the bytes of one answer, not a position in the file: a request from 3000
// answered with cutAfter 3000 brings the file to 6000. The default of -1 sends the body whole.
// With honourRange false the answer starts at byte 0 whatever range was asked for.
FixtureResponse program(qint64 cutAfter = -1, bool honourRange = true)
{
    FixtureResponse response;
    response.patternLength = programSize;
    response.honourRange = honourRange;
    response.cutAfter = cutAfter;
    return response;
}

FixtureResponse answer(int status, const QByteArray &reason, const QByteArray &retryAfter = QByteArray())
{
    FixtureResponse response;
    response.status = status;
    response.reason = reason;
    // Only a null array leaves the header out; an empty but non-null one would send Retry-After
    // with no value.
    if (!retryAfter.isNull())
        response.headers = {{"Retry-After", retryAfter}};
    // The page differs from the program's pattern, so an error body written into the setup file
    // would show in the content comparison.
    response.body = "<html>" + reason + "</html>";
    return response;
}

// Names the same size as program() serves, so a run given both can end in success.
FixtureResponse checksum()
{
    FixtureResponse response;
    response.body = HttpFixture::checksumFile(programSize);
    return response;
}

// The Range lines expected when each answer adds step bytes. For 3000 they are an empty one for
// the first request, then "bytes=3000-" up to "bytes=27000-", ten in all; nothing is asked for
// from 30000, where the file is complete. The step must be positive or the loop does not end.
QByteArrayList rangesFrom(qint64 step)
{
    QByteArrayList ranges{QByteArray()};
    for (qint64 from = step; from < programSize; from += step)
        ranges << "bytes=" + QByteArray::number(from) + '-';
    return ranges;
}

// A run whose checksum file comes from a server of its own, so that the program's
// server can refuse, cut and answer as each test scripts it.
struct Retries {
    // Both servers are declared before the run: their ports go into its addresses, and members are
    // destroyed in reverse order, so the session is gone before the servers it talks to.
    HttpFixture checksums;
    HttpFixture programs;
    std::unique_ptr<SessionRun> run;
    QElapsedTimer clock;

    Retries()
    {
        // The checksum server answers properly from the start, and tests about the checksum file
        // replace this. The program's server gets no answers here, so each test sets them itself.
        checksums.serveProgram(programSize);
        run = std::make_unique<SessionRun>(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(programs.port()),
                                           QStringLiteral("http://127.0.0.1:%1/pc/setup.exe.md5").arg(checksums.port()));
        run->session->setRetryTiming(compressedTiming());
    }

    bool start()
    {
        // Started before the session, so the time measured covers the stall window from its
        // beginning. If the folder cannot be prepared, the session is not started and the result
        // is false.
        clock.start();
        return run->session->prepareDownloadFolder() && run->session->start();
    }
    // True for either outcome, so it says only that waiting is over; tests check afterwards which
    // of the two happened.
    bool ended() const { return run->handOffs > 0 || !run->refusals.isEmpty(); }
};

} // namespace

class TestRetries : public QObject
{
    Q_OBJECT

private slots:
    void setupProgramContinuesAfterTemporaryFailures_data();
    void setupProgramContinuesAfterTemporaryFailures();
    void serverStartedLateIsReached();
    void pauseDuringAWaitCancelsItAndResumeAsksAtOnce();
    void programOnDiskInFullIsVerifiedNotContinued();
    void checksumFileIsAskedForAtMostThreeTimes_data();
    void checksumFileIsAskedForAtMostThreeTimes();
    void checksumFileIsNotAskedForAgainPastItsFifteenSeconds();
    void freshStartKeepsWhatIsOnDiskUntilItsAnswerIsAccepted_data();
    void freshStartKeepsWhatIsOnDiskUntilItsAnswerIsAccepted();
};

void TestRetries::setupProgramContinuesAfterTemporaryFailures_data()
{
    QTest::addColumn<QList<FixtureResponse>>("script"); // the last answer repeats
    QTest::addColumn<bool>("listening");
    QTest::addColumn<ExitCode>("code");
    QTest::addColumn<QString>("text");            // of the refusal
    QTest::addColumn<int>("requests");             // to the program's server; -1: not counted
    QTest::addColumn<QByteArrayList>("ranges");    // their Range lines; empty: not compared
    QTest::addColumn<QList<int>>("waits");         // seconds announced; empty: not compared
    QTest::addColumn<bool>("afterWindow");         // the refusal came no sooner than the window

    const QString none;
    FixtureResponse reset = program(12000);
    reset.resetAtCut = true;
    // All 30000 bytes are sent, but the connection closes before the chunk that marks the body's
    // end, so the transfer fails although the file is complete.
    FixtureResponse chunkedToTheLastByte = program(programSize, false);
    chunkedToTheLastByte.chunked = true;
    // The connection stays open after 12000 bytes, so no network error reports the failure; the
    // session has to notice the silence itself.
    FixtureResponse silent = program();
    silent.stallAfter = 12000;
    FixtureResponse silentBeforeAnyByte = program();
    silentBeforeAnyByte.stallAfter = 0;
    // Without a length, closing the connection is a regular end of the body in HTTP. The missing
    // 18000 bytes show only against a size learnt elsewhere, such as from the checksum file.
    FixtureResponse closedWithoutLength = program(12000);
    closedWithoutLength.noLength = true;

    QTest::newRow("cut once in the middle")
        << QList<FixtureResponse>{program(12000), program()} << true << ExitCode::Success << none << 2
        << QByteArrayList{QByteArray(), "bytes=12000-"} << QList<int>{1} << false;
    // A reset may discard bytes the client has not read yet, so the place where the second request
    // resumes is not fixed and the ranges are not compared.
    QTest::newRow("reset in the middle")
        << QList<FixtureResponse>{reset, program()} << true << ExitCode::Success << none << 2 << QByteArrayList()
        << QList<int>{1} << false;
    // The second wait is 2 s although the server asks for 1: the session's own wait has grown and
    // the longer of the two counts. With nothing on disk a retry still sends a range, "bytes=0-",
    // unlike the first request.
    QTest::newRow("503 twice with Retry-After: 1")
        << QList<FixtureResponse>{answer(503, "Service Unavailable", "1"), answer(503, "Service Unavailable", "1"),
                                  program()}
        << true << ExitCode::Success << none << 3 << QByteArrayList{QByteArray(), "bytes=0-", "bytes=0-"}
        << QList<int>{1, 2} << false;
    // Here the server's 5 s exceeds the session's own first wait of 1 s, so 5 is announced.
    QTest::newRow("Retry-After longer than the wait")
        << QList<FixtureResponse>{answer(429, "Too Many Requests", "5"), program()} << true << ExitCode::Success
        << none << 2 << QByteArrayList() << QList<int>{5} << false;
    // Ten answers of 3000 bytes make up the 30000, with nine waits between them. Each wait stays
    // at 1 s, because growth of the file starts the waits over.
    QTest::newRow("always cut after a few bytes, bytes keep coming")
        << QList<FixtureResponse>{program(3000)} << true << ExitCode::Success << none << 10 << rangesFrom(3000)
        << QList<int>(9, 1) << false;
    // A wait is announced and its retry starts, but the retry finds the whole program on disk and
    // sends no request, hence one request beside one wait.
    QTest::newRow("closed after the last byte, before the body's end")
        << QList<FixtureResponse>{chunkedToTheLastByte, program()} << true << ExitCode::Success << none << 1
        << QByteArrayList{QByteArray()} << QList<int>{1} << false;
    QTest::newRow("silent in the middle, connection kept open")
        << QList<FixtureResponse>{silent, program()} << true << ExitCode::Success << none << 2
        << QByteArrayList{QByteArray(), "bytes=12000-"} << QList<int>{1} << false;
    QTest::newRow("silent after the header")
        << QList<FixtureResponse>{silentBeforeAnyByte, program()} << true << ExitCode::Success << none << 2
        << QByteArrayList{QByteArray(), "bytes=0-"} << QList<int>{1} << false;
    // How many attempts fit into the window depends on the machine's speed, so the requests are
    // not counted.
    QTest::newRow("silent for good")
        << QList<FixtureResponse>{silentBeforeAnyByte} << true << ExitCode::DownloadFailed << connectionFailedText()
        << -1 << QByteArrayList() << QList<int>() << true;
    QTest::newRow("no length, closed before the program's end")
        << QList<FixtureResponse>{closedWithoutLength, program()} << true << ExitCode::Success << none << 2
        << QByteArrayList{QByteArray(), "bytes=12000-"} << QList<int>{1} << false;
    // The scripted answer is never sent, since no connection is accepted; the server must have
    // seen 0 requests.
    QTest::newRow("nothing at all for good")
        << QList<FixtureResponse>{program()} << false << ExitCode::DownloadFailed << connectionFailedText() << 0
        << QByteArrayList() << QList<int>() << true;
    QTest::newRow("busy for good")
        << QList<FixtureResponse>{answer(503, "Service Unavailable")} << true << ExitCode::ServerBusy
        << refusedStatusText() << -1 << QByteArrayList() << QList<int>() << true;
    // Bytes keep arriving, but each answer starts again at 0 and stops at 12000, so the file never
    // gets longer. This shows that the window is measured by the file's growth, not by traffic.
    QTest::newRow("range ignored and cut at the same place")
        << QList<FixtureResponse>{program(12000, false)} << true << ExitCode::DownloadFailed
        << QStringLiteral("Wrong content length") << -1 << QByteArrayList() << QList<int>() << true;
    // A single request proves that no retry followed, since a retry would have reached the server
    // and been counted.
    QTest::newRow("404 is final") << QList<FixtureResponse>{answer(404, "Not Found")} << true
                                  << ExitCode::ServerBusy << refusedStatusText() << 1 << QByteArrayList{QByteArray()}
                                  << QList<int>() << false;
}

void TestRetries::setupProgramContinuesAfterTemporaryFailures()
{
    QFETCH(QList<FixtureResponse>, script);
    QFETCH(bool, listening);
    QFETCH(ExitCode, code);
    QFETCH(QString, text);
    QFETCH(int, requests);
    QFETCH(QByteArrayList, ranges);
    QFETCH(QList<int>, waits);
    QFETCH(bool, afterWindow);

    Retries test;
    QVERIFY(test.run->settled);
    test.programs.script(script);
    // The port is already part of the session's address, so closing the server now makes
    // connections to that address fail.
    if (!listening)
        test.programs.stopListening();
    QVERIFY(test.start());
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);
    // Read before the comparisons so that their time is not counted. Polling can make the value
    // slightly late but never early, so only a lower bound is checked against it.
    const qint64 endedAfterMs = test.clock.elapsed();
    SessionRun &run = *test.run;

    if (code == ExitCode::Success) {
        QVERIFY(run.refusals.isEmpty());
        QCOMPARE(run.handOffs, 1);
        QCOMPARE(run.setupFileContent(), HttpFixture::pattern(0, programSize));
    } else {
        QCOMPARE(run.refusals.size(), 1);
        QCOMPARE(run.refusals[0].code, code);
        QCOMPARE(run.refusals[0].text, text);
        QCOMPARE(run.handOffs, 0);
        // What arrived stays on disk for a later run.
        const QByteArray kept = run.setupFileContent();
        // An empty file passes as well. What must not be there is anything other than a true start
        // of the program, such as an error page or bytes written twice.
        QCOMPARE(kept, HttpFixture::pattern(0, kept.size()));
    }
    if (afterWindow)
        QVERIFY2(endedAfterMs >= windowMs, qPrintable(QString::number(endedAfterMs)));
    if (requests >= 0)
        QCOMPARE(test.programs.requests.size(), requests);
    // An empty list means "not compared", so a row that expects no request at all has to say so
    // with a request count of 0.
    if (!ranges.isEmpty())
        QCOMPARE(test.programs.ranges(), ranges);
    if (!waits.isEmpty())
        QCOMPARE(run.retryWaits, waits);
    // Every wait announced was followed by its retry.
    QCOMPARE(run.retriesStarted, run.retryWaits.size());
}

void TestRetries::serverStartedLateIsReached()
{
    Retries test;
    QVERIFY(test.run->settled);
    test.programs.serveProgram(programSize);
    test.programs.stopListening();
    // Ten seconds, compressed as the waits are.
    QTimer::singleShot(100, &test.programs, [&test] { QVERIFY(test.programs.listenAgain()); });

    QVERIFY(test.start());
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);

    QVERIFY(test.run->refusals.isEmpty());
    QCOMPARE(test.run->handOffs, 1);
    // The first waits, 1 s and 2 s, pass in 10 and 20 ms, well before the server returns at 100
    // ms, so one wait alone would mean the retries were not running.
    QVERIFY(test.run->retryWaits.size() >= 2);
    // The attempts made while nobody listened left no trace at the server. The one that arrived
    // was a retry, and so carries a range even though nothing was on disk.
    QCOMPARE(test.programs.ranges(), QByteArrayList{"bytes=0-"});
    QCOMPARE(test.run->setupFileContent(), HttpFixture::pattern(0, programSize));
}

void TestRetries::pauseDuringAWaitCancelsItAndResumeAsksAtOnce()
{
    Retries test;
    QVERIFY(test.run->settled);
    // A wait of 30 s, which would pass in 300 ms.
    test.programs.script({answer(503, "Service Unavailable", "30"), program()});
    DownloadSession &session = *test.run->session;
    bool waitedWhenPaused = false;
    // Pausing from within the signal leaves no chance for the 300 ms to run out first. It also
    // requires the wait to be already in force when the signal is emitted, which the flag records
    // before pause() clears it.
    QObject::connect(&session, &DownloadSession::retryWaiting, &session, [&] {
        waitedWhenPaused = DownloadSessionTestAccess::waitsToRetry(session);
        session.pause();
    });

    QVERIFY(test.start());
    QTRY_COMPARE(test.run->retryWaits, QList<int>{30});
    QVERIFY(waitedWhenPaused);
    QVERIFY(!DownloadSessionTestAccess::waitsToRetry(session));
    QCOMPARE(test.programs.requests.size(), 1);

    session.resume();
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);
    QCOMPARE(test.run->handOffs, 1);
    // The second request comes from resume(), and it asks with a range from 0 as a retry would.
    QCOMPARE(test.programs.ranges(), (QByteArrayList{QByteArray(), "bytes=0-"}));
    // The wait was not taken up again.
    QCOMPARE(test.run->retriesStarted, 0);
}

void TestRetries::programOnDiskInFullIsVerifiedNotContinued()
{
    Retries test;
    QVERIFY(test.run->settled);
    // Every byte is sent, then the body's end is held back; a range from the end is
    // answered as a server does, with 416.
    test.programs.setHandler([](const FixtureRequest &request) {
        // This branch answers a session that wrongly asks for more after the last byte; reaching
        // it would raise the request count to 2 and fail the test below.
        if (request.header("Range") == "bytes=" + QByteArray::number(programSize) + '-') {
            FixtureResponse unsatisfiable = answer(416, "Range Not Satisfiable");
            unsatisfiable.headers = {{"Content-Range", "bytes */" + QByteArray::number(programSize)}};
            return unsatisfiable;
        }
        FixtureResponse response = program();
        // Chunked, the body has no announced length, and its end is held back, so the session
        // cannot tell from the transfer that it has everything.
        response.chunked = true;
        response.stallAfter = programSize;
        return response;
    });
    DownloadSession &session = *test.run->session;
    QVERIFY(test.start());
    // The pause has to come after the last byte is on disk, or resume() would rightly ask for the
    // rest.
    QTRY_COMPARE(QFileInfo(test.run->setupPath()).size(), programSize);

    session.pause();
    session.resume();
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);

    QVERIFY(test.run->refusals.isEmpty());
    QCOMPARE(test.run->handOffs, 1);
    // The first transfer is the only request: resume() compared what is on disk with the program's
    // size and went straight to verification.
    QCOMPARE(test.programs.requests.size(), 1);
    QCOMPARE(test.run->setupFileContent(), HttpFixture::pattern(0, programSize));
}

void TestRetries::checksumFileIsAskedForAtMostThreeTimes_data()
{
    QTest::addColumn<QList<FixtureResponse>>("script");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<ExitCode>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tries");

    QTest::newRow("busy once") << QList<FixtureResponse>{answer(503, "Service Unavailable"), checksum()} << true
                               << ExitCode::Success << QString() << 2;
    // Ten bytes are too few to be a usable checksum file, so the attempt counts as failed; two
    // such cuts still leave the third and last try.
    FixtureResponse cut = checksum();
    cut.cutAfter = 10;
    QTest::newRow("cut twice") << QList<FixtureResponse>{cut, cut, checksum()} << true << ExitCode::Success
                               << QString() << 3;
    FixtureResponse silent = checksum();
    silent.stallAfter = 10;
    QTest::newRow("silent once") << QList<FixtureResponse>{silent, checksum()} << true << ExitCode::Success
                                 << QString() << 2;
    QTest::newRow("busy for good") << QList<FixtureResponse>{answer(503, "Service Unavailable")} << true
                                   << ExitCode::ServerBusy << serverBusyText() << 3;
    // Nobody accepts a connection, so these tries cannot be counted at the server and show only in
    // the captured messages.
    QTest::newRow("nobody listens") << QList<FixtureResponse>{checksum()} << false << ExitCode::DownloadFailed
                                    << connectionFailedText() << 3;
    QTest::newRow("404 is final") << QList<FixtureResponse>{answer(404, "Not Found")} << true << ExitCode::ServerBusy
                                  << serverBusyText() << 1;
}

void TestRetries::checksumFileIsAskedForAtMostThreeTimes()
{
    QFETCH(QList<FixtureResponse>, script);
    QFETCH(bool, listening);
    QFETCH(ExitCode, code);
    QFETCH(QString, text);
    QFETCH(int, tries);

    // Created before the session starts, so that the messages of the first try are captured too.
    MessageCapture messages;
    Retries test;
    QVERIFY(test.run->settled);
    test.programs.serveProgram(programSize);
    test.checksums.script(script);
    if (!listening)
        test.checksums.stopListening();
    QVERIFY(test.start());
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);

    if (code == ExitCode::Success) {
        QVERIFY(test.run->refusals.isEmpty());
        QCOMPARE(test.run->handOffs, 1);
    } else {
        QCOMPARE(test.run->refusals.size(), 1);
        QCOMPARE(test.run->refusals[0].code, code);
        QCOMPARE(test.run->refusals[0].text, text);
        // The program is asked for only once the checksum file has arrived, so a failure here must
        // leave its server untouched and no temporary file behind.
        QVERIFY(test.programs.requests.isEmpty());
        QVERIFY(!QFile::exists(test.run->session->folder().tmpFilePath()));
    }
    // Each try writes this separator once as a line of its own, which counts tries even when no
    // server is listening.
    QCOMPARE(int(messages.lines.count(QStringLiteral("------------------------"))), tries);
    if (listening)
        QCOMPARE(test.checksums.requests.size(), tries);
    // The program's retries never show for the checksum file's.
    QVERIFY(test.run->retryWaits.isEmpty());
}

void TestRetries::checksumFileIsNotAskedForAgainPastItsFifteenSeconds()
{
    Retries test;
    QVERIFY(test.run->settled);
    // Replaces the timing set in the constructor. Only the checksum file's time limit goes back to
    // its default; the other values stay compressed, so the test remains quick.
    RetryTiming timing = compressedTiming();
    timing.checksumWithin = RetryTiming().checksumWithin;
    test.run->session->setRetryTiming(timing);
    test.programs.serveProgram(programSize);
    // Asked to come back after 20 s: past the checksum file's 15 s.
    test.checksums.script({answer(503, "Service Unavailable", "20")});
    QVERIFY(test.start());
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);

    // The last scripted answer repeats, so a second try would get another 503 and be seen here as
    // a second request.
    QCOMPARE(test.checksums.requests.size(), 1);
    QCOMPARE(test.run->refusals.size(), 1);
    QCOMPARE(test.run->refusals[0].code, ExitCode::ServerBusy);
}

// Runs the tests with an event loop but no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestRetries)
void TestRetries::freshStartKeepsWhatIsOnDiskUntilItsAnswerIsAccepted_data()
{
    QTest::addColumn<qint64>("named");                 // the size the checksum file names
    QTest::addColumn<QList<FixtureResponse>>("script"); // the program's server; the last repeats
    QTest::addColumn<ExitCode>("code");
    QTest::addColumn<QByteArrayList>("ranges");

    FixtureResponse beforeTheHeader = program();
    beforeTheHeader.closeBeforeHeader = true;
    // The checksum file names 30001 bytes and the server offers 30000. The mismatch is final after
    // one request, and the older program must survive it.
    QTest::newRow("checksum file one byte off: refused")
        << programSize + 1 << QList<FixtureResponse>{program()} << ExitCode::ServerBusy
        << QByteArrayList{QByteArray()};
    // Neither request carries a range. The file on disk belongs to the older program, so unlike
    // the retries of an empty start, this one must not ask to continue.
    QTest::newRow("busy, then accepted")
        << programSize << QList<FixtureResponse>{answer(503, "Service Unavailable"), program()} << ExitCode::Success
        << QByteArrayList{QByteArray(), QByteArray()};
    QTest::newRow("closed before the header, then accepted")
        << programSize << QList<FixtureResponse>{beforeTheHeader, program()} << ExitCode::Success
        << QByteArrayList{QByteArray(), QByteArray()};
    // Once accepted, the new program replaces the older one, so the retry continues from the 12000
    // new bytes and not from the older file's 17000.
    QTest::newRow("cut after the answer was accepted")
        << programSize << QList<FixtureResponse>{program(12000), program()} << ExitCode::Success
        << QByteArrayList{QByteArray(), "bytes=12000-"};
}

// The verified program of an earlier version, and its record: an answer that is refused,
// or never comes, must not cost them; retries until one is accepted ask for the whole
// program, since what is on disk is no start of it.
void TestRetries::freshStartKeepsWhatIsOnDiskUntilItsAnswerIsAccepted()
{
    QFETCH(qint64, named);
    QFETCH(QList<FixtureResponse>, script);
    QFETCH(ExitCode, code);
    QFETCH(QByteArrayList, ranges);

    Retries test;
    QVERIFY(test.run->settled);
    test.checksums.setHandler([named](const FixtureRequest &) {
        FixtureResponse response;
        response.body = HttpFixture::checksumFile(named);
        return response;
    });
    test.programs.script(script);
    // Differs from the new program in both length and content. Were it taken for a partial
    // download, the request would read "bytes=17000-".
    const QByteArray older(17000, 'o');
    const QByteArray olderRecord = "Last-Modified=old\nContent-Length=17000\nMD5=" + QByteArray(32, 'a') + '\n';
    const QString recordPath = test.run->session->folder().md5FilePath();
    // Both files must be in place before the start, which is when the session finds them.
    QVERIFY(test.run->putSetupFile(older));
    QVERIFY(writeWholeFile(recordPath, olderRecord));

    QVERIFY(test.start());
    QTRY_VERIFY_WITH_TIMEOUT(test.ended(), 20000);

    QCOMPARE(test.programs.ranges(), ranges);
    if (code == ExitCode::Success) {
        QVERIFY(test.run->refusals.isEmpty());
        QCOMPARE(test.run->setupFileContent(), HttpFixture::pattern(0, programSize));
        // The record must change together with the program: still naming 17000 bytes, it would
        // describe a file that is gone.
        QVERIFY(readWholeFile(recordPath).contains("Content-Length=" + QByteArray::number(programSize)));
        return;
    }
    QCOMPARE(test.run->refusals.size(), 1);
    QCOMPARE(test.run->refusals[0].code, code);
    // After a refusal, program and record must both be unchanged to the byte, since either one
    // without the other no longer describes a verified download.
    QCOMPARE(test.run->setupFileContent(), older);
    QCOMPARE(readWholeFile(recordPath), olderRecord);
}

#include "tst_retries.moc"
