// The machine is kept awake while the transfer runs: where the flow stands decides it,
// the system is told only what changed, and whole runs hold it through the bytes only.
#include "support/httpfixture.h"
#include "support/recordingpower.h"
#include "support/windowrun.h"
#include "ui/powermirror.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The odd 17 bytes keep the size off any round block boundary; half of it, by integer division, is
// 1572872.
constexpr qint64 programSize = 3 * 1024 * 1024 + 17;

// The order of the bases matters: HttpFixture is constructed first, so port() can be asked for the
// address that WindowRun is given. Swapped, the call would reach a fixture not yet constructed.
struct PowerRun : HttpFixture, WindowRun {
    PowerRun() : WindowRun(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(port())) {}

    void click(const char *button) const
    {
        // The click is delivered before this returns, so its effect can be checked on the next
        // line. A disabled button ignores it, which is why the run waits for the button to be
        // enabled before it uses it again.
        QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
    RecordingPower &power() const { return *test.power; }
};

} // namespace

class TstPowerRequest : public QObject
{
    Q_OBJECT

private slots:
    void machineIsKeptAwakeWhileTheTransferRuns_data();
    void machineIsKeptAwakeWhileTheTransferRuns();
    void systemIsToldOnlyWhatChanged();

    void runHoldsTheRequestWhileBytesFlowOnly();
    void failureReleasesTheRequestBeforeItsBox();
};

void TstPowerRequest::machineIsKeptAwakeWhileTheTransferRuns_data()
{
    QTest::addColumn<FlowState>("flow");
    QTest::addColumn<TransferPhase>("phase");
    QTest::addColumn<bool>("asking");
    QTest::addColumn<bool>("awake");

    // The rows amount to one rule: awake only when the flow is Downloading, the phase is fetching
    // the checksum, receiving or waiting to retry, and no question is open. Any one of the three
    // can turn the answer to false, as paused while Receiving shows.
    QTest::newRow("welcome") << FlowState::Welcome << TransferPhase::NotStarted << false << false;
    QTest::newRow("checks") << FlowState::Downloading << TransferPhase::NotStarted << false << false;
    QTest::newRow("checksum file") << FlowState::Downloading << TransferPhase::FetchingChecksum << false << true;
    QTest::newRow("bytes arrive") << FlowState::Downloading << TransferPhase::Receiving << false << true;
    QTest::newRow("retry wait") << FlowState::Downloading << TransferPhase::WaitingToRetry << false << true;
    QTest::newRow("paused") << FlowState::Paused << TransferPhase::Receiving << false << false;
    QTest::newRow("paused in a wait") << FlowState::Paused << TransferPhase::WaitingToRetry << false << false;
    QTest::newRow("cancel asked") << FlowState::Downloading << TransferPhase::Receiving << true << false;
    QTest::newRow("proxy sign-in asked") << FlowState::Downloading << TransferPhase::FetchingChecksum << true << false;
    QTest::newRow("asked in a wait") << FlowState::Downloading << TransferPhase::WaitingToRetry << true << false;
    QTest::newRow("failed") << FlowState::Downloading << TransferPhase::Failed << false << false;
    QTest::newRow("handed off") << FlowState::Downloading << TransferPhase::HandedOff << false << false;
}

void TstPowerRequest::machineIsKeptAwakeWhileTheTransferRuns()
{
    QFETCH(FlowState, flow);
    QFETCH(TransferPhase, phase);
    QFETCH(bool, asking);
    QFETCH(bool, awake);
    QCOMPARE(keepsMachineAwake(flow, phase, asking), awake);
}

