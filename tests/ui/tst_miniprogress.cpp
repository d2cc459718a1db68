/*
 * Drives a download progress page with a fake clock and very short timer intervals, and checks
 * what appears on its labels, bar and banner. In the tests about figures, a local `now` stands
 * behind the page's clock: the test moves it, then lets the event loop run until a tick has
 * rewritten the labels. The stall tests instead make both intervals 1 ms and wait for the signal
 * or for the exit it leads to. Widgets are looked up by object name, so renaming one in the page
 * breaks these tests.
 */
#include "support/sessiontestaccess.h"
#include "support/testservices.h"
#include "ui/orbmini.h"
#include "ui/miniprogress.h"
#include "ui/picture.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An int, so products must stay below 2048 * MB; the largest used here, 100 * MB, is 104857600. MB
// * 5 / 2 multiplies first and gives exactly 2621440 bytes, which is 2.5 MB.
constexpr int MB = 1048576;
// Long enough that the stall watch stays out of tests about the figures.
constexpr int neverMs = 24 * 3600 * 1000;

// A missing label yields a marker text instead of a null dereference, so the failing comparison
// prints the name that was not found.
QString labelText(const MiniProgress &page, const char *name)
{
    const auto *label = page.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

QImage bannerShown(const MiniProgress &page)
{
    // Converted to QImage because that class compares pixel by pixel, which the banner comparisons
    // need.
    return page.findChild<QLabel *>(QStringLiteral("quibinfo"))->pixmap().toImage();
}

// What a screen reader is told about a widget.
QString spokenName(QObject *object)
{
    // Goes through the accessibility interface rather than the accessibleName property, so a label
    // that has no name of its own is heard by its text.
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

QImage banner(int number)
{
    // A number without a picture gives a null image; the rotation test uses this to show that
    // number 4 does not exist.
    return loadPicture(QStringLiteral(":/MiniProgress/bannerad%1.png").arg(number)).toImage();
}

// The paints a progress bar gets, with the value it showed in the latest.
class BarPaints : public QObject
{
public:
    // Being an event filter, this object sees the bar's events before the bar does and needs no
    // subclass of QProgressBar. Create it once the window is exposed, so that the paints of
    // showing it are not counted.
    explicit BarPaints(QProgressBar *bar) : m_bar(bar) { bar->installEventFilter(this); }

    int count = 0;
    // Stands for no paint yet; it lies outside the bar's range, which starts at 0.
    int lastValue = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar && event->type() == QEvent::Paint) {
            ++count;
            lastValue = m_bar->value();
        }
        // False passes the event on; returning true would swallow it and the bar would not be
        // drawn.
        return false;
    }

private:
    QProgressBar *m_bar;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for its namesake. Each test builds its own page or window, so no clock, timer
// or figure carries over to the next.
class TstMiniProgress : public QObject
{
    Q_OBJECT

private slots:
    void figureRowIsLaidOutAsDesigned_data();
    void figureRowIsLaidOutAsDesigned();
    void pageStartsBlueWithBannerZeroAndAnEmptyBar();
    void workedExampleShowsOnThePage();
    void barTakesEachValueAtOnceAndPaintsThemTogether();
    void pauseFreezesFiguresAndResumeCountsFromTheResume();
    void bannersRotateAndWrapWhilePaused();
    void stallIsSignalledOnceWithTheTimersStopped();
    void stallReleasesTheWindowsSetupFileAndKeepsItsBytes();
    void retryWaitIsSaidOverTheFiguresWithoutMovingAnything();
    void screenReadersAreToldTheWaitAsItAppears();
    void waitCountsNoSpeedAndTheRetryCountsFromItsStart();
    void stallWatchGoesOnWhileWaiting();
};

void TstMiniProgress::figureRowIsLaidOutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<QString>("accessibleName");

    // Captions are expected to have an empty accessible name, as the value beside each one speaks
    // the caption too.
    QTest::newRow("elapsed caption") << "label" << "Time elapsed:" << 0 << QString();
    QTest::newRow("elapsed") << "labelTimeElapsed" << "00:00:00" << 0 << "Time elapsed 00:00:00";
    QTest::newRow("remaining caption") << "label_2" << "Time remaining:" << 0 << QString();
    QTest::newRow("remaining") << "labelTimeRemaining" << "00:00:00" << 0 << "Time remaining 00:00:00";
    QTest::newRow("speed caption") << "label_3" << "Speed:" << 0 << QString();
    QTest::newRow("speed") << "labelDownloadSpeed" << "0 KB/s" << 60 << "Speed 0 KB/s";
    QTest::newRow("downloaded caption") << "label_4" << "Downloaded:" << 0 << QString();
    // The padding keeps the shown text at a steady width but is not spoken: four spaces before
    // each zero on screen, plain 0/0 in the accessible name.
    QTest::newRow("downloaded") << "labelDownloaded" << "    0/    0 MB" << 70 << "Downloaded 0/0 MB";
}

