// The wizard flow through a whole download: the window with its real HTTP client
// against the in-process server, which holds a body back where a test wants the
// run to wait.
#include "digest/digestworker.h"
#include "support/files.h"
#include "support/httpfixture.h"
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray setupPath = "/pc/setup.exe";
const QByteArray checksumPath = "/pc/setup.exe.md5";
constexpr qint64 setupSize = 3 * 1024 * 1024 + 17;

// Serves the checksum file and the setup program (the fixture's offset pattern).
// Each test says where the first setup-program answer waits; a continued request
// gets the rest at once, or is refused when a test says so.
struct Server {
    HttpFixture http;
    bool holdChecksum = false;
    qint64 firstStall = -1;
    bool refuseContinued = false;

    Server()
    {
        http.setHandler([this](const FixtureRequest &request) {
            FixtureResponse response;
            if (request.target == checksumPath) {
                response.body = checksumFile();
                if (holdChecksum)
                    response.stallAfter = 0;
            } else if (request.target == setupPath) {
                response.patternLength = setupSize;
                response.honourRange = true;
                if (request.header("Range").isEmpty()) {
                    response.stallAfter = firstStall;
                } else if (refuseContinued) {
                    response.status = 503;
                    response.reason = "Service Unavailable";
                    response.patternLength = -1;
                }
            } else {
                response.status = 404;
                response.reason = "Not Found";
            }
            return response;
        });
    }

    static QByteArray checksumFile() { return HttpFixture::checksumFile(setupSize); }

    QList<FixtureRequest> setupRequests() const
    {
        QList<FixtureRequest> found;
        for (const FixtureRequest &request : http.requests) {
            if (request.target == setupPath)
                found.append(request);
        }
        return found;
    }

    bool received(const QByteArray &target) const
    {
        for (const FixtureRequest &request : http.requests) {
            if (request.target == target)
                return true;
        }
        return false;
    }
};

QPushButton *nextButton(OrbMini &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("nextButton"));
}

QProgressBar *progressBar(OrbMini &window)
{
    return window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

bool showsProgressPage(OrbMini &window)
{
    const auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    return stack->currentWidget() == &*window.findChild<MiniProgress *>();
}

} // namespace

class DownloadFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonFollowsTheRun();
    void keyboardFocusGoesFromNextToPause_data();
    void keyboardFocusGoesFromNextToPause();
    void resumeContinuesFromTheFileSize_data();
    void resumeContinuesFromTheFileSize();
    void completionWhileAskingClosesTheBoxAndHandsOff();
    void byteChangedBehindTheTransferIsNotStarted();
    void runEndsWithNoDigestThreadLeft_data();
    void runEndsWithNoDigestThreadLeft();

private:
    // Waits for the download to end in the hand-off and checks what it left.
    void expectHandOff(WindowRun &run);

    std::unique_ptr<Server> m_server;
    QString m_setupUrl; // its checksum file is checksumPath
};

void DownloadFlowTest::initTestCase()
{
    // The server's port is fixed for the whole run of this program.
    m_server = std::make_unique<Server>();
    m_setupUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->http.port()).arg(QString::fromLatin1(setupPath));
}

void DownloadFlowTest::init()
{
    m_server->http.requests.clear();
    m_server->holdChecksum = false;
    m_server->firstStall = -1;
    m_server->refuseContinued = false;
}

void DownloadFlowTest::cleanup()
{
    // Nothing a test held back reaches the next test's window.
    m_server->http.resume();
}

void DownloadFlowTest::expectHandOff(WindowRun &run)
{
    QTRY_COMPARE_WITH_TIMEOUT(run.test.platform.started.size(), 1, 30000);
    const FakePlatform::Started started = run.test.platform.started.constFirst();
    QCOMPARE(started.program, run.window->session().folder().setupFilePath());
    QCOMPARE(started.arguments, (QStringList{QStringLiteral("-device"), QStringLiteral("quex")}));
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
    QVERIFY(run.test.dialogs.shown.isEmpty());
    QVERIFY(readWholeFile(run.window->session().folder().setupFilePath()) == HttpFixture::pattern(0, setupSize));
    // Every request names the server's port, which is not http's default.
    for (const FixtureRequest &request : std::as_const(m_server->http.requests))
        QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server->http.port()));
}

