/*
 * Runs the progresspage helper in its stall mode as a separate process and judges it from outside,
 * by its exit code, its printed dialog text and the bytes left in the setup file. The stall ends
 * the whole program, so it can't run inside the test itself.
 */
#include "system/exitcodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstStallExit : public QObject
{
    Q_OBJECT

private slots:
    void stallWarnsEndsWithDownloadFailedAndKeepsThePartialFile();
};

void TstStallExit::stallWarnsEndsWithDownloadFailedAndKeepsThePartialFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Vantori")));
    const QString path = dir.filePath(QStringLiteral("Vantori/VantoriConnectSetup.exe"));
    // Bytes of an earlier run stay in front of those of this one.
    const QByteArray earlier(1000, 'e');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }

    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper's download folder lies below this variable, so it finds the file prepared above.
    environment.insert(QStringLiteral("ProgramFiles"), dir.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PROGRESSPAGE_PROGRAM), {QStringLiteral("stall")});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForFinished(60000));

    // Checked first, because the exit code means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitStatus(ExitCode::DownloadFailed));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("title: Vantori Zoroduz Application Error\n")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral(
                 "text: Download not completed due to possible network disconnection.  "
                 "You can continue the download once the network is restored.\n")),
             qPrintable(output));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 5000 bytes in all: a truncated file would hold only the 4000 of this run, an unflushed one
    // only the first 1000.
    QCOMPARE(file.readAll(), earlier + QByteArray(4000, 'p'));
}

QTEST_GUILESS_MAIN(TstStallExit)
#include "tst_stallexit.moc"
