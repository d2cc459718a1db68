/*
 * Starts small programs through the platform's detached start and judges the result from outside.
 * One test writes a shell script that reports what it inherited to a file beside itself, then
 * polls for that file and parses it. The other offers paths that cannot be executed and expects
 * the start call itself to return false.
 */
#include "support/files.h"
#include "system/platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// The system's own start of the setup program: what the started program inherits and
// what counts as a start that failed.
class DetachedStartTest : public QObject
{
    Q_OBJECT

private slots:
    void startedProgramHasItsOwnSessionOurFolderAndDefaultSigpipe();
    void programThatCannotRunIsNotStarted_data();
    void programThatCannotRunIsNotStarted();
};

void DetachedStartTest::startedProgramHasItsOwnSessionOurFolderAndDefaultSigpipe()
{
    // As the network code leaves it: the started program must not inherit this.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The space in the name shows that the path reaches the system as one piece.
    const QString program = folder.filePath(QStringLiteral("setup program"));
    // Reports its session, its folder and the signals it ignores, then leaves.
    QVERIFY(writeWholeFile(program, "#!/bin/sh\n"
                                    "dir=$(dirname \"$0\")\n"
                                    "{ sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4; pwd; sed -n 's/^SigIgn:\\t//p' /proc/$$/status; }"
                                    " > \"$dir/report.part\"\n"
                                    "mv \"$dir/report.part\" \"$dir/report.txt\"\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY(Platform::system().startDetached(program, {QStringLiteral("-device"), QStringLiteral("quex")}));

    const QString report = folder.filePath(QStringLiteral("report.txt"));
    // The script writes under another name and renames at the end, so once this file exists its
    // three lines are complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);
    const QStringList lines = QString::fromLatin1(readWholeFile(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    bool numeric = false;
    // The script strips everything up to the closing parenthesis of the process name, which itself
    // holds a space. What remains begins with state, parent, process group and session, so the
    // fourth field is the session id.
    const qint64 session = lines[0].toLongLong(&numeric);
    QVERIFY(numeric);
    QVERIFY(session != qint64(::getsid(0)));
    QCOMPARE(lines[1], QDir::currentPath());
    const qulonglong ignored = lines[2].toULongLong(&numeric, 16);
    QVERIFY(numeric);
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1: SIGPIPE, 13 on Linux, is
    // 0x1000.
    QCOMPARE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);
}

void DetachedStartTest::programThatCannotRunIsNotStarted_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<bool>("executable");

    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\nexit 0\n") << false;
    // The explicit length keeps the zero byte in the content. The file is executable, so the
    // failure comes from its format and not from its permissions.
    QTest::newRow("no program for this system") << QByteArray("MZ\x90\x00\x03", 5) << true;
}

void DetachedStartTest::programThatCannotRunIsNotStarted()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("setup"));
    if (!content.isNull()) {
        QVERIFY(writeWholeFile(program, content));
        if (executable)
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QVERIFY(!Platform::system().startDetached(program, {QStringLiteral("-device"), QStringLiteral("quex")}));
}

QTEST_GUILESS_MAIN(DetachedStartTest)
#include "tst_detachedstart.moc"
