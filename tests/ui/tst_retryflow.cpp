// The window while the download goes on by itself: the page says it waits, Pause and
// Resume act on the wait, an internal restart leaves the user's open question alone,
// and nothing outlives a box that ends the run.
#include "support/httpfixture.h"
#include "support/sessionrun.h"
#include "support/windowrun.h"
#include "ui/miniprogress.h"
#include "ui/orbmini.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Runs the real window against an in-process server and checks what the user sees, and what the
// server is asked, while a download is interrupted. Flow joins the two: a test scripts
// programAnswers or installs its own handler, starts the run by a click or by startDownload, then
// polls until requests, exits or boxes show that the step was reached. Hooks on the retry signal
// and on open boxes let a test act in the middle of a run. This size serves both the checksum file
// and the program, so that a complete download matches.
constexpr qint64 programSize = 200000;

// The header value reaches the page's text: "30" is shown as a wait of 30 s.
FixtureResponse busy(const QByteArray &retryAfter)
{
    FixtureResponse response;
    response.status = 503;
    response.reason = "Service Unavailable";
    response.headers = {{"Retry-After", retryAfter}};
    response.body = "<html>busy</html>";
    return response;
}

// The checksum file and the program from one in-process server, whose answers to the
// program's requests each test scripts.
struct Flow : HttpFixture, WindowRun {
    QList<FixtureResponse> programAnswers; // the last one repeats
    bool holdChecksum = false;

    // HttpFixture must stay the first base: it is constructed before WindowRun, whose URL needs
    // the server's port.
    Flow() : WindowRun(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(port()))
    {
        session().setRetryTiming(compressedTiming());
        setHandler([this](const FixtureRequest &request) {
            if (request.target.endsWith(".md5")) {
                FixtureResponse response;
                response.body = checksumFile(programSize);
                // The body is held back from its first byte until resume() is called.
                if (holdChecksum)
                    response.stallAfter = 0;
                return response;
            }
            // An empty list gives a default response. The list shrinks while more than one answer
            // is left, so three scripted answers serve requests 1, 2 and 3, and the third also
            // serves any later one.
            FixtureResponse response = programAnswers.value(0);
            if (programAnswers.size() > 1)
                programAnswers.removeFirst();
            return response;
        });
    }

    QPushButton *next() const { return window->findChild<QPushButton *>(QStringLiteral("nextButton")); }
    MiniProgress *page() const { return window->findChild<MiniProgress *>(); }
    QLabel *retryLine() const { return page()->findChild<QLabel *>(QStringLiteral("retryLine")); }
    bool confirmationOpen() const
    {
        // There is no box to find until the question is first asked, and a hidden one counts as
        // closed.
        const auto *box = window->findChild<QMessageBox *>();
        return box && box->isVisible();
    }
    int programRequests() const
    {
        int count = 0;
        // The checksum file's target ends in ".exe.md5" and is therefore not counted.
        for (const FixtureRequest &request : requests)
            count += request.target.endsWith(".exe") ? 1 : 0;
        return count;
    }
};

// With -1 the body is sent whole; 50000 breaks the connection after that many bytes.
FixtureResponse program(qint64 cutAfter = -1)
{
    FixtureResponse response;
    response.patternLength = programSize;
    response.honourRange = true;
    response.cutAfter = cutAfter;
    return response;
}

} // namespace

class TestRetryFlow : public QObject
{
    Q_OBJECT

private slots:
    void pageSaysItWaitsAndPauseCancelsTheWait();
    void internalRestartLeavesTheOpenQuestionAlone_data();
    void internalRestartLeavesTheOpenQuestionAlone();
    void noRequestOutlivesTheStallBox();
};

