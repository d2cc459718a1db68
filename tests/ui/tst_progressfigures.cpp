/*
 * Checks the arithmetic and wording behind the progress display as plain functions, with tables of
 * inputs and expected results. One function turns a sample of times and byte counts into label
 * texts, one counts checks without new bytes until they make a stall, and one joins a caption and
 * a value for speech. Time is passed in as numbers, so no test waits or needs a widget. The stall
 * function keeps its state in two variables of the caller, which must be handed on from check to
 * check.
 */
#include "ui/progressfigures.h"

#include <QtTest>

namespace {
// A double, as the samples carry byte counts as doubles; whole bytes stay exact up to 2 to the
// power 53.
constexpr double MB = 1048576.0;
}

class TstProgressFigures : public QObject
{
    Q_OBJECT

private slots:
    void figuresFollowTheBytesAndTheClock_data();
    void figuresFollowTheBytesAndTheClock();
    void threeChecksWithoutNewBytesStall_data();
    void threeChecksWithoutNewBytesStall();
    void figureIsSpokenWithItsCaption_data();
    void figureIsSpokenWithItsCaption();
};

// A null expected text means the label keeps what it shows.
void TstProgressFigures::figuresFollowTheBytesAndTheClock_data()
{
    QTest::addColumn<ProgressSample>("sample");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("downloaded");

    // Both times are in milliseconds on the same scale, so the rate covers the bytes from start to
    // current over elapsed minus resumeAt.
    const auto sample = [](qint64 elapsed, qint64 resumeAt, double start, double current,
                           double total, bool paused) {
        return ProgressSample{elapsed, resumeAt, start, current, total, paused};
    };

    QTest::newRow("ten of fifty megabytes after twenty seconds")
        << sample(20000, 0, 0, 10 * MB, 50 * MB, false)
        << "00:00:20" << "00:01:20" << "512.0 KB/s" << "10.0/50.0 MB";
    // 5 MB in the 10 s since the resume is 512 KB/s, and the 25 MB left take 50 s. Counting from
    // the very start would give 25 MB in 40 s, or 640 KB/s.
    QTest::newRow("resumed download counts only the bytes since the resume")
        << sample(40000, 30000, 20 * MB, 25 * MB, 50 * MB, false)
        << "00:00:40" << "00:00:50" << "512.0 KB/s" << "25.0/50.0 MB";
    // A current count of -1 means that nothing has arrived yet, which is different from 0 bytes.
    QTest::newRow("before the first byte only the elapsed time moves")
        << sample(5000, 0, 0, -1, 50 * MB, false)
        << "00:00:05" << QString() << QString() << QString();
    QTest::newRow("paused without new bytes freezes all but the elapsed time")
        << sample(65000, 0, 10 * MB, 10 * MB, 50 * MB, true)
        << "00:01:05" << QString() << QString() << QString();
    QTest::newRow("bytes after the pause show no speed and keep the remaining time")
        << sample(30000, 0, 10 * MB, 11 * MB, 50 * MB, true)
        << "00:00:30" << QString() << "0 KB/s" << "11.0/50.0 MB";
    // 20 MB in 20 s is 1 MB/s, so the 1 MB beyond the total makes -1 s, which as a time of day
    // reads one second before midnight.
    QTest::newRow("one second of bytes beyond the total counts back from midnight")
        << sample(20000, 0, 0, 20 * MB, 19 * MB, false)
        << "00:00:20" << "23:59:59" << "1024.0 KB/s" << "20.0/19.0 MB";
    QTest::newRow("twenty-four hours elapsed reads midnight")
        << sample(24 * 3600 * 1000, 0, 0, -1, 50 * MB, false)
        << "00:00:00" << QString() << QString() << QString();
    // No time has passed since the resume, so there is nothing to divide by: speed and remaining
    // time stay null while the amount is still updated.
    QTest::newRow("a tick at the moment of the resume shows no rate")
        << sample(30000, 30000, 10 * MB, 12 * MB, 50 * MB, false)
        << "00:00:30" << QString() << QString() << "12.0/50.0 MB";
    // One byte in 1000 s leaves about 52 thousand million seconds to go, far above the 2147483647
    // a signed 32-bit number holds.
    QTest::newRow("a remaining time beyond 32 bits keeps the old text")
        << sample(1000000, 0, 0, 1, 50 * MB, false)
        << "00:16:40" << QString() << "0.0 KB/s" << " 0.0/50.0 MB";
}

void TstProgressFigures::figuresFollowTheBytesAndTheClock()
{
    QFETCH(ProgressSample, sample);
    QFETCH(QString, elapsed);
    QFETCH(QString, remaining);
    QFETCH(QString, speed);
    QFETCH(QString, downloaded);

    const ProgressFigures figures = progressFigures(sample);
    QCOMPARE(figures.elapsed, elapsed);
    // A null and an empty QString compare equal, so nullness is checked by itself; otherwise an
    // empty text, which would clear the label, could pass for one that keeps it.
    QCOMPARE(figures.remaining.isNull(), remaining.isNull());
    QCOMPARE(figures.remaining, remaining);
    QCOMPARE(figures.speed.isNull(), speed.isNull());
    QCOMPARE(figures.speed, speed);
    QCOMPARE(figures.downloaded.isNull(), downloaded.isNull());
    QCOMPARE(figures.downloaded, downloaded);
}

