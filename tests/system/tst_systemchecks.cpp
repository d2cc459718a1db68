/*
 * Checks what the installer asks of the system before it goes on: the Windows version, the free
 * disk space, administrator rights and the Program Files folder. The version and space rules are
 * plain functions fed from tables of values, so the machine running the tests has no say in them.
 * The administrator answer comes from a FakePlatform, and the last test puts the same fake behind
 * a whole window, then reads the recorded exit codes and boxes. The folder test changes an
 * environment variable of the process and puts it back before it compares.
 */
#include "system/platform.h"
#include "system/systemchecks.h"

#include "testservices.h"
#include "windowrun.h"

#include <QTest>

class SystemChecksTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin an ordered comparison of major, minor and build. In 10.0 the build decides:
    // 17134 is refused and 17763 passes. Above 10.0 it no longer counts, so 10.1 and 11.0 pass
    // even with build 0.
    void versionGate_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("build");
        QTest::addColumn<bool>("supported");
        // 10.0.19045 would pass on its own, so the refusal can come only from the failed query.
        QTest::newRow("query failed") << false << 10u << 0u << 19045u << false;
        QTest::newRow("Windows 2000 (5.0)") << true << 5u << 0u << 2195u << false;
        QTest::newRow("Windows XP (5.1)") << true << 5u << 1u << 2600u << false;
        QTest::newRow("Windows 7 (6.1)") << true << 6u << 1u << 7601u << false;
        // Without the program's manifest, 8.1 and 10 both report 6.2.
        QTest::newRow("Windows 8 or a later one unnamed (6.2)") << true << 6u << 2u << 9200u << false;
        QTest::newRow("Windows 8.1 (6.3)") << true << 6u << 3u << 9600u << false;
        QTest::newRow("Windows 10 1803") << true << 10u << 0u << 17134u << false;
        QTest::newRow("Windows 10 1809") << true << 10u << 0u << 17763u << true;
        QTest::newRow("Windows 11") << true << 10u << 0u << 22631u << true;
        QTest::newRow("a later minor version") << true << 10u << 1u << 0u << true;
        QTest::newRow("a later major version") << true << 11u << 0u << 0u << true;
    }

    void versionGate()
    {
        QFETCH(bool, ok);
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, build);
        QFETCH(bool, supported);
        QCOMPARE(isSupportedWindowsVersion(ok, major, minor, build), supported);
    }

    void freeSpaceMustExceedRequirement_data()
    {
        QTest::addColumn<quint64>("freeBytes");
        QTest::addColumn<qint32>("required");
        QTest::addColumn<bool>("enough");
        // 300 * 1024 * 1024 bytes. The rule is strictly "more than": exactly this many free bytes
        // is not enough, one more is.
        const qint32 mb300 = 314572800;
        QTest::newRow("exactly 300 MB") << quint64(314572800) << mb300 << false;
        QTest::newRow("one byte more") << quint64(314572801) << mb300 << true;
        QTest::newRow("one byte less") << quint64(314572799) << mb300 << false;
        QTest::newRow("nothing free") << quint64(0) << mb300 << false;
        // 2^32 bytes have a high word of 1 and a low word of 0. A comparison that looked at the
        // low word alone would see 0 here, and 5 in the next row, and refuse both.
        QTest::newRow("4 GiB, low word zero") << (quint64(1) << 32) << mb300 << true;
        QTest::newRow("4 GiB plus a little") << (quint64(1) << 32) + 5 << mb300 << true;
        QTest::newRow("requirement 0, one byte free") << quint64(1) << 0 << true;
        QTest::newRow("requirement 0, nothing free") << quint64(0) << 0 << false;
        // A negative requirement reads as a huge unsigned number, as the low word compares.
        QTest::newRow("negative requirement") << quint64(3000000000u) << -1 << false;
    }

    void freeSpaceMustExceedRequirement()
    {
        QFETCH(quint64, freeBytes);
        QFETCH(qint32, required);
        QFETCH(bool, enough);
        QCOMPARE(freeSpaceExceeds(freeBytes, required), enough);
    }

    void diskSpaceLineSplitsTheCount()
    {
        // The count is printed as [high word:low word], so 2 * 2^32 + 7 must come out as [2:7].
        const quint64 freeBytes = (quint64(2) << 32) + 7;
        QCOMPARE(diskSpaceLine(314572800, freeBytes, QStringLiteral("/opt/Vantori")),
                 QStringLiteral("Disk space req: 314572800, avail: [2:7] in /opt/Vantori"));
    }

    void administratorAnswerIsPassedOn_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("status");
        QTest::newRow("administrator") << 1 << 0;
        QTest::newRow("standard user") << 0 << 0;
        // The flag is 0 here as it is for a standard user, so only the status tells a failed call
        // from a plain "no". The value does not fit a positive int, hence the cast.
        QTest::newRow("failed call") << 0 << int(0x80070005u);
    }

    void administratorAnswerIsPassedOn()
    {
        QFETCH(int, flag);
        QFETCH(int, status);
        FakePlatform platform;
        platform.admin = {flag, status, false};
        const Platform::AdministratorAnswer answer = checkAdministrator(platform);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.flag, flag);
        QVERIFY(!answer.functionsMissing);
    }

    // Without a registry, the variable names the Program Files folder; only an
    // absolute folder will do.
    void programFilesIsAnAbsoluteFolderOrOpt_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("folder");
        QTest::newRow("not set") << false << QString() << "/opt";
        QTest::newRow("empty") << true << "" << "/opt";
        QTest::newRow("relative") << true << "Program Files" << "/opt";
        QTest::newRow("relative to the current folder") << true << "./Program Files" << "/opt";
        QTest::newRow("absolute, with a space") << true << "/srv/Program Files" << "/srv/Program Files";
    }

    void programFilesIsAnAbsoluteFolderOrOpt()
    {
        QFETCH(bool, set);
        QFETCH(QString, value);
        QFETCH(QString, folder);
        // qgetenv gives an empty array for an unset variable and for an empty one alike, so
        // whether it was set is kept separately.
        const QByteArray before = qgetenv("ProgramFiles");
        const bool wasSet = qEnvironmentVariableIsSet("ProgramFiles");
        if (set)
            qputenv("ProgramFiles", value.toLocal8Bit());
        else
            qunsetenv("ProgramFiles");
        const QString answer = Platform::system().programFilesDir();
        // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
        // changed variable to the rows and tests that follow.
        if (wasSet)
            qputenv("ProgramFiles", before);
        else
            qunsetenv("ProgramFiles");
        QCOMPARE(answer, folder);
    }

    void missingSecurityFunctionsRefuseWithCode9()
    {
        // The window refuses when the user leaves the welcome page.
        WindowRun run;
        TestServices &test = run.test;
        // The flag says administrator while the functions are reported missing. The missing
        // functions win: checkAdministrator has to answer flag 0 below, whatever the platform put
        // there.
        test.platform.admin = {1, 0, true};
        // The slot is called by name, as a click on the button would reach it. invokeMethod
        // returns false if no such slot exists, so renaming it shows up here.
        QVERIFY(QMetaObject::invokeMethod(run.window.get(), "on_nextButton_clicked"));
        QCOMPARE(checkAdministrator(test.platform).flag, 0);
        QCOMPARE(test.exits, QList<ExitCode>{ExitCode::SecurityFunctionsMissing});
        QCOMPARE(exitStatus(test.exits.first()), 9);
        QCOMPARE(test.dialogs.shown.size(), 1);
        const RecordingDialogs::Shown box = test.dialogs.shown.first();
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.parent, nullptr);
        QCOMPARE(box.title, QStringLiteral("Vantori Zoroduz Application Error"));
        QCOMPARE(box.text, QStringLiteral("Sorry, the Vantori Zoroduz Application requires Windows 10 or later!"));
        QCOMPARE(box.button, QMessageBox::Ok);
    }
};

QTEST_MAIN(SystemChecksTest)
#include "tst_systemchecks.moc"