void TestRetryFlow::pageSaysItWaitsAndPauseCancelsTheWait()
{
    Flow f;
    QVERIFY(f.settled);
    f.window->show();
    // The wait of 30 s would pass in 300 ms: Pause comes first.
    f.programAnswers = {program(50000), busy("30"), program()};
    bool shownWhileWaiting = false;
    QString text;
    QObject::connect(&f.session(), &DownloadSession::retryWaiting, f.next(), [&] {
        // The first wait follows the cut, with one program request made. The second follows the
        // 503, and that is the one to look at.
        if (f.programRequests() < 2)
            return;
        // Read before the click, because pausing hides the line.
        shownWhileWaiting = f.retryLine()->isVisible();
        text = f.retryLine()->text();
        QTest::mouseClick(f.next(), Qt::LeftButton);
    });

    QTest::mouseClick(f.next(), Qt::LeftButton);
    QTRY_COMPARE(f.next()->text(), QStringLiteral("Resume"));
    QVERIFY(shownWhileWaiting);
    QCOMPARE(text, QStringLiteral("The server is busy.  Trying again in 30 s\u2026"));
    QVERIFY(!f.retryLine()->isVisible());
    QVERIFY(!DownloadSessionTestAccess::waitsToRetry(f.session()));
    // The third scripted answer is still unused: the pause stopped the retry from being sent.
    QCOMPARE(f.programRequests(), 2);

    // Resume asks at once, from the file's size.
    QTest::mouseClick(f.next(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.test.platform.started.size(), 1, 20000);
    // Skips the checksum request and the first program request. The request answered with 503 and
    // the one after Resume both start at 50000, so the busy page's body was not added to the file.
    QCOMPARE(f.ranges().mid(2), (QByteArrayList{"bytes=50000-", "bytes=50000-"}));
    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode::Success});
    QVERIFY(f.test.dialogs.shown.isEmpty());
}

void TestRetryFlow::internalRestartLeavesTheOpenQuestionAlone_data()
{
    QTest::addColumn<QString>("restart");

    QTest::newRow("a range that cannot be served") << "416";
    QTest::newRow("a retry after a cut") << "cut";
}

void TestRetryFlow::internalRestartLeavesTheOpenQuestionAlone()
{
    QFETCH(QString, restart);

    Flow f;
    QVERIFY(f.settled);
    f.window->show();
    bool openAtRestart = false;
    // Replaces Flow's handler, so programAnswers plays no part in this test.
    f.setHandler([&](const FixtureRequest &request) {
        // The request being answered is already in the list, so a count of 2 means the restart
        // itself.
        if (f.programRequests() == 2)
            openAtRestart = f.confirmationOpen();
        FixtureResponse response = program(restart == QLatin1String("cut") && f.programRequests() == 1 ? 1000 : -1);
        // The refusal depends on the Range header: the first request continues from byte 1000 and
        // is refused, the restart comes without a range and gets the whole program.
        if (restart == QLatin1String("416") && !request.header("Range").isEmpty()) {
            response = FixtureResponse();
            response.status = 416;
            response.reason = "Range Not Satisfiable";
            response.headers = {{"Content-Range", "bytes */" + QByteArray::number(programSize)}};
        }
        return response;
    });
    // The transfer is started without the Next button, so the expected size is set by hand.
    DownloadSessionTestAccess::setDownloadSize(f.session(), programSize);
    // Bytes that are no prefix of the program: its range from their end is refused.
    QVERIFY(f.putSetupFile(QByteArray(1000, 'x')));
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    QVERIFY(f.confirmationOpen());

    // True makes the first request continue the file on disk, which the 416 row needs.
    f.session().startDownload(restart == QLatin1String("416"));
    QTRY_COMPARE(f.programRequests(), 2);
    QVERIFY(openAtRestart);
    QVERIFY(f.test.exits.isEmpty());
}

void TestRetryFlow::noRequestOutlivesTheStallBox()
{
    Flow f;
    QVERIFY(f.settled);
    f.holdChecksum = true;
    f.programAnswers = {program()};
    // Frequent stall checks make the held checksum file count as a stalled line soon.
    f.page()->setIntervals(1, 20);
    // While the box stands, the server answers after all.
    bool aborted = false;
    f.test.dialogs.whileOpen = [&] {
        f.resume();
        // Either outcome ends the wait, so a run that wrongly went on is seen at once; the next
        // line records which one it was.
        QTRY_VERIFY(f.connectionCount() == 0 || !f.test.platform.started.isEmpty());
        aborted = f.connectionCount() == 0;
    };

    QTest::mouseClick(f.next(), Qt::LeftButton);
    QTRY_COMPARE(f.test.dialogs.shown.size(), 1);

    QVERIFY(aborted);
    QCOMPARE(f.test.dialogs.shown[0].text,
             QStringLiteral("Download not completed due to possible network disconnection.  "
                            "You can continue the download once the network is restored."));
    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
    QVERIFY(f.test.platform.started.isEmpty());
    QCOMPARE(f.programRequests(), 0);
}

QTEST_MAIN(TestRetryFlow)
#include "tst_retryflow.moc"
