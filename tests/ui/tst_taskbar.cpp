// The download's progress on the taskbar button: which state each step of the flow
// shows, how the bar's value reaches it, and what whole runs tell it.
#include "support/httpfixture.h"
#include "support/recordingtaskbar.h"
#include "support/sessionrun.h"
#include "support/windowrun.h"
#include "ui/taskbarmirror.h"

#include <QPushButton>
#include <QTest>

using State = TaskbarProgress::State;

namespace {

// Checks the taskbar button's progress at three levels: the mapping from flow and phase to a
// state, a TaskbarMirror fed by hand, and whole runs of a shown window against an in-process
// server. The last two write to a RecordingTaskbar, whose logged states, values and window handles
// are then compared. Tests about a new button clear that log first, so that what remains is the
// answer to the new button. The size here is the program's in the whole runs, except where a test
// sets its own.
constexpr qint64 programSize = 3 * 1024 * 1024 + 17;
// Handed to the recorder, not to the system, so it need not exist. It must not be 0, which stands
// for a window without a handle.
constexpr quintptr someWindow = 0x1234;

// A shown window, which has a native handle for the taskbar, and the server it asks.
struct ShownRun : HttpFixture, WindowRun {
    // The server is the first base, so it has its port before WindowRun's URL is built. The window
    // is shown here because the runs need its native handle.
    ShownRun() : WindowRun(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(port())) { window->show(); }

    bool exposed() const { return QTest::qWaitForWindowExposed(window.get()); }
    void clickNext() const
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
    }
    RecordingTaskbar &taskbar() const { return *test.taskbar; }
};

