/*
 * Drives the installer window from the welcome page into the pre-download checks and through the
 * cancel question, with a fake system, recorded message boxes and a local server that never
 * replies. Each test builds a Fixture, sets what the fake system should report, clicks or sends a
 * key, and then reads the recorded boxes, the recorded exit codes and the client's next operation
 * id. The fake has to be set up before Next is clicked, because that click runs the checks. No
 * test waits for a download: the server's silence keeps the state after the click still enough to
 * inspect.
 */
#include "net/httpclient.h"
#include "net/requestheaders.h"
#include "support/files.h"
#include "support/messagecapture.h"
#include "support/windowrun.h"
#include "ui/miniprogress.h"
#include "ui/orbmini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

const QString progressTitle = QStringLiteral("Vantori Zoroduz Application - Download Progress");

// Goes by the type of the current page and not by its index, so it holds even if the pages are
// reordered. The window must contain the stack, whose pointer is used without a check.
bool showsProgressPage(const QWidget *window)
{
    const auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    return qobject_cast<MiniProgress *>(stack->currentWidget()) != nullptr;
}

// Records each box together with what the window showed behind it.
class SnapshotDialogs : public RecordingDialogs
{
public:
    // Both lists grow by one entry per critical box, in step with the boxes recorded by the base
    // class. They are mutable because the overridden method is const.
    mutable QStringList titlesBehind;
    mutable QList<bool> progressPageBehind;

    void critical(QWidget *parent, const QString &title, const QString &text,
                  QMessageBox::StandardButton button) const override
    {
        // The window is read at the moment of the call, since its title and page could have
        // changed by the time a test looks. The parent must not be null.
        titlesBehind.append(parent->windowTitle());
        progressPageBehind.append(showsProgressPage(parent));
        RecordingDialogs::critical(parent, title, text, button);
    }
};

// A base of its own for the dialogs, so that they can be built ahead of WindowRun. Members of
// Fixture itself would be built only after all its bases.
struct SnapshotHolder {
    SnapshotDialogs dialogs;
};

// A window on a fake system whose boxes are recorded with what stood behind them.
struct Fixture : SnapshotHolder, WindowRun {
    explicit Fixture(const QString &downloadUrl) : WindowRun(downloadUrl, &dialogs) {}

    QPushButton *next() const { return window->findChild<QPushButton *>(QStringLiteral("nextButton")); }
    QPushButton *cancel() const { return window->findChild<QPushButton *>(QStringLiteral("cancelButton")); }
    // Null while no question is open, which the tests use to tell whether one was asked. With
    // several boxes open it returns just one, so counting them takes findChildren.
    QMessageBox *confirmation() const { return window->findChild<QMessageBox *>(); }

    // The id the client gives the next operation: it tells how many the window queued
    // (the host setting is 1).
    int nextOperationId() const { return client->setUser(QString()); }
};

} // namespace

class WizardFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nextLeavesWelcomeForChecking();
    void secondClickDuringChecksDoesNothing();
    void checksumRequestIsLoggedBeforeSending();
    void refusalsComeOverTheProgressPageBeforeAnyRequest_data();
    void refusalsComeOverTheProgressPageBeforeAnyRequest();
    void unusableDownloadFolderIsRefusedAndLeftAsItWas_data();
    void unusableDownloadFolderIsRefusedAndLeftAsItWas();
    void secondInstallerOnTheSameFolderIsRefused();

    void keysAskOrPassOn_data();
    void keysAskOrPassOn();
    void confirmationAsksYesOrNoDefaultingToNo();
    void answersOtherThanYesChangeNothing_data();
    void answersOtherThanYesChangeNothing();
    void yesEndsTheRunSuccessfully();
    void closeBoxKeepsTheWindowAndAsks();
    void askingAgainKeepsOneConfirmation();