void DownloadFlowTest::buttonFollowsTheRun()
{
    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    QPushButton *next = nextButton(window);

    // Welcome.
    QCOMPARE(next->text(), QStringLiteral("Next >"));
    QVERIFY(next->isEnabled());
    QVERIFY(!showsProgressPage(window));

    // Checking, then fetching the checksum file, which the server holds back.
    m_server->holdChecksum = true;
    m_server->firstStall = setupSize / 2;
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(!next->isEnabled());
    QVERIFY(showsProgressPage(window));
    QTRY_VERIFY(m_server->received(checksumPath));
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(!next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton); // disabled: no effect
    QCOMPARE(next->text(), QStringLiteral("Pause"));

    // Downloading: the setup program's request is under way.
    m_server->http.resume();
    QTRY_COMPARE(progressBar(window)->value(), int(setupSize / 2));
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(next->isEnabled());

    // Paused.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(next->text(), QStringLiteral("Resume"));
    QVERIFY(next->isEnabled());
    QVERIFY(showsProgressPage(window));
    QVERIFY(run.test.exits.isEmpty());

    // Downloading again, to the end.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(next->isEnabled());
    expectHandOff(run);
}

void DownloadFlowTest::keyboardFocusGoesFromNextToPause_data()
{
    QTest::addColumn<bool>("tabWhileChecking");
    QTest::addColumn<QString>("focusedAfterwards");
    QTest::newRow("left alone") << false << "Pause";
    QTest::newRow("moved to Cancel meanwhile") << true << "Cancel";
}

// Pressed from the keyboard: Next, then space again at once, which must not ask to cancel.
void DownloadFlowTest::keyboardFocusGoesFromNextToPause()
{
    QFETCH(bool, tabWhileChecking);
    QFETCH(QString, focusedAfterwards);
    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton *next = nextButton(window);
    QTRY_COMPARE(QApplication::focusWidget(), next);
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    // What a screen reader names as the focused control.
    const auto heardFocus = [&window] {
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&window)->focusChild();
        return focused && focused->role() == QAccessible::Button ? focused->text(QAccessible::Name) : QString();
    };

    m_server->holdChecksum = true;
    m_server->firstStall = setupSize / 2;
    press(Qt::Key_Space);
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(!next->isEnabled());
    press(Qt::Key_Space);
    QVERIFY(!window.findChild<QMessageBox *>());
    if (tabWhileChecking)
        press(Qt::Key_Tab);

    QTRY_VERIFY(m_server->received(checksumPath));
    m_server->http.resume();
    QTRY_VERIFY(next->isEnabled());
    QCOMPARE(heardFocus(), focusedAfterwards);
    if (tabWhileChecking)
        return;
    QCOMPARE(QApplication::focusWidget(), next);
    // Pause turns into Resume under the focus.
    press(Qt::Key_Space);
    QCOMPARE(next->text(), QStringLiteral("Resume"));
    QCOMPARE(heardFocus(), QStringLiteral("Resume"));
    QVERIFY(!window.findChild<QMessageBox *>());
}

void DownloadFlowTest::resumeContinuesFromTheFileSize_data()
{
    QTest::addColumn<qint64>("stallAt");
    QTest::addColumn<qint64>("pauseAfter");

    // Paused where the server waits: the file's size is known exactly.
    QTest::newRow("after the first byte") << qint64(1) << qint64(1);
    QTest::newRow("half-way") << setupSize / 2 << setupSize / 2;
    // Paused while bytes arrive: the range must follow what reached the file,
    // whatever that is at the moment of the click.
    QTest::newRow("while bytes arrive") << setupSize - 1 << setupSize / 4;
}

void DownloadFlowTest::resumeContinuesFromTheFileSize()
{
    QFETCH(qint64, stallAt);
    QFETCH(qint64, pauseAfter);

    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    m_server->firstStall = stallAt;
    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QTRY_VERIFY(progressBar(window)->value() >= pauseAfter);

    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QCOMPARE(nextButton(window)->text(), QStringLiteral("Resume"));
    // Let go of, with everything received on disk.
    QVERIFY(!window.session().folder().setupProgram());
    const qint64 partial = QFileInfo(window.session().folder().setupFilePath()).size();
    QVERIFY(partial >= pauseAfter && partial < setupSize);
    QVERIFY(readWholeFile(window.session().folder().setupFilePath()) == HttpFixture::pattern(0, partial));

    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QCOMPARE(nextButton(window)->text(), QStringLiteral("Pause"));
    QTRY_COMPARE(m_server->setupRequests().size(), 2);
    const QList<FixtureRequest> requests = m_server->setupRequests();
    // The aborted request is not continued; the new one asks for the rest.
    QCOMPARE(requests.at(0).header("Range"), QByteArray());
    QCOMPARE(requests.at(1).header("Range"), "bytes=" + QByteArray::number(partial) + '-');
    expectHandOff(run);
}

