/*
 * Checks start-up by calling runInstaller directly with TestServices, which supplies the Windows
 * version and records the dialogs shown. One test expects a refusal: a single error box, no window
 * and -1. The other expects a visible OrbMini and then ends the event loop itself so that
 * runInstaller returns. Both use the one application object made in main, as Qt allows only one
 * per process.
 */
#include "app/singleapplication.h"
#include "app/startup.h"
#include "ui/orbmini.h"

#include "testservices.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Runs start-up in this process against fake platform answers.
class StartupTest : public QObject
{
    Q_OBJECT

public:
    explicit StartupTest(SingleApplication &app) : m_app(app) {}

private slots:
    void oldWindowsIsRefusedWithMinusOne_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("build");
        QTest::newRow("Windows 2000") << true << 5u << 0u << 2195u;
        QTest::newRow("Windows 8.1") << true << 6u << 3u << 9600u;
        // The build number counts, not just the major version: 10.0 build 17134 is refused here,
        // while build 17763 is accepted below.
        QTest::newRow("Windows 10 1803") << true << 10u << 0u << 17134u;
        // A version that cannot be read is treated like one that is too old.
        QTest::newRow("failed query") << false << 0u << 0u << 0u;
    }

    void oldWindowsIsRefusedWithMinusOne()
    {
        QFETCH(bool, ok);
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, build);
        TestServices test;
        test.platform.version = {ok, major, minor, build};
        QCOMPARE(runInstaller(m_app, test.services()), -1);
        QCOMPARE(test.dialogs.shown.size(), 1);
        const RecordingDialogs::Shown box = test.dialogs.shown.first();
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.parent, nullptr);
        QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
        QCOMPARE(box.text, QStringLiteral("Sorry, the Vantori Zoroduz Application requires Windows 10 or later!"));
        QCOMPARE(box.button, QMessageBox::Ok);
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !findWindow());
    }

    void supportedWindowsShowsTheWindowFromTheProgramsFolder()
    {
        QTemporaryDir elsewhere;
        // Starts from another folder, so the check of the current path below cannot pass by
        // chance.
        QDir::setCurrent(elsewhere.path());
        TestServices test;
        test.platform.version = {true, 10, 0, 17763};
        OrbMini *seen = nullptr;
        bool visible = false;
        // Queued now, but it fires only once runInstaller has entered the event loop.
        QTimer::singleShot(0, this, [&] {
            seen = findWindow();
            visible = seen && seen->isVisible();
            QCoreApplication::exit(0); // quit() would ask the window, which refuses to close
        });
        QCOMPARE(runInstaller(m_app, test.services()), 0);
        QVERIFY(seen);
        QVERIFY(visible);
        // currentPath() has symbolic links resolved, so the expected path is made canonical too.
        QCOMPARE(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
        QCOMPARE(QApplication::font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(QApplication::font().pointSize(), 8);
        QVERIFY(test.dialogs.shown.isEmpty());
    }

private:
    static OrbMini *findWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<OrbMini *>(widget))
                return window;
        }
        return nullptr;
    }

    SingleApplication &m_app;
};

int main(int argc, char *argv[])
{
    // Must come before the application object, which picks its platform plugin when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The process id makes the instance id unique, so test runs going on side by side do not take
    // each other for a running instance.
    SingleApplication app(QStringLiteral("mini-installer startup test %1").arg(QCoreApplication::applicationPid()), argc, argv);
    StartupTest test(app);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
