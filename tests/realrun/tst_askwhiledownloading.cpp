// Answers to the cancel confirmation other than Yes, given while a rate-limited
// nginx goes on sending: the download is never interrupted.
#include "support/files.h"
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Passed to the server as the program's size and expected again in its access log. At 512 KiB a
// second, 4000000 / 524288 gives about 7.6 seconds.
constexpr int setupSize = 4000000;
// About eight seconds for the whole program: long enough to ask and answer while
// it runs.
const QString rate = QStringLiteral("512k");
constexpr int generousMs = 60000; // a bound against hanging, not a measure

} // namespace

// Both data rows share one server and its log, while each row opens a window and download of its
// own.
class AskWhileDownloadingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answerOtherThanYesLetsTheDownloadRunOn_data();
    void answerOtherThanYesLetsTheDownloadRunOn();

private:
    // Log lines of requests for the setup program alone. The space after .exe in the match keeps
    // out longer names such as a checksum file's.
    QStringList setupRequestLog() const;

    QTemporaryDir m_serverDir;
    QString m_url;
    // Set only once the start command has succeeded, so that cleanupTestCase, which also runs
    // after a skip, stops nothing that never ran.
    bool m_serverStarted = false;
};

void AskWhileDownloadingTest::initTestCase()
{
    QVERIFY(m_serverDir.isValid());
    QProcess server;
    server.start(QStringLiteral(DEMO_SERVER),
                 {QStringLiteral("start"), m_serverDir.path(), QString::number(setupSize), rate});
    // The start command itself ends here and leaves the server running; its standard output is the
    // port.
    QVERIFY(server.waitForFinished(generousMs));
    if (server.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(server.readAllStandardError());
        QSKIP(qPrintable(QStringLiteral("nginx did not start: ") + why));
    }
    m_serverStarted = true;
    const QString port = QString::fromLatin1(server.readAllStandardOutput()).trimmed();
    m_url = QStringLiteral("http://127.0.0.1:%1/vantoriconnect/PC/QuibWorldLatest.exe").arg(port);
}

void AskWhileDownloadingTest::cleanupTestCase()
{
    if (m_serverStarted)
        QProcess::execute(QStringLiteral(DEMO_SERVER), {QStringLiteral("stop"), m_serverDir.path()});
}

QStringList AskWhileDownloadingTest::setupRequestLog() const
{
    QStringList lines;
    const QString log = QString::fromUtf8(readWholeFile(m_serverDir.filePath(QStringLiteral("access.log"))));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("GET /vantoriconnect/PC/QuibWorldLatest.exe ")))
            lines.append(line);
    }
    return lines;
}

void AskWhileDownloadingTest::answerOtherThanYesLetsTheDownloadRunOn_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("No") << QStringLiteral("No");
    QTest::newRow("Escape") << QStringLiteral("Escape");
}

void AskWhileDownloadingTest::answerOtherThanYesLetsTheDownloadRunOn()
{
    QFETCH(QString, answer);

    // Earlier rows have left their lines in the shared log, so only the growth counts: with both
    // rows run in order, No goes from 0 to 1 and Escape from 1 to 2.
    const int requestsBefore = setupRequestLog().size();
    WindowRun run(m_url);
    OrbMini &window = *run.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *next = window.findChild<QPushButton *>(QStringLiteral("nextButton"));
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));

    QTest::mouseClick(next, Qt::LeftButton);
    // Bytes must have arrived before Escape is pressed, or the question would not interrupt a
    // running download.
    QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled() && bar->value() > 0, generousMs);

    QTest::keyClick(&window, Qt::Key_Escape);
    // The pointer turns null when the box is deleted, which lets the later checks tell an open
    // question from one that has gone.
    QPointer<QMessageBox> box = window.findChild<QMessageBox *>();
    QVERIFY(box);
    const int whenAsked = bar->value();
    // The value has to rise while the question is still unanswered, which shows that the open box
    // does not hold up the transfer.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > whenAsked, generousMs);
    QVERIFY2(box && box->isVisible(), "the download ended while the question was open; slow the server down");

    if (answer == QLatin1String("No"))
        box->button(QMessageBox::No)->click();
    else
        QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(box.isNull());
    const int whenAnswered = bar->value();

    QVERIFY(run.test.exits.isEmpty());
    QCOMPARE(next->text(), QStringLiteral("Pause"));
    QVERIFY(next->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantori Zoroduz Application - Download Progress"));
    QVERIFY(window.session().folder().setupProgram());

    // A download that finishes right after the answer may leave the bar no higher, so the started
    // setup program counts as progress too.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > whenAnswered || !run.test.platform.started.isEmpty(), generousMs);
    QTRY_COMPARE_WITH_TIMEOUT(run.test.platform.started.size(), 1, generousMs);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
    QVERIFY(run.test.dialogs.shown.isEmpty());
    const QString served = m_serverDir.filePath(QStringLiteral("www/vantoriconnect/PC/QuibWorldLatest.exe"));
    // Comparing the whole content also catches bytes lost or written twice around the question,
    // which a size check could miss.
    QVERIFY(run.setupFileContent() == readWholeFile(served));

    // One request, answered whole: never aborted, never continued with a range.
    QTRY_COMPARE(setupRequestLog().size(), requestsBefore + 1);
    QVERIFY2(setupRequestLog().constLast().startsWith(
                 QStringLiteral("GET /vantoriconnect/PC/QuibWorldLatest.exe 200 %1 \"-\"").arg(setupSize)),
             qPrintable(setupRequestLog().constLast()));
}

QTEST_MAIN(AskWhileDownloadingTest)
#include "tst_askwhiledownloading.moc"