// Strictly rising: 1, 2, 2 fails, so the check also catches a value told twice in a row. Lists of
// no or one value pass.
bool rising(const QList<quint64> &values)
{
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (values.at(i) <= values.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

class TstTaskbar : public QObject
{
    Q_OBJECT

private slots:
    void stateFollowsTheFlowAndTheTransfer_data();
    void stateFollowsTheFlowAndTheTransfer();
    void valueReachesTheTaskbarInThousandths();
    void failureBeforeAnyByteShowsAFullErrorBar();
    void nothingIsToldBeforeTheWindowHasAHandle();
    void newButtonIsToldTheStateAfresh_data();
    void newButtonIsToldTheStateAfresh();

    void downloadShowsEachStepOnTheButton();
    void failureShowsTheErrorStateBeforeItsBox_data();
    void failureShowsTheErrorStateBeforeItsBox();
    void retryWaitIsIndeterminate();
    void pausedDownloadShowsAgainOnANewButton();
};

void TstTaskbar::stateFollowsTheFlowAndTheTransfer_data()
{
    QTest::addColumn<FlowState>("flow");
    QTest::addColumn<TransferPhase>("phase");
    QTest::addColumn<State>("state");

    QTest::newRow("welcome") << FlowState::Welcome << TransferPhase::NotStarted << State::None;
    QTest::newRow("checks") << FlowState::Downloading << TransferPhase::NotStarted << State::None;
    QTest::newRow("checksum file") << FlowState::Downloading << TransferPhase::FetchingChecksum << State::Indeterminate;
    QTest::newRow("bytes arrive") << FlowState::Downloading << TransferPhase::Receiving << State::Normal;
    QTest::newRow("retry wait") << FlowState::Downloading << TransferPhase::WaitingToRetry << State::Indeterminate;
    // A pause outranks what the transfer was doing, be it receiving or waiting; a failure in turn
    // outranks the pause, as the "failed while paused" row shows.
    QTest::newRow("paused") << FlowState::Paused << TransferPhase::Receiving << State::Paused;
    QTest::newRow("paused in a wait") << FlowState::Paused << TransferPhase::WaitingToRetry << State::Paused;
    QTest::newRow("failed at the checks") << FlowState::Downloading << TransferPhase::Failed << State::Error;
    QTest::newRow("failed while paused") << FlowState::Paused << TransferPhase::Failed << State::Error;
    QTest::newRow("handed off") << FlowState::Downloading << TransferPhase::HandedOff << State::None;
}

void TstTaskbar::stateFollowsTheFlowAndTheTransfer()
{
    QFETCH(FlowState, flow);
    QFETCH(TransferPhase, phase);
    QFETCH(State, state);
    QCOMPARE(taskbarState(flow, phase), state);
}

void TstTaskbar::valueReachesTheTaskbarInThousandths()
{
    RecordingTaskbar taskbar;
    TaskbarMirror mirror(taskbar, [] { return someWindow; });
    mirror.setFlow(FlowState::Downloading);
    mirror.setPhase(TransferPhase::Receiving);
    mirror.setRange(0, 10000000);
    // 10001 calls for 10000000 bytes. A thousandth of the range is 10000 bytes, or ten calls,
    // which leaves at most 1001 values: the 0 and one for each thousandth.
    for (int bytes = 0; bytes <= 10000000; bytes += 1000)
        mirror.setValue(bytes);

    const QList<quint64> values = taskbar.values();
    QVERIFY2(values.size() <= 1001, qPrintable(QString::number(values.size())));
    QVERIFY(rising(values));
    // Thinning out the values must not lose the last one, or a finished bar would stop short.
    QCOMPARE(values.constLast(), quint64(10000000));
    QCOMPARE(taskbar.calls.constLast().total, quint64(10000000));
    QCOMPARE(taskbar.states(), QList<State>{State::Normal});
    // The count equals the size when each recorded handle is this window's.
    QCOMPARE(taskbar.windows.count(someWindow), taskbar.windows.size());

    // Paused, the bar keeps its length in the paused colour.
    mirror.setFlow(FlowState::Paused);
    QCOMPARE(taskbar.state(), State::Paused);
    QCOMPARE(taskbar.values().constLast(), quint64(10000000));
}

void TstTaskbar::failureBeforeAnyByteShowsAFullErrorBar()
{
    RecordingTaskbar taskbar;
    TaskbarMirror mirror(taskbar, [] { return someWindow; });
    mirror.setFlow(FlowState::Downloading);
    mirror.setPhase(TransferPhase::FetchingChecksum);
    // No value is told here, since the indeterminate state has no length to show.
    mirror.setRange(0, 5000);
    mirror.setPhase(TransferPhase::Failed);

    QCOMPARE(taskbar.states(), (QList<State>{State::Indeterminate, State::Error}));
    // No value was ever set, so the mirror tells the range's maximum: a bar of length 0 would have
    // nothing to show in the error colour.
    QCOMPARE(taskbar.values(), QList<quint64>{5000});
}

void TstTaskbar::nothingIsToldBeforeTheWindowHasAHandle()
{
    RecordingTaskbar taskbar;
    quintptr handle = 0;
    // The handle is fetched through a callback because it can appear after the mirror is built; a
    // copy taken here would stay 0.
    TaskbarMirror mirror(taskbar, [&handle] { return handle; });
    mirror.setFlow(FlowState::Downloading);
    mirror.setPhase(TransferPhase::FetchingChecksum);
    QVERIFY(taskbar.calls.isEmpty());

    handle = someWindow;
    // Any later update makes up for what was missed: this call changes the range, yet the state
    // set while there was no handle goes out with it.
    mirror.setRange(0, 100);
    QCOMPARE(taskbar.states(), QList<State>{State::Indeterminate});
}

void TstTaskbar::newButtonIsToldTheStateAfresh_data()
{
    QTest::addColumn<FlowState>("flow");
    QTest::addColumn<TransferPhase>("phase");
    QTest::addColumn<quintptr>("button");
    QTest::addColumn<State>("told");
    QTest::addColumn<bool>("valueTold");

    constexpr quintptr otherWindow = 0x5678;
    QTest::newRow("paused") << FlowState::Paused << TransferPhase::Receiving << someWindow << State::Paused << true;
    QTest::newRow("bytes arrive") << FlowState::Downloading << TransferPhase::Receiving << someWindow << State::Normal
                                  << true;
    QTest::newRow("failed") << FlowState::Downloading << TransferPhase::Failed << someWindow << State::Error << true;
    // Indeterminate goes out without a value, although the test has set 400.
    QTest::newRow("checksum file") << FlowState::Downloading << TransferPhase::FetchingChecksum << someWindow
                                   << State::Indeterminate << false;
    QTest::newRow("welcome: an empty button is right")
        << FlowState::Welcome << TransferPhase::NotStarted << someWindow << State::None << false;
    // The flow is paused and so has something to show, but the event names a window that is not
    // the mirror's.
    QTest::newRow("another window's button")
        << FlowState::Paused << TransferPhase::Receiving << otherWindow << State::None << false;
}

void TstTaskbar::newButtonIsToldTheStateAfresh()
{
    QFETCH(FlowState, flow);
    QFETCH(TransferPhase, phase);
    QFETCH(quintptr, button);
    QFETCH(State, told);
    QFETCH(bool, valueTold);

    RecordingTaskbar taskbar;
    TaskbarMirror mirror(taskbar, [] { return someWindow; });
    mirror.setRange(0, 1000);
    mirror.setValue(400);
    mirror.setFlow(flow);
    mirror.setPhase(phase);
    // Drops what the setup itself told, so that the lists below hold what buttonCreated causes.
    taskbar.calls.clear();
    taskbar.windows.clear();

    mirror.buttonCreated(button);
    // None in the table means that no state is told at all, not that a None state is sent.
    QCOMPARE(taskbar.states(), told == State::None ? QList<State>{} : QList<State>{told});
    // The value is the 400 set earlier, for the failed row too: the full error bar is for a
    // failure before any byte.
    QCOMPARE(taskbar.values(), valueTold ? QList<quint64>{400} : QList<quint64>{});
    QCOMPARE(taskbar.windows.count(someWindow), taskbar.windows.size());
}

void TstTaskbar::downloadShowsEachStepOnTheButton()
{
    ShownRun run;
    bool holdChecksum = true;
    run.setHandler([&holdChecksum](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5")) {
            response.body = HttpFixture::checksumFile(programSize);
            // The first answer stalls before its body, which keeps the run in the checksum step
            // while the state is read.
            response.stallAfter = holdChecksum ? 0 : -1;
            return response;
        }
        response.patternLength = programSize;
        response.honourRange = true;
        // The first program request has no range and stalls at 3145745 / 2 = 1572872 bytes. The
        // request after the pause carries a range, so it runs to the end.
        if (request.header("Range").isEmpty())
            response.stallAfter = programSize / 2;
        return response;
    });
    QVERIFY(run.exposed());
    RecordingTaskbar &taskbar = run.taskbar();

    run.clickNext();
    QTRY_VERIFY(!run.requests.isEmpty());
    // Not polled: the state must have been told by the time the server has seen the request.
    QCOMPARE(taskbar.state(), State::Indeterminate);

    holdChecksum = false;
    // Releases the checksum file; the program's first answer then stalls on its own.
    run.resume();
    // Within a thousandth of where the server holds the body back.
    QTRY_VERIFY(programSize / 2 - qint64(taskbar.values().value(taskbar.values().size() - 1)) < programSize / 1000);
    // The last value told is now above 1572872 - 3145 = 1569727. While none had been told, the
    // lookup gave 0 and the poll went on.
    QCOMPARE(taskbar.state(), State::Normal);

    // The same button pauses here and resumes two lines on.
    run.clickNext();
    QCOMPARE(taskbar.state(), State::Paused);
    run.clickNext();
    QTRY_COMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});

    QCOMPARE(taskbar.states(),
             (QList<State>{State::Indeterminate, State::Normal, State::Paused, State::Normal, State::None}));
    // Holds across the pause as well: resuming neither falls back nor tells the old value again.
    QVERIFY(rising(taskbar.values()));
    QCOMPARE(taskbar.values().constLast(), quint64(programSize));
    const quintptr window = quintptr(run.window->winId());
    // Each call of the run named the window's real handle.
    QCOMPARE(taskbar.windows.count(window), taskbar.windows.size());
}