void TstMiniProgress::figureRowIsLaidOutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, minimumWidth);
    QFETCH(QString, accessibleName);

    MiniProgress page;
    page.resize(706, 470);
    page.show();
    // The layout has to be applied before heights and widths mean anything, so the actual sizes
    // are read only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const auto *label = page.findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->maximumHeight(), 20);
    // The maximum height above is only a setting; this checks what the layout made of it at 706 by
    // 470.
    QVERIFY(label->height() <= 20);
    QCOMPARE(label->minimumWidth(), minimumWidth);
    QVERIFY(label->width() >= minimumWidth);
    QCOMPARE(label->accessibleName(), accessibleName);
}

void TstMiniProgress::pageStartsBlueWithBannerZeroAndAnEmptyBar()
{
    MiniProgress page;
    // All three colour groups are checked, as a palette set for the active group alone would
    // change colour when the window loses focus or is disabled.
    QCOMPARE(page.palette().color(QPalette::Active, QPalette::Window), QColor(38, 127, 157));
    QCOMPARE(page.palette().color(QPalette::Inactive, QPalette::Window), QColor(38, 127, 157));
    QCOMPARE(page.palette().color(QPalette::Disabled, QPalette::Window), QColor(38, 127, 157));

    const auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    // 50 * 1048576, the range the bar has before anyone calls setRange.
    QCOMPARE(bar->maximum(), 52428800);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->maximumHeight(), 18);
    QCOMPARE(bar->accessibleName(), QStringLiteral("Download progress"));

    // Two null images compare equal, so without this check a missing resource would let the next
    // comparison pass.
    QVERIFY(!banner(0).isNull());
    QCOMPARE(bannerShown(page), banner(0));
}

void TstMiniProgress::workedExampleShowsOnThePage()
{
    // Starts away from zero, so the elapsed time comes out as 20 s only if it is measured from
    // startTiming and not from the clock's own zero.
    qint64 now = 5000;
    MiniProgress page;
    page.setClock([&now] { return now; });
    page.setIntervals(1, neverMs);
    page.setRange(0, 50 * MB);
    page.setStartBytes(0);
    page.startTiming();
    page.setProgress(10 * MB);
    now += 20000;

    // Only this first comparison has to wait. A tick has run to its end before the test goes on,
    // so the other labels already hold its figures: 10 MB in 20 s is 512 KB/s, and the 40 MB left,
    // 40960 KB, take 80 s at that rate.
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:00:20"));
    QCOMPARE(labelText(page, "labelTimeRemaining"), QStringLiteral("00:01:20"));
    QCOMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("512.0 KB/s"));
    QCOMPARE(labelText(page, "labelDownloaded"), QStringLiteral("10.0/50.0 MB"));
    QCOMPARE(page.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 10 * MB);
    // A screen reader hears each figure with its value.
    const auto spoken = [&page](const char *name) {
        return spokenName(page.findChild<QLabel *>(QLatin1String(name)));
    };
    QCOMPARE(spoken("labelTimeElapsed"), QStringLiteral("Time elapsed 00:00:20"));
    QCOMPARE(spoken("labelTimeRemaining"), QStringLiteral("Time remaining 00:01:20"));
    QCOMPARE(spoken("labelDownloadSpeed"), QStringLiteral("Speed 512.0 KB/s"));
    QCOMPARE(spoken("labelDownloaded"), QStringLiteral("Downloaded 10.0/50.0 MB"));
}