private:
    // Takes connections and never answers, so a request the window sends stays
    // open and nothing ends the run behind a test's back.
    QTcpServer silentServer;
    QString setupUrl;
    QUrl checksumUrl;
};

void WizardFlowTest::initTestCase()
{
    QVERIFY(silentServer.listen(QHostAddress::LocalHost));
    setupUrl = QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(silentServer.serverPort());
    checksumUrl = QUrl(setupUrl + QStringLiteral(".md5"));
}

// The click runs the checks before it returns, so the new page, title and button text can be
// compared at once, without waiting. Pause stays disabled here, as there is no download yet to
// pause.
void WizardFlowTest::nextLeavesWelcomeForChecking()
{
    Fixture f(setupUrl);
    QCOMPARE(f.next()->text(), QStringLiteral("Next >"));
    QVERIFY(f.next()->isEnabled());
    QVERIFY(!showsProgressPage(f.window.get()));

    QTest::mouseClick(f.next(), Qt::LeftButton);

    QCOMPARE(f.next()->text(), QStringLiteral("Pause"));
    QVERIFY(!f.next()->isEnabled());
    QVERIFY(showsProgressPage(f.window.get()));
    QCOMPARE(f.window->windowTitle(), progressTitle);
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(f.test.exits.isEmpty());
    // Asking for the id uses one up, so a test does it once, at its end. Here the host setting
    // took 1 and the checksum request 2, which leaves 3.
    QCOMPARE(f.nextOperationId(), 3); // the checksum file's request was queued
}

// The first click disables the button, and a disabled button ignores the second. One free-space
// query shows that the checks ran once, and a second queued request would have moved the next id
// from 3 to 4.
void WizardFlowTest::secondClickDuringChecksDoesNothing()
{
    Fixture f(setupUrl);
    QTest::mouseClick(f.next(), Qt::LeftButton);
    QTest::mouseClick(f.next(), Qt::LeftButton);

    QCOMPARE(f.next()->text(), QStringLiteral("Pause"));
    QCOMPARE(f.test.platform.freeSpaceQueries.size(), 1);
    QCOMPARE(f.nextOperationId(), 3);
}

void WizardFlowTest::checksumRequestIsLoggedBeforeSending()
{
    Fixture f(setupUrl);
    QStringList lines;
    {
        // The capture covers the click alone, and its lines are copied out before it is destroyed
        // at the end of the block.
        MessageCapture capture;
        QTest::mouseClick(f.next(), Qt::LeftButton);
        lines = capture.lines;
    }

    const qsizetype separator = lines.indexOf(QStringLiteral("------------------------"));
    // indexOf gives -1 when the separator is missing, and the separator could also be the last
    // line. Both are ruled out before the line after it is read, and a failure prints everything
    // captured, joined by bars.
    QVERIFY2(separator >= 0 && separator + 1 < lines.size(), qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(lines.at(separator + 1), checksumRequestHeader(checksumUrl).toString());
}

// An exit code of -1 marks the row in which nothing is refused, and its title and text are then
// unused. The limit is 300 * 1024 * 1024 = 314572800 bytes and must be exceeded: exactly that much
// is refused, one byte more passes.
void WizardFlowTest::refusalsComeOverTheProgressPageBeforeAnyRequest_data()
{
    QTest::addColumn<int>("adminFlag");
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("exitCode");

    // 2 to the power of 40 bytes, 1 TiB, so that free space cannot be the reason for a refusal in
    // the administrator row.
    const quint64 plenty = quint64(1) << 40;
    QTest::newRow("not an administrator")
        << 0 << plenty << "Vantori Zoroduz Application"
        << "Unable to complete installation.\nYou must have administrative privileges to install the Vantori "
           "Zoroduz Application.  Please login as an administrator and try again."
        << int(ExitCode::NotAdministrator);
    QTest::newRow("exactly 300 MB free")
        << 1 << quint64(314572800) << "Insufficient disk space"
        << "Unable to complete installation.\n300 MB of disk space is required to download and run the "
           "installer.  Please free up additional disk space and try again."
        << int(ExitCode::InsufficientDiskSpace);
    QTest::newRow("one byte more than 300 MB") << 1 << quint64(314572801) << QString() << QString() << -1;
}

void WizardFlowTest::refusalsComeOverTheProgressPageBeforeAnyRequest()
{
    QFETCH(int, adminFlag);
    QFETCH(quint64, freeBytes);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, exitCode);

    Fixture f(setupUrl);
    f.test.platform.admin.flag = adminFlag;
    f.test.platform.free = freeBytes;
    QTest::mouseClick(f.next(), Qt::LeftButton);

    // The accepted row ends here: no box, no exit, and the checksum request has taken id 2.
    if (exitCode < 0) {
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(f.test.exits.isEmpty());
        QCOMPARE(f.nextOperationId(), 3);
        return;
    }
    QCOMPARE(f.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = f.dialogs.shown.constFirst();
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.parent, f.window.get());
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QCOMPARE(box.button, QMessageBox::Close);
    // The page changes before the checks report, so the box stands over the progress page and not
    // over the welcome page.
    QCOMPARE(f.dialogs.titlesBehind, QStringList{progressTitle});
    QCOMPARE(f.dialogs.progressPageBehind, QList<bool>{true});
    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode(exitCode)});
    QCOMPARE(f.nextOperationId(), 2); // nothing was queued after the host setting
    // The administrator check comes first and ends the run, so the disk is not even asked about.
    if (adminFlag == 0)
        QVERIFY(f.test.platform.freeSpaceQueries.isEmpty());
}

