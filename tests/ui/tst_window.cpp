/*
 * Checks the installer window as a user first meets it, before any button is pressed. Each test
 * builds its own window through WindowRun and finds widgets by object name, so renaming one in the
 * UI breaks these tests. The first test shows the window, because exposure and focus need a
 * running event loop, while the second reads the picture label without showing anything.
 */
#include "ui/orbmini.h"

#include "windowrun.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void opensCentredFixedOnTheWelcomePage()
    {
        WindowRun run;
        OrbMini &window = *run.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("Vantori Zoroduz Application - Welcome"));
        QCOMPARE(window.size(), QSize(729, 550));
        QCOMPARE(window.minimumSize(), QSize(729, 550));
        QCOMPARE(window.maximumSize(), QSize(729, 550));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is left + width - 1, and QRect::center() halves the same sum, so both
        // sides round alike: a screen 1920 wide starting at 0 gives (0 + 1919) / 2 = 959.
        const QPoint centre((available.left() + available.right()) / 2, (available.top() + available.bottom()) / 2);
        QCOMPARE(window.geometry().center(), centre);
        QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(!window.isAnimated());
        QVERIFY(!window.findChild<QStatusBar *>());

        auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(stack);
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("MiniWelcomeClass"));
        QCOMPARE(stack->currentIndex(), 0);

        auto *next = window.findChild<QPushButton *>(QStringLiteral("nextButton"));
        auto *cancel = window.findChild<QPushButton *>(QStringLiteral("cancelButton"));
        QVERIFY(next && cancel);
        QCOMPARE(next->text(), QStringLiteral("Next >"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(next->isEnabled() && cancel->isEnabled());
        QVERIFY(next->x() < cancel->x());
        // Focus comes with the window's activation, which may follow its exposure, so this waits
        // instead of comparing at once.
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }

    void welcomePageShowsItsPictureAndNamesItForScreenReaders()
    {
        WindowRun run;
        OrbMini &window = *run.window;
        auto *picture = window.findChild<QLabel *>(QStringLiteral("welcome"));
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(706, 423));
        QVERIFY(picture->text().isEmpty());
        QVERIFY(!picture->accessibleName().isEmpty());
        QVERIFY(picture->accessibleDescription().contains(QStringLiteral("click Next"), Qt::CaseInsensitive));
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