// The value must be exact after each call while the drawing is put off. A visible QProgressBar can
// repaint inside setValue, so fifty pieces of 2 MB could otherwise cost fifty paints in a row.
void TstMiniProgress::barTakesEachValueAtOnceAndPaintsThemTogether()
{
    MiniProgress page;
    page.setRange(0, 100 * MB);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    BarPaints paints(bar);

    // A transfer's pieces, each a visible step of the bar.
    for (int step = 1; step <= 50; ++step) {
        page.setProgress(step * 2 * MB);
        QCOMPARE(bar->value(), step * 2 * MB);
    }
    // Nothing since the filter was installed has run the event loop, so a paint counted here would
    // have been made inside setProgress. The wait below then lets the pending paint through, and
    // it must show the final value.
    QCOMPARE(paints.count, 0);

    QTRY_COMPARE(paints.lastValue, 100 * MB);
}

void TstMiniProgress::pauseFreezesFiguresAndResumeCountsFromTheResume()
{
    qint64 now = 0;
    MiniProgress page;
    page.setClock([&now] { return now; });
    page.setIntervals(1, neverMs);
    page.setRange(0, 100 * MB);
    page.startTiming();
    page.setProgress(10 * MB);
    now = 20000;
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:00:20"));
    // 90 MB left is 92160 KB, which at 512 KB/s takes 180 s.
    QCOMPARE(labelText(page, "labelTimeRemaining"), QStringLiteral("00:03:00"));

    page.pauseTiming();
    now = 65000;
    // The elapsed time goes on through the pause, from 20 s to 65 s, and so shows that ticks still
    // arrive. The other figures are therefore held on purpose and not merely left without an
    // update.
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:01:05"));
    QCOMPARE(labelText(page, "labelTimeRemaining"), QStringLiteral("00:03:00"));
    QCOMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("512.0 KB/s"));
    QCOMPARE(labelText(page, "labelDownloaded"), QStringLiteral("10.0/100.0 MB"));

    // The window issues the continued request with the bytes already in the file.
    page.resumeTiming();
    // Moves the baseline of the rate to the bytes already held. With the old baseline of zero, the
    // 12.5 MB over the 10 s since the resume would read 1280 KB/s instead of 256.
    page.setStartBytes(10 * MB);
    page.setProgress(10 * MB + MB * 5 / 2);
    now = 75000;
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:01:15"));
    QCOMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("256.0 KB/s"));
    // 87.5 MB left is 89600 KB, which at 256 KB/s takes 350 s.
    QCOMPARE(labelText(page, "labelTimeRemaining"), QStringLiteral("00:05:50"));
    QCOMPARE(labelText(page, "labelDownloaded"), QStringLiteral("12.5/100.0 MB"));
}

void TstMiniProgress::bannersRotateAndWrapWhilePaused()
{
    MiniProgress page;
    page.pauseTiming();
    // Fixes the number of banners: with no picture 4, the step after 3 has to go back to 0.
    QVERIFY(banner(4).isNull());
    // Each banner has a short name of its own, which turns with the picture.
    auto *shown = page.findChild<QLabel *>(QStringLiteral("quibinfo"));
    QStringList names{spokenName(shown)};
    int previous = 0;
    // Five steps from banner 0 pass the wrap and go one beyond it, so the list ends with six
    // names, for banners 0, 1, 2, 3, 0 and 1.
    for (int expected : {1, 2, 3, 0, 1}) {
        // Called by name, so each step is exactly one tick and does not depend on a running timer.
        // The call is direct within one thread, so the label has changed by the time it returns; a
        // slot that cannot be found gives false.
        QVERIFY(QMetaObject::invokeMethod(&page, "onTimer"));
        QVERIFY(!banner(expected).isNull());
        QCOMPARE(bannerShown(page), banner(expected));
        QVERIFY(bannerShown(page) != banner(previous));
        names << spokenName(shown);
        previous = expected;
    }
    // Entries 4 and 5 belong to banners 0 and 1 seen again, so their names must repeat, while the
    // first four must all differ.
    QCOMPARE(names.at(4), names.at(0));
    QCOMPARE(names.at(5), names.at(1));
    names = names.mid(0, 4);
    names.removeDuplicates();
    QCOMPARE(names.size(), 4);
    for (const QString &name : std::as_const(names))
        QVERIFY2(!name.isEmpty() && name.size() <= 60, qPrintable(name));
}