void WizardFlowTest::unusableDownloadFolderIsRefusedAndLeftAsItWas_data()
{
    QTest::addColumn<QString>("place");   // below Program Files; "" is Program Files itself
    QTest::addColumn<QString>("standing"); // what stands there: "link" (to a file outside), "folder link", "folder", "file", "FIFO"
    QTest::addColumn<QString>("named");   // the path the box names, below Program Files
    QTest::addColumn<QString>("reason");

    const QString link = QStringLiteral("A link stands in its place, and the installer does not write through links.");
    const QString notAFile = QStringLiteral("Something other than a file stands in its place.");
    // One row for each file name the installer uses in its folder. A link under any of them has to
    // be refused, or a write would land in the file it points to.
    for (const char *name : {"VantoriConnectSetup.exe", "VantoriConnectSetup.exe.md5", "VantoriConnectSetup.exe.tmp",
                             "VantoriConnectSetup.exe.lock"}) {
        const QString place = QStringLiteral("/Vantori/") + QLatin1String(name);
        QTest::addRow("%s is a link to a file outside", name) << place << "link" << place << link;
    }
    QTest::newRow("the setup program is a folder") << "/Vantori/VantoriConnectSetup.exe"
                                                   << "folder" << "/Vantori/VantoriConnectSetup.exe" << notAFile;
    QTest::newRow("the checksum file is a FIFO") << "/Vantori/VantoriConnectSetup.exe.tmp"
                                                 << "FIFO" << "/Vantori/VantoriConnectSetup.exe.tmp" << notAFile;
    // The place has no trailing slash, because the link is created under that name, while the box
    // names the folder with one.
    QTest::newRow("the download folder is a link") << "/Vantori" << "folder link" << "/Vantori/" << link;
    QTest::newRow("the download folder is a file") << "/Vantori" << "file" << "/Vantori/"
                                                   << "It is not a folder.";
    // Never "insufficient disk space": the folder can't be made, and the system says why.
    QTest::newRow("Program Files is a file") << "" << "file" << "/Vantori/" << "Not a directory";
}

