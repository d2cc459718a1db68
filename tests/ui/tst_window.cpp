#include "ui/orbmini.h"

#include "testservices.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // custom.cfg is read from the current folder: give each test an empty one.
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
    }

    void opensCentredFixedOnTheWelcomePage()
    {
        TestServices test;
        OrbMini window(nullptr, {}, test.services());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("Vantori Zoroduz Application - Welcome"));
        QCOMPARE(window.size(), QSize(729, 550));
        QCOMPARE(window.minimumSize(), QSize(729, 550));
        QCOMPARE(window.maximumSize(), QSize(729, 550));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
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
        QTRY_COMPARE(QApplication::focusWidget(), next);
        QCOMPARE(QApplication::font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(QApplication::font().pointSize(), 8);
    }

    void welcomePageShowsItsPictureAndNamesItForScreenReaders()
    {
        TestServices test;
        OrbMini window(nullptr, {}, test.services());
        auto *picture = window.findChild<QLabel *>(QStringLiteral("welcome"));
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(706, 423));
        QVERIFY(picture->text().isEmpty());
        QVERIFY(!picture->accessibleName().isEmpty());
        QVERIFY(picture->accessibleDescription().contains(QStringLiteral("click Next"), Qt::CaseInsensitive));
    }

    void pathsLieInTheDownloadFolder()
    {
        QTemporaryDir programFiles;
        TestServices test;
        test.platform.programFiles = programFiles.path() + QStringLiteral("/Program Files");
        OrbMini window(nullptr, {}, test.services());
        const QString folder = test.platform.programFiles + QStringLiteral("/Vantori/");
        QCOMPARE(window.session().installFolder(), folder);
        QCOMPARE(window.session().setupFilePath(), folder + QStringLiteral("VantoriConnectSetup.exe"));
        QCOMPARE(window.session().md5FilePath(), folder + QStringLiteral("VantoriConnectSetup.exe.md5"));
        QCOMPARE(window.session().tmpFilePath(), folder + QStringLiteral("VantoriConnectSetup.exe.tmp"));
        QVERIFY(QDir(folder).exists());
    }

    void freeSpaceIsAskedForTheCanonicalFolder()
    {
        QTemporaryDir programFiles;
        TestServices test;
        test.platform.programFiles = programFiles.path() + QStringLiteral("/a/../Program Files");
        test.platform.free = 314572801;
        OrbMini window(nullptr, {}, test.services());
        QVERIFY(window.session().hasFreeSpace(314572800));
        test.platform.free = 314572800;
        QVERIFY(!window.session().hasFreeSpace(314572800));
        QCOMPARE(test.platform.freeSpaceQueries.last(),
                 QDir(programFiles.path() + QStringLiteral("/Program Files/Vantori")).canonicalPath());
    }

private:
    QTemporaryDir m_cwd;
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