void TstMiniProgress::stallIsSignalledOnceWithTheTimersStopped()
{
    MiniProgress page;
    QSignalSpy stalls(&page, &MiniProgress::stalled);
    // With no progress reported, check after check finds nothing new, so the stall comes after a
    // few milliseconds. The 5000 below is only the limit of the wait.
    page.setIntervals(1, 1);
    page.startTiming();

    QVERIFY(stalls.wait(5000));
    QCOMPARE(stalls.size(), 1);
}

void TstMiniProgress::stallReleasesTheWindowsSetupFileAndKeepsItsBytes()
{
    // Declared first and so destroyed last: the directory is removed only after the window and the
    // services that use it are gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray received(3000, 'x');

    TestServices test;
    test.platform.programFiles = dir.path();
    OrbMini window(DownloadSettings(), nullptr, {}, test.services());
    // Taken before the stall, so the file can be opened by path afterwards without asking the
    // session for it.
    const QString path = window.session().folder().setupFilePath();
    // Small enough to sit in the file's write buffer until the file is released.
    QFile *file = DownloadSessionTestAccess::openSetupFile(window.session());
    QCOMPARE(file->write(received), qint64(received.size()));

    MiniProgress &page = *window.findChild<MiniProgress *>();
    page.setIntervals(1, 1);
    // The byte count is set once and then stays at 3000, which the stall watch takes for a dead
    // connection.
    page.setProgress(received.size());
    page.startTiming();

    QTRY_VERIFY(!test.exits.isEmpty());
    QCOMPARE(test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
    QVERIFY(!window.session().folder().setupProgram());
    QCOMPARE(test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown &box = test.dialogs.shown.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.parent, &window);
    QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
    QCOMPARE(box.text, QStringLiteral("Download not completed due to possible network disconnection.  "
                                      "You can continue the download once the network is restored."));
    QCOMPARE(box.button, QMessageBox::Ok);

    // A second QFile reads what is really on disk. All 3000 bytes are there only if the release
    // wrote out the buffer and left the file in place.
    QFile onDisk(path);
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    QCOMPARE(onDisk.readAll(), received);
}

void TstMiniProgress::retryWaitIsSaidOverTheFiguresWithoutMovingAnything()
{
    qint64 now = 0;
    MiniProgress page;
    page.setClock([&now] { return now; });
    page.setIntervals(1, neverMs);
    page.resize(706, 470);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.startTiming();
    // Takes the position of each direct child except the retry line itself, so comparing two lists
    // shows whether the line pushed anything aside.
    const auto geometries = [&page] {
        QList<QRect> all;
        for (const QWidget *child : page.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName() != QLatin1String("retryLine"))
                all << child->geometry();
        }
        return all;
    };
    const QList<QRect> before = geometries();
    auto *line = page.findChild<QLabel *>(QStringLiteral("retryLine"));
    QVERIFY(line);
    QVERIFY(!line->isVisible());

    page.showRetryWait(4, false);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("Connection lost.  Trying again in 4 s\u2026"));
    now += 1000;
    // The countdown follows the page's clock and not the number of ticks: 1000 ms off 4 s leaves
    // 3, however many 1 ms ticks pass meanwhile.
    QTRY_COMPARE(line->text(), QStringLiteral("Connection lost.  Trying again in 3 s\u2026"));
    QCOMPARE(geometries(), before);
    // In the figures' row, over the remaining time and the speed only.
    const auto at = [&page](const char *name) { return page.findChild<QLabel *>(QLatin1String(name))->geometry(); };
    QCOMPARE(line->geometry().top(), at("label_2").top());
    QCOMPARE(line->geometry().bottom(), at("label_2").bottom());
    QVERIFY(line->geometry().contains(at("labelTimeRemaining")));
    QVERIFY(line->geometry().contains(at("labelDownloadSpeed")));
    QVERIFY(!line->geometry().intersects(at("labelTimeElapsed")));
    QVERIFY(!line->geometry().intersects(at("label_4")));

    // The second argument selects the wording, a busy server or a lost connection. A new call
    // replaces the wait in progress, text and seconds together.
    page.showRetryWait(15, true);
    QCOMPARE(line->text(), QStringLiteral("The server is busy.  Trying again in 15 s\u2026"));
    // The line goes away in two ways, by a pause and by the start of the retry; the wait is shown
    // again in between so that each is tested from a visible line.
    page.pauseTiming();
    QVERIFY(!line->isVisible());
    page.showRetryWait(2, false);
    page.retryStarted();
    QVERIFY(!line->isVisible());
    QCOMPARE(geometries(), before);
}