// Builds the obstacle first, clicks Next, and then checks both the refusal and that the obstacle
// and the file outside are untouched. The base is a path inside the fixture's temporary folder and
// not that folder itself, so that even Program Files can be a file in one row.
void WizardFlowTest::unusableDownloadFolderIsRefusedAndLeftAsItWas()
{
    QFETCH(QString, place);
    QFETCH(QString, standing);
    QFETCH(QString, named);
    QFETCH(QString, reason);

    Fixture f(setupUrl);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    QVERIFY(writeWholeFile(target, "someone else's file"));
    // Known starting permissions: owner read and write, with no execute bit, so that one added
    // through the link would show up below.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    const QString base = f.programFiles.filePath(QStringLiteral("Program Files"));
    f.test.platform.programFiles = base;
    const QString path = base + place;
    // Makes only the parent of the obstacle. For /Vantori/VantoriConnectSetup.exe that is the
    // Vantori folder, and for an empty place it is the temporary folder, which exists already.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (standing == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    if (standing == QLatin1String("folder link"))
        QVERIFY(QFile::link(outside.path(), path));
    if (standing == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (standing == QLatin1String("file"))
        QVERIFY(writeWholeFile(path, "someone else's file"));
    // A FIFO is a case of its own because a plain blocking open of one waits for the other end, so
    // an installer that opened it without looking could hang.
    if (standing == QLatin1String("FIFO"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    const QFileInfo before(path);

    QTest::mouseClick(f.next(), Qt::LeftButton);

    QCOMPARE(f.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = f.dialogs.shown.constFirst();
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("Unable to download the Vantori Zoroduz Application: its download folder "
                                      "cannot be used.\n\n%1\n%2\n\nPlease check the folder and run the installer "
                                      "again.")
                           .arg(base + named, reason));
    QCOMPARE(box.button, QMessageBox::Close);
    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode::SetupFileNotWritable});
    QCOMPARE(f.nextOperationId(), 2); // nothing was queued after the host setting
    // The link, its target and whatever else stood there are as they were.
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.lastModified(), before.lastModified());
    QCOMPARE(readWholeFile(target), QByteArray("someone else's file"));
    // QFile::permissions also reports bits for the user, group and others. The mask keeps the
    // owner's three, and including ExeOwner makes an added execute bit fail the comparison.
    QCOMPARE(QFile::permissions(target) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
             QFile::ReadOwner | QFile::WriteOwner);
    // Looks for files made through the folder link: a lock or checksum file written that way would
    // be listed here next to the target.
    QVERIFY(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{"target"});
}

// The first window holds the download folder for as long as it exists. The second is pointed at
// the same folder, must refuse, and must not alter the names, the partial download or the checksum
// file's time. The first fixture is declared first, so its temporary folder outlives the two that
// borrow it.
void WizardFlowTest::secondInstallerOnTheSameFolderIsRefused()
{
    Fixture first(setupUrl);
    QTest::mouseClick(first.next(), Qt::LeftButton);
    QVERIFY(first.dialogs.shown.isEmpty());
    const QString folder = first.programFiles.path() + QStringLiteral("/Vantori/");
    const QByteArray partial = "what the first has so far";
    // Stands for a download under way. A second installer that opened the file for replacing would
    // empty it, which the comparison of its content further down would catch.
    QVERIFY(writeWholeFile(folder + QStringLiteral("VantoriConnectSetup.exe"), partial));
    const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name);
    const QDateTime checksumTime = QFileInfo(folder + QStringLiteral("VantoriConnectSetup.exe.tmp")).lastModified();

    Fixture second(setupUrl);
    second.test.platform.programFiles = first.programFiles.path();
    QTest::mouseClick(second.next(), Qt::LeftButton);

    QCOMPARE(second.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = second.dialogs.shown.constFirst();
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("Another download of the Vantori Zoroduz Application setup program is in "
                                      "progress on this computer.  Please wait until it has finished, then run "
                                      "the installer again."));
    QCOMPARE(box.button, QMessageBox::Close);
    QCOMPARE(second.test.exits, QList<ExitCode>{ExitCode::SetupFileNotWritable});
    // Only the host setting was queued for the second window, so it was turned away before any
    // request.
    QCOMPARE(second.nextOperationId(), 2);
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), entries);
    QCOMPARE(readWholeFile(folder + QStringLiteral("VantoriConnectSetup.exe")), partial);
    QCOMPARE(QFileInfo(folder + QStringLiteral("VantoriConnectSetup.exe.tmp")).lastModified(), checksumTime);

    // Once the first is gone, the folder is free again.
    first.window.reset();
    Fixture third(setupUrl);
    third.test.platform.programFiles = first.programFiles.path();
    QTest::mouseClick(third.next(), Qt::LeftButton);
    QVERIFY(third.dialogs.shown.isEmpty());
    QCOMPARE(third.nextOperationId(), 3);
}