void DownloadFlowTest::completionWhileAskingClosesTheBoxAndHandsOff()
{
    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    m_server->firstStall = setupSize / 3;
    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QTRY_COMPARE(progressBar(window)->value(), int(setupSize / 3));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    QPointer<QMessageBox> box = window.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    int highestWhileAsking = 0;
    connect(progressBar(window), &QProgressBar::valueChanged, this, [&](int value) {
        if (box)
            highestWhileAsking = qMax(highestWhileAsking, value);
    });

    m_server->http.resume();
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 30000);
    // The bytes went on arriving while the question was open, to the last one.
    QCOMPARE(highestWhileAsking, int(setupSize));
    expectHandOff(run);
    QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
}

// Another process changes a byte of the file after it has arrived: the check covers the
// file as it is when the transfer has ended, so the changed file is never started.
void DownloadFlowTest::byteChangedBehindTheTransferIsNotStarted()
{
    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    m_server->firstStall = setupSize / 2;
    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QTRY_COMPARE(progressBar(window)->value(), int(setupSize / 2));

    QFile behind(window.session().folder().setupFilePath());
    QVERIFY(behind.open(QIODevice::ReadWrite));
    QVERIFY(behind.seek(100));
    QCOMPARE(behind.write("#"), qint64(1));
    behind.close();
    m_server->http.resume();

    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 30000);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
    QVERIFY(run.test.platform.started.isEmpty());
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown.constFirst().text,
             QStringLiteral("Download failed due to possible network corruption.  Restart the installer to continue "
                            "the download once the problem is resolved."));
    QByteArray changed = HttpFixture::pattern(0, setupSize);
    changed[100] = '#';
    QVERIFY(readWholeFile(window.session().folder().setupFilePath()) == changed);
}

enum class EndOfRun { PauseResumeHandOff, PauseCancel, Stall, RefusedContinuation };
Q_DECLARE_METATYPE(EndOfRun)

void DownloadFlowTest::runEndsWithNoDigestThreadLeft_data()
{
    QTest::addColumn<EndOfRun>("end");
    QTest::addColumn<ExitCode>("code");

    QTest::newRow("pause, resume and the hand-off") << EndOfRun::PauseResumeHandOff << ExitCode::Success;
    QTest::newRow("pause, then cancel") << EndOfRun::PauseCancel << ExitCode::Success;
    QTest::newRow("stall") << EndOfRun::Stall << ExitCode::DownloadFailed;
    QTest::newRow("the continued request refused") << EndOfRun::RefusedContinuation << ExitCode::ServerBusy;
}

// The digest worker is held back, with half the program queued, while the run goes
// on to its end: whatever the end, the worker's thread has stopped by the time the
// process would end, and the code is the one that end has.
void DownloadFlowTest::runEndsWithNoDigestThreadLeft()
{
    QFETCH(EndOfRun, end);
    QFETCH(ExitCode, code);

    WindowRun run(m_setupUrl);
    OrbMini &window = *run.window;
    DigestWorker &digests = DownloadSessionTestAccess::digests(window.session());
    QList<bool> runningAtExit;
    run.test.atExit = [&] { runningAtExit << digests.isRunning(); };
    digests.setHeld(true);
    m_server->firstStall = setupSize / 2;
    m_server->refuseContinued = end == EndOfRun::RefusedContinuation;
    QTest::mouseClick(nextButton(window), Qt::LeftButton);
    QTRY_COMPARE(progressBar(window)->value(), int(setupSize / 2));
    QVERIFY(digests.isRunning());
    QCOMPARE(digests.hashedBytes(), 0);

    switch (end) {
    case EndOfRun::PauseResumeHandOff:
        QTest::mouseClick(nextButton(window), Qt::LeftButton);
        QTest::mouseClick(nextButton(window), Qt::LeftButton);
        QCOMPARE(nextButton(window)->text(), QStringLiteral("Pause"));
        digests.setHeld(false);
        expectHandOff(run);
        break;
    case EndOfRun::PauseCancel: {
        QTest::mouseClick(nextButton(window), Qt::LeftButton);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Escape);
        auto *box = window.findChild<QMessageBox *>();
        QVERIFY(box);
        box->button(QMessageBox::Yes)->click();
        break;
    }
    case EndOfRun::Stall:
        emit window.findChild<MiniProgress *>()->stalled();
        break;
    case EndOfRun::RefusedContinuation:
        QTest::mouseClick(nextButton(window), Qt::LeftButton);
        QTest::mouseClick(nextButton(window), Qt::LeftButton);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run.test.exits.isEmpty(), 30000);
    QCOMPARE(run.test.exits.constFirst(), code);
    QCOMPARE(runningAtExit.constFirst(), false);
}

QTEST_MAIN(DownloadFlowTest)
#include "tst_downloadflow.moc"
