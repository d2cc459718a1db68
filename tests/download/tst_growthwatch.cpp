/*
 * Checks that a GrowthWatch counts only sizes above the largest one seen so far as progress, so a
 * download that keeps starting over is still found to be stalled. Each row feeds sizes with their
 * times into a fresh watch, then compares the largest size and the verdict for a window of 60000
 * ms.
 */
#include "download/growthwatch.h"

#include <QTest>

// (milliseconds, size) pairs seen in turn.
using Sizes = QList<QPair<qint64, qint64>>;

class TestGrowthWatch : public QObject
{
    Q_OBJECT

private slots:
    void onlyGrowthPastTheLargestSizeCounts_data();
    void onlyGrowthPastTheLargestSizeCounts();
};

void TestGrowthWatch::onlyGrowthPastTheLargestSizeCounts_data()
{
    QTest::addColumn<qint64>("sizeAtStart");
    QTest::addColumn<Sizes>("seen");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("largest");
    QTest::addColumn<bool>("stalled"); // for a window of 60 s

    QTest::newRow("nothing yet, inside the window") << qint64(0) << Sizes{} << qint64(59999) << qint64(0) << false;
    QTest::newRow("nothing for the whole window") << qint64(0) << Sizes{} << qint64(60000) << qint64(0) << true;
    QTest::newRow("grows slowly") << qint64(0) << Sizes{{30000, 10}, {80000, 20}} << qint64(130000) << qint64(20)
                                  << false;
    QTest::newRow("stopped growing") << qint64(0) << Sizes{{30000, 10}, {50000, 20}} << qint64(110000) << qint64(20)
                                     << true;
    // Only the first 5000 is growth; reaching it again at 3000 and 41000 is not. The window thus
    // runs from 1000, and 61000 - 1000 = 60000 fills it.
    QTest::newRow("started over, cut at the same place")
        << qint64(0) << Sizes{{1000, 5000}, {2000, 0}, {3000, 5000}, {40000, 0}, {41000, 5000}} << qint64(61000)
        << qint64(5000) << true;
    // One byte past 5000 is enough to restart the window: 109000 - 50000 = 59000, still inside it.
    QTest::newRow("started over, each time a little further")
        << qint64(0) << Sizes{{1000, 5000}, {2000, 0}, {50000, 5001}} << qint64(109000) << qint64(5001) << false;
    // 19999 stays below the 20000 held at the start, so the time still counts from 0.
    QTest::newRow("earlier run's bytes, emptied and not yet passed")
        << qint64(20000) << Sizes{{1000, 0}, {59000, 19999}} << qint64(60000) << qint64(20000) << true;
    QTest::newRow("earlier run's bytes, continued") << qint64(20000) << Sizes{{59000, 20001}} << qint64(60000)
                                                   << qint64(20001) << false;
}

void TestGrowthWatch::onlyGrowthPastTheLargestSizeCounts()
{
    QFETCH(qint64, sizeAtStart);
    QFETCH(Sizes, seen);
    QFETCH(qint64, nowMs);
    QFETCH(qint64, largest);
    QFETCH(bool, stalled);

    GrowthWatch watch(sizeAtStart, 0);
    for (const auto &[ms, size] : seen)
        watch.sizeSeen(size, ms);
    QCOMPARE(watch.largestSize(), largest);
    QCOMPARE(watch.stalledFor(60000, nowMs), stalled);
}

QTEST_GUILESS_MAIN(TestGrowthWatch)
#include "tst_growthwatch.moc"