void TstProgressFigures::threeChecksWithoutNewBytesStall_data()
{
    QTest::addColumn<QList<double>>("bytes");  // what each check sees
    QTest::addColumn<QList<bool>>("paused");   // whether it sees a paused download
    QTest::addColumn<int>("stallsAt");         // index of the check that stalls, -1 for none
    QTest::addColumn<QList<int>>("gaps");      // seconds since the check before; none: 20 each

    // The first check only records -1 in place of the starting value; the next three find it
    // unchanged, which makes index 3.
    QTest::newRow("nothing ever arrives: the fourth check")
        << QList<double>{-1, -1, -1, -1} << QList<bool>{false, false, false, false} << 3 << QList<int>();
    QTest::newRow("bytes stop: the third check that sees them unchanged")
        << QList<double>{100, 200, 200, 200, 200} << QList<bool>(5, false) << 4 << QList<int>();
    QTest::newRow("bytes keep coming")
        << QList<double>{100, 200, 300, 400, 500, 600} << QList<bool>(6, false) << -1 << QList<int>();
    // Indexes 1 and 2 count two unchanged checks, the 101 at index 3 clears them, and 4, 5 and 6
    // make three.
    QTest::newRow("one new byte starts the count over")
        << QList<double>{100, 100, 100, 101, 101, 101, 101} << QList<bool>(7, false) << 6 << QList<int>();
    QTest::newRow("paused checks start the count over")
        << QList<double>{100, 100, 100, 100, 100, 100, 100, 100, 100}
        << QList<bool>{false, false, true, true, true, true, false, false, false} << 8 << QList<int>();
    // The process stood still for 90 s: that check starts the count over, and a line
    // still dead after waking ends the run a whole window later.
    QTest::newRow("a check after a 90 s freeze starts the count over")
        << QList<double>(6, 100) << QList<bool>(6, false) << 5 << QList<int>{20, 20, 90, 20, 20, 20};
    // With checks due each 20 s, a gap of 35 s still counts, while the 90 s of the row above does
    // not.
    QTest::newRow("a check a little late still counts")
        << QList<double>(4, 100) << QList<bool>(4, false) << 3 << QList<int>{20, 20, 35, 20};
}

void TstProgressFigures::threeChecksWithoutNewBytesStall()
{
    QFETCH(QList<double>, bytes);
    QFETCH(QList<bool>, paused);
    QFETCH(int, stallsAt);
    QFETCH(QList<int>, gaps);

    // Lower than the -1 of a download without bytes, so the first check always sees a change and
    // never counts towards a stall.
    double lastSeenBytes = -2.0;
    int stallCount = 0;
    int stalled = -1;
    for (int i = 0; i < bytes.size() && stalled < 0; ++i) {
        // An empty list of gaps falls back to 20 s for each check, the same as the 20000 ms
        // interval passed below.
        const qint64 gapMs = qint64(gaps.value(i, 20)) * 1000;
        if (countStallCheck(bytes[i], paused[i], gapMs, 20000, lastSeenBytes, stallCount))
            stalled = i;
    }
    QCOMPARE(stalled, stallsAt);
}

void TstProgressFigures::figureIsSpokenWithItsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("spoken");

    QTest::newRow("time") << "Time elapsed:" << "00:01:12" << "Time elapsed 00:01:12";
    QTest::newRow("speed") << "Speed:" << "512.0 KB/s" << "Speed 512.0 KB/s";
    // Only the padding before the numbers goes; the space before the unit stays, so the amount is
    // still read as a number and its unit.
    QTest::newRow("padded amounts") << "Downloaded:" << "   1.5/ 50.0 MB" << "Downloaded 1.5/50.0 MB";
    QTest::newRow("nothing yet") << "Downloaded:" << "    0/    0 MB" << "Downloaded 0/0 MB";
    // Both the colon and the space before it are dropped, as some languages write one there;
    // otherwise two spaces would be left before the value.
    QTest::newRow("a colon after a space") << "Vitesse :" << "0 KB/s" << "Vitesse 0 KB/s";
    QTest::newRow("no colon") << "Time remaining" << "23:59:59" << "Time remaining 23:59:59";
}

void TstProgressFigures::figureIsSpokenWithItsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, value);
    QFETCH(QString, spoken);
    QCOMPARE(spokenFigure(caption, value), spoken);
}

// Runs without an application object, which is enough for functions that need no event loop or
// widgets.
QTEST_APPLESS_MAIN(TstProgressFigures)
#include "tst_progressfigures.moc"
