/*
 * Checks what the session's allDone() does at the end of a download, with no server or transfer
 * involved. The tests build a window with WindowRun, force the session's completion flag where the
 * case needs it, call allDone() directly, and then read what the fake platform, the recording
 * dialogs and the exit list collected. The flag and the error argument together select the
 * outcome, so the flag, and any open box, must be in place before the call.
 */
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"
#include "system/platform.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

namespace {

const QStringList setupArguments{QStringLiteral("-device"), QStringLiteral("quex")};

// A cancel confirmation as the wizard flow leaves it open: modal, not waited for.
QPointer<QMessageBox> openConfirmation(OrbMini &window)
{
    // The window's own confirmation, as Cancel opens it.
    QMetaObject::invokeMethod(&window, "on_cancelButton_clicked");
    // The slot runs directly, since window and caller share a thread, so the box already exists
    // here. Without one the pointer would be null, and the caller dereferences it unchecked.
    return window.findChild<QMessageBox *>();
}

} // namespace

class TestHandoff : public QObject
{
    Q_OBJECT

private slots:
    void idleClientWithoutCompleteDownloadChangesNothing_data();
    void idleClientWithoutCompleteDownloadChangesNothing();
    void completeDownloadStartsSetupProgramAndEnds();
    void openConfirmationIsClosedWithoutAnswer_data();
    void openConfirmationIsClosedWithoutAnswer();
    void errorAfterCompletionEndsWithoutStart();
    void setupProgramThatWontStartIsReported();
};

void TestHandoff::idleClientWithoutCompleteDownloadChangesNothing_data()
{
    QTest::addColumn<bool>("error");
    QTest::newRow("after the start-up setting") << false;
    QTest::newRow("after a pause or failure") << true;
}

// The completion flag is left alone here, so neither value of error may start a program, show a
// box or end the run.
void TestHandoff::idleClientWithoutCompleteDownloadChangesNothing()
{
    QFETCH(bool, error);
    WindowRun run;
    run.window->show();

    run.session().allDone(error);

    QVERIFY(run.window->isVisible());
    QVERIFY(run.test.platform.started.isEmpty());
    QVERIFY(run.test.dialogs.shown.isEmpty());
    QVERIFY(run.test.exits.isEmpty());
}

void TestHandoff::completeDownloadStartsSetupProgramAndEnds()
{
    WindowRun run;
    OrbMini &window = *run.window;
    window.show();
    DownloadSessionTestAccess::setDownloadComplete(window.session(), true);

    run.session().allDone(false);

    QVERIFY(!window.isVisible());
    QCOMPARE(run.test.platform.started.size(), 1);
    // The plain path: quoting belongs to platforms that join a command line.
    QCOMPARE(run.test.platform.started.first().program, window.session().folder().setupFilePath());
    // The path has to contain a space, or the comparison above would pass even if quoting were
    // applied only to paths that need it.
    QVERIFY(window.session().folder().setupFilePath().contains(QLatin1Char(' ')));
    QCOMPARE(run.test.platform.started.first().arguments, setupArguments);
    QVERIFY(run.test.dialogs.shown.isEmpty());
    // Comparing the whole list also proves that the exit was requested exactly once.
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
}

void TestHandoff::openConfirmationIsClosedWithoutAnswer_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("client idle before completion") << false;
    QTest::newRow("download complete") << true;
}

void TestHandoff::openConfirmationIsClosedWithoutAnswer()
{
    QFETCH(bool, complete);
    WindowRun run;
    OrbMini &window = *run.window;
    window.show();
    DownloadSessionTestAccess::setDownloadComplete(window.session(), complete);
    const QPointer<QMessageBox> box = openConfirmation(window);
    QVERIFY(box->isVisible());

    run.session().allDone(false);

    // The box is hidden at once but deleted only later, from the event loop. That is why it must
    // still exist here, and why the wait for null below has to process events.
    QVERIFY(!box.isNull());
    QVERIFY(!box->isVisible());
    // A clicked Yes or No would leave that button's nonzero value as the result; 0 means neither
    // answer was given.
    QCOMPARE(box->result(), 0);
    QTRY_VERIFY(box.isNull());
    // With complete false the box still closes, but there are 0 starts and no exit; with true
    // there is 1 start and a single Success.
    QCOMPARE(run.test.platform.started.size(), complete ? 1 : 0);
    QCOMPARE(run.test.exits, complete ? QList<ExitCode>{ExitCode::Success} : QList<ExitCode>{});
}

// The error argument outweighs the completion flag: the setup program is not started, and a
// warning comes with its own exit code.
void TestHandoff::errorAfterCompletionEndsWithoutStart()
{
    WindowRun run;
    OrbMini &window = *run.window;
    DownloadSessionTestAccess::setDownloadComplete(window.session(), true);

    run.session().allDone(true);

    QVERIFY(run.test.platform.started.isEmpty());
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = run.test.dialogs.shown.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.parent, &window);
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("Unknown download problem. Please contact our customer support team for assistance."));
    QCOMPARE(box.button, QMessageBox::Ok);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::ErrorAfterComplete});
}

void TestHandoff::setupProgramThatWontStartIsReported()
{
    WindowRun run;
    OrbMini &window = *run.window;
    window.show();
    run.test.platform.startSucceeds = false;
    DownloadSessionTestAccess::setDownloadComplete(window.session(), true);

    run.session().allDone(false);

    // The window is hidden even though the start failed, yet it still serves as the warning's
    // parent.
    QVERIFY(!window.isVisible());
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = run.test.dialogs.shown.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.parent, &window);
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application"));
    QCOMPARE(box.text, QStringLiteral(
        "The Vantori Zoroduz Application installation was interrupted before your new software "
        "was fully installed.  You can rerun this installation at another time to complete the "
        "software setup."));
    QCOMPARE(box.button, QMessageBox::Ok);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::SetupNotStarted});
}

QTEST_MAIN(TestHandoff)
#include "tst_handoff.moc"
