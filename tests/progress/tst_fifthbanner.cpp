/*
 * Fires the page's banner slot by hand and compares the label with the resource pictures, showing
 * that the rotation takes in every number that has a picture.
 */
#include "ui/miniprogress.h"
#include "ui/picture.h"

#include <QLabel>
#include <QtTest>

// This program carries one more banner, number 4, stored as JPEG.
class TstFifthBanner : public QObject
{
    Q_OBJECT

private slots:
    void bannerUnderTheNextNumberJoinsTheRotation();
};

void TstFifthBanner::bannerUnderTheNextNumberJoinsTheRotation()
{
    const auto banner = [](int number) {
        return loadPicture(QStringLiteral(":/MiniProgress/bannerad%1.png").arg(number)).toImage();
    };
    QVERIFY(!banner(4).isNull());
    QVERIFY(banner(5).isNull());

    MiniProgress page;
    page.pauseTiming();
    const auto *shown = page.findChild<QLabel *>(QStringLiteral("quibinfo"));
    // The first tick moves on from banner 0, so four ticks reach 4 and the fifth wraps to 0.
    for (int expected : {1, 2, 3, 4, 0}) {
        QVERIFY(QMetaObject::invokeMethod(&page, "onTimer"));
        QCOMPARE(shown->pixmap().toImage(), banner(expected));
    }
}

QTEST_MAIN(TstFifthBanner)
#include "tst_fifthbanner.moc"