// The mirror keeps flow, phase and question, and passes on the combined answer only when it
// differs from the last one told. The recorded list therefore holds changes, not calls to the
// setters.
void TstPowerRequest::systemIsToldOnlyWhatChanged()
{
    RecordingPower power;
    {
        PowerMirror mirror(power, QStringLiteral("Downloading the test"));
        mirror.setFlow(FlowState::Downloading);
        // Downloading alone is not enough: no transfer phase has begun, so the answer is still
        // false and nothing is sent.
        QVERIFY(power.calls.isEmpty());
        mirror.setPhase(TransferPhase::FetchingChecksum);
        mirror.setPhase(TransferPhase::Receiving);
        mirror.setPhase(TransferPhase::WaitingToRetry);
        QCOMPARE(power.calls, QList<bool>{true});
        QCOMPARE(power.reason, QStringLiteral("Downloading the test"));
        // Three changes but a single release. The question turns the answer to false, the pause
        // leaves it there, and closing the question changes nothing because the flow is still
        // paused.
        mirror.setAskingUser(true);
        mirror.setFlow(FlowState::Paused);
        mirror.setAskingUser(false);
        QCOMPARE(power.calls, (QList<bool>{true, false}));
        mirror.setFlow(FlowState::Downloading);
        QCOMPARE(power.calls, (QList<bool>{true, false, true}));
    }
    // A request left held is released with its mirror.
    QCOMPARE(power.calls, (QList<bool>{true, false, true, false}));
}

void TstPowerRequest::runHoldsTheRequestWhileBytesFlowOnly()
{
    PowerRun run;
    run.setHandler([](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5")) {
            // The checksum is made for the same size as the body served below, so the finished
            // download passes its check and the run can end in Success.
            response.body = HttpFixture::checksumFile(programSize);
            return response;
        }
        response.patternLength = programSize;
        response.honourRange = true;
        // Only the first request, which has no Range header, stops halfway. That keeps the
        // transfer open while the buttons are tried; the request after the pause asks for a range
        // and is not held up.
        if (request.header("Range").isEmpty())
            response.stallAfter = programSize / 2;
        return response;
    });
    run.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    RecordingPower &power = run.power();
    QVERIFY(power.calls.isEmpty());

    run.click("nextButton");
    QTRY_VERIFY(power.held());
    QCOMPARE(power.reason, QStringLiteral("Downloading the Vantori Zoroduz Application setup program"));
    QTRY_VERIFY(run.window->findChild<QPushButton *>(QStringLiteral("nextButton"))->isEnabled());

    // Asked whether to cancel, and answered No: released while the box waits.
    run.click("cancelButton");
    // The click has returned with the box still open, so it can be found at once. The QPointer
    // turns null when the box is deleted, which the wait below uses to tell that the answer has
    // been dealt with.
    QPointer<QMessageBox> box = run.window->findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(!power.held());
    box->button(QMessageBox::No)->click();
    QTRY_VERIFY(!box);
    QVERIFY(power.held());

    run.click("nextButton"); // Pause
    QVERIFY(!power.held());
    run.click("nextButton"); // Resume
    QVERIFY(power.held());
    run.resume();
    QTRY_COMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
    // Three holds and three releases: from the start to the question, from No to the pause, and
    // from the resume to the end of the transfer.
    QCOMPARE(power.calls, (QList<bool>{true, false, true, false, true, false}));
}

void TstPowerRequest::failureReleasesTheRequestBeforeItsBox()
{
    PowerRun run;
    run.setHandler([](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5")) {
            response.body = HttpFixture::checksumFile(programSize);
            return response;
        }
        // The checksum request succeeds and only the program is refused, so the request is already
        // held when the failure comes.
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<html>gone</html>";
        return response;
    });
    // Starts as true so that the test also fails if no box ever opens and the callback never runs.
    bool heldAtTheBox = true;
    run.test.dialogs.whileOpen = [&run, &heldAtTheBox] { heldAtTheBox = run.power().held(); };
    run.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    run.click("nextButton");
    QTRY_COMPARE(run.test.exits, QList<ExitCode>{ExitCode::ServerBusy});
    QVERIFY(!heldAtTheBox);
    QCOMPARE(run.power().calls, (QList<bool>{true, false}));
}

QTEST_MAIN(TstPowerRequest)
#include "tst_powerrequest.moc"