void TstTaskbar::failureShowsTheErrorStateBeforeItsBox_data()
{
    QTest::addColumn<bool>("checksumMissing");
    QTest::newRow("no checksum file") << true;
    QTest::newRow("no setup program") << false;
}

void TstTaskbar::failureShowsTheErrorStateBeforeItsBox()
{
    QFETCH(bool, checksumMissing);
    ShownRun run;
    run.setHandler([checksumMissing](const FixtureRequest &request) {
        FixtureResponse response;
        // With the checksum file missing, the run fails at its first request; otherwise this file
        // is served and the program's request gets the 404.
        if (request.target.endsWith(".md5") && !checksumMissing) {
            response.body = HttpFixture::checksumFile(programSize);
            return response;
        }
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<html>gone</html>";
        return response;
    });
    QVERIFY(run.exposed());
    QList<State> statesAtTheBox;
    // Takes a copy while the box stands, which is how the order of error state and box can be told
    // afterwards.
    run.test.dialogs.whileOpen = [&run, &statesAtTheBox] { statesAtTheBox = run.taskbar().states(); };

    run.clickNext();
    QTRY_COMPARE(run.test.dialogs.shown.size(), 1);
    QVERIFY(!statesAtTheBox.isEmpty());
    QCOMPARE(statesAtTheBox.constLast(), State::Error);
    // Nothing was told after the box opened, so the error state stays on the button.
    QCOMPARE(run.taskbar().states(), statesAtTheBox);
}