// The asks column says whether the question opens, and accepted whether the window keeps the key
// to itself. F4 is kept with any of the listed modifiers but asks with Alt alone, so Ctrl+Alt+F4
// gives false and true. Other keys are passed on.
void WizardFlowTest::keysAskOrPassOn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("accepted");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << true << true;
    // Joining with none turns the single modifier into the flags type of the column. QtTest checks
    // the type of each value streamed into a row, and the bare enumerator has a different one.
    QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << (none | Qt::ShiftModifier) << true << true;
    QTest::newRow("Alt+F4") << int(Qt::Key_F4) << alt << true << true;
    QTest::newRow("Ctrl+Alt+F4") << int(Qt::Key_F4) << (alt | Qt::ControlModifier) << false << true;
    QTest::newRow("Shift+Alt+F4") << int(Qt::Key_F4) << (alt | Qt::ShiftModifier) << false << true;
    QTest::newRow("F4") << int(Qt::Key_F4) << none << false << true;
    QTest::newRow("Alt+F3") << int(Qt::Key_F3) << alt << false << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << false << false;
    QTest::newRow("letter") << int(Qt::Key_A) << none << false << false;
}

void WizardFlowTest::keysAskOrPassOn()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, asks);
    QFETCH(bool, accepted);

    Fixture f(setupUrl);
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Sent straight to the window, so no focus or visible window is needed, and handled before the
    // call returns.
    QCoreApplication::sendEvent(f.window.get(), &event);

    QCOMPARE(f.confirmation() != nullptr, asks);
    // A key event starts out accepted, and QWidget's own handler ignores it. Not accepted
    // therefore means that the window left the key to the base class.
    QCOMPARE(event.isAccepted(), accepted);
    QVERIFY(f.test.exits.isEmpty());
}

// The click returns while the question is still open, so the window does not block on it and the
// test can inspect it. No exit may be recorded until an answer is given.
void WizardFlowTest::confirmationAsksYesOrNoDefaultingToNo()
{
    Fixture f(setupUrl);
    QTest::mouseClick(f.cancel(), Qt::LeftButton);

    QMessageBox *box = f.confirmation();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(box->isModal());
    QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(box->parentWidget(), f.window.get());
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->windowTitle(), QStringLiteral("Vantori Zoroduz Application"));
    QCOMPARE(box->text(), QStringLiteral("You must install the Vantori Zoroduz Application for Pello before using "
                                         "your Pello Reader.\nAre you sure you want to cancel the installation?"));
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // Return presses the default button, so a hasty key press keeps the installation going.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    QVERIFY(f.test.exits.isEmpty());
}

void WizardFlowTest::answersOtherThanYesChangeNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("afterNext");

    // Two pages times three answers make six rows, named like "No on the welcome page".
    for (const bool afterNext : {false, true}) {
        const char *page = afterNext ? "progress page" : "welcome page";
        for (const char *answer : {"No", "Escape", "close box"})
            QTest::addRow("%s on the %s", answer, page) << QString::fromLatin1(answer) << afterNext;
    }
}