void TstMiniProgress::screenReadersAreToldTheWaitAsItAppears()
{
    MiniProgress page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.startTiming();
    auto *line = page.findChild<QLabel *>(QStringLiteral("retryLine"));
    // The interface belongs to Qt's accessibility cache and must not be deleted here. It is
    // fetched while the line is hidden and asked again later, as its state is read from the widget
    // at each call.
    QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(line);
    // A notification is read out as it shows; static text only when asked for.
    QCOMPARE(heard->role(), QAccessible::Notification);
    QVERIFY(heard->state().invisible);

    page.showRetryWait(4, false);
    QVERIFY(!heard->state().invisible);
    QCOMPARE(heard->text(QAccessible::Name), QStringLiteral("Connection lost.  Trying again in 4 s\u2026"));
    page.retryStarted();
    QVERIFY(heard->state().invisible);
}

void TstMiniProgress::waitCountsNoSpeedAndTheRetryCountsFromItsStart()
{
    qint64 now = 0;
    MiniProgress page;
    page.setClock([&now] { return now; });
    page.setIntervals(1, neverMs);
    page.setRange(0, 100 * MB);
    page.startTiming();
    page.setProgress(10 * MB);
    now = 20000;
    QTRY_COMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("512.0 KB/s"));

    // The connection broke at 20 s; nothing arrives while the page waits.
    page.showRetryWait(15, false);
    now = 35000;
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:00:35"));
    QCOMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("0 KB/s"));
    // Unlike the speed, which drops to zero, the remaining time keeps its last value of 180 s,
    // since no rate exists to work out a new one.
    QCOMPARE(labelText(page, "labelTimeRemaining"), QStringLiteral("00:03:00"));

    // The retry at 35 s: 2.5 MB in the 10 s since, not over the time spent waiting.
    page.retryStarted();
    page.setStartBytes(10 * MB);
    page.setProgress(10 * MB + MB * 5 / 2);
    now = 45000;
    QTRY_COMPARE(labelText(page, "labelTimeElapsed"), QStringLiteral("00:00:45"));
    QCOMPARE(labelText(page, "labelDownloadSpeed"), QStringLiteral("256.0 KB/s"));
    QCOMPARE(labelText(page, "labelDownloaded"), QStringLiteral("12.5/100.0 MB"));
}

void TstMiniProgress::stallWatchGoesOnWhileWaiting()
{
    MiniProgress page;
    QSignalSpy stalls(&page, &MiniProgress::stalled);
    page.setIntervals(1, 1);
    page.startTiming();
    page.setProgress(1000);
    // Unlike a pause, a wait that never ends in new bytes is a stall.
    page.showRetryWait(15, false);

    // The limit of 5 s is shorter than the 15 s wait, so the stall has to be signalled while the
    // line is still counting down.
    QVERIFY(stalls.wait(5000));
    QCOMPARE(stalls.size(), 1);
}

// Provides the application object and event loop that widgets and timers need.
QTEST_MAIN(TstMiniProgress)
#include "tst_miniprogress.moc"