void TstTaskbar::retryWaitIsIndeterminate()
{
    constexpr qint64 size = 200000;
    ShownRun run;
    int programRequests = 0;
    run.setHandler([&programRequests](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5")) {
            response.body = HttpFixture::checksumFile(size);
            return response;
        }
        response.patternLength = size;
        // Lets the second request fetch what is missing after the first 50000 bytes.
        response.honourRange = true;
        // The first answer breaks off; the one after the wait brings the rest.
        if (++programRequests == 1)
            response.cutAfter = 50000;
        return response;
    });
    // Shortens the waits between attempts, so that the run fits well within the timeout below.
    run.session().setRetryTiming(compressedTiming());
    QVERIFY(run.exposed());

    run.clickNext();
    QTRY_COMPARE_WITH_TIMEOUT(run.test.exits, QList<ExitCode>{ExitCode::Success}, 20000);
    // In order: the checksum file, the first 50000 bytes, the wait, the remaining 150000 bytes,
    // and the hand-off, which clears the button.
    QCOMPARE(run.taskbar().states(),
             (QList<State>{State::Indeterminate, State::Normal, State::Indeterminate, State::Normal, State::None}));
    QCOMPARE(run.taskbar().values().constLast(), quint64(size));
}

// Explorer restarted during a pause: the window hears of the new button and shows the
// pause on it again.
void TstTaskbar::pausedDownloadShowsAgainOnANewButton()
{
    ShownRun run;
    run.setHandler([](const FixtureRequest &request) {
        FixtureResponse response;
        if (request.target.endsWith(".md5")) {
            response.body = HttpFixture::checksumFile(programSize);
            return response;
        }
        // No ranges are needed, as this test never resumes the download.
        response.patternLength = programSize;
        response.stallAfter = programSize / 2;
        return response;
    });
    QVERIFY(run.exposed());
    RecordingTaskbar &taskbar = run.taskbar();
    // The window has registered its callback by now; the test calls it below in place of the
    // shell.
    QVERIFY(taskbar.created);

    run.clickNext();
    // A first value of 0 is not enough: the pause must find a bar with some length.
    QTRY_VERIFY(!taskbar.values().isEmpty() && taskbar.values().constLast() > 0);
    run.clickNext();
    QCOMPARE(taskbar.state(), State::Paused);
    // Saved before the log is cleared, for the comparison with the file's size.
    const quint64 shown = taskbar.values().constLast();
    taskbar.calls.clear();

    taskbar.created(quintptr(run.window->winId()));
    QCOMPARE(taskbar.states(), QList<State>{State::Paused});
    // Where the download stands: every byte on disk. The old button was told in steps of
    // a thousandth, so it may have shown a few bytes less (under load, the last bytes
    // before the pause arrive after it was last told).
    const quint64 onDisk = quint64(run.setupFileContent().size());
    // The old button may lag behind the file but must not be ahead of it.
    QVERIFY(shown <= onDisk);
    QCOMPARE(taskbar.values(), QList<quint64>{onDisk});

    // The recorder outlives the window, so the window must take its callback back when destroyed;
    // one left behind would call into a deleted object.
    run.window.reset();
    QVERIFY(!taskbar.created);
}

QTEST_MAIN(TstTaskbar)
#include "tst_taskbar.moc"