// Records the window's state, asks, answers and compares. The state is read after the optional
// click on Next, so the same comparison serves both pages.
void WizardFlowTest::answersOtherThanYesChangeNothing()
{
    QFETCH(QString, answer);
    QFETCH(bool, afterNext);

    Fixture f(setupUrl);
    if (afterNext)
        QTest::mouseClick(f.next(), Qt::LeftButton);
    const QString title = f.window->windowTitle();
    const QString nextText = f.next()->text();
    const bool nextEnabled = f.next()->isEnabled();
    const bool progressPage = showsProgressPage(f.window.get());

    QTest::mouseClick(f.cancel(), Qt::LeftButton);
    // The box deletes itself after closing. QPointer then turns null, where a plain pointer would
    // dangle.
    QPointer<QMessageBox> box = f.confirmation();
    QVERIFY(box);
    // With only Yes and No on the box, QMessageBox treats No as its escape button, so Escape and
    // the close box end in the same answer.
    if (answer == QLatin1String("No"))
        box->button(QMessageBox::No)->click();
    else if (answer == QLatin1String("Escape"))
        QTest::keyClick(box, Qt::Key_Escape);
    else
        box->close();

    // Deletion on close is deferred to the event loop, so this has to wait for it.
    QTRY_VERIFY(box.isNull());
    QVERIFY(f.test.exits.isEmpty());
    QCOMPARE(f.window->windowTitle(), title);
    QCOMPARE(f.next()->text(), nextText);
    QCOMPARE(f.next()->isEnabled(), nextEnabled);
    QCOMPARE(showsProgressPage(f.window.get()), progressPage);

    // The answered box was let go of: asking again opens a new one.
    QTest::mouseClick(f.cancel(), Qt::LeftButton);
    QVERIFY(f.confirmation());
}

// Yes ends the run with the success code even though a request is still open. The exit is recorded
// by the fake, so the test goes on and can see that deleting the box does not report a second one.
void WizardFlowTest::yesEndsTheRunSuccessfully()
{
    Fixture f(setupUrl);
    QTest::mouseClick(f.next(), Qt::LeftButton);
    QTest::mouseClick(f.cancel(), Qt::LeftButton);
    QPointer<QMessageBox> box = f.confirmation();
    QVERIFY(box);

    box->button(QMessageBox::Yes)->click();

    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode::Success});
    QTRY_VERIFY(box.isNull());
    QCOMPARE(f.test.exits, QList<ExitCode>{ExitCode::Success}); // not again on deletion
}

void WizardFlowTest::closeBoxKeepsTheWindowAndAsks()
{
    Fixture f(setupUrl);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));

    // close() returns false when the window refuses the close event. The window asks instead, and
    // stays whatever the answer No brings.
    QVERIFY(!f.window->close());
    QVERIFY(f.window->isVisible());
    QMessageBox *box = f.confirmation();
    QVERIFY(box);

    box->button(QMessageBox::No)->click();
    QVERIFY(f.window->isVisible());
    QVERIFY(f.test.exits.isEmpty());
}

// Asks in four ways in a row: a mouse click, a click from code, Escape and closing the window. The
// first box must stay the only one, since two open questions could be answered differently.
void WizardFlowTest::askingAgainKeepsOneConfirmation()
{
    Fixture f(setupUrl);
    QTest::mouseClick(f.cancel(), Qt::LeftButton);
    QMessageBox *first = f.confirmation();
    QVERIFY(first);

    f.cancel()->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.get(), &escape);
    f.window->close();

    const QList<QMessageBox *> boxes = f.window->findChildren<QMessageBox *>();
    // Comparing the pointer as well as the count shows that the first box was kept, not replaced
    // by a new one.
    QCOMPARE(boxes, QList<QMessageBox *>{first});
}

QTEST_MAIN(WizardFlowTest)
#include "tst_wizardflow.moc"
