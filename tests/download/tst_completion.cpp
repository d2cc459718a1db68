/*
 * Reports the download session's requests as finished by hand and checks what follows: a transfer,
 * a hand-over, another attempt or a refusal. Most tests first lay a record (the md5 file) and a
 * setup file in the session's folder, set the id of the checksum request, and write the server's
 * checksum file through the session's own file object. Reporting that id makes the session decide;
 * id 3 then stands for the program's transfer, and allDone for the end of the queue. SessionRun
 * tests read refusals and counters, WindowRun tests the boxes, exits and program starts that come
 * of them.
 */
#include "download/checksum.h"
#include "net/httpclient.h"
#include "support/files.h"
#include "support/sessionrun.h"
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"
#include "system/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The texts are spelled out here instead of being taken from the program, so a change of wording
// there makes a comparison fail.
const QString errorTitle = QStringLiteral("Vantori Zoroduz Application Error");
const QString busyText = QStringLiteral("Download server is busy.  Please try again in a few minutes.");
const QString incompleteText = QStringLiteral(
    "Download not completed due to possible network disconnection.  "
    "You can continue the download once the network is restored.");
const QString corruptText = QStringLiteral(
    "Download failed due to possible network corruption.  "
    "Restart the installer to continue the download once the problem is resolved.");
// A date that can be parsed, unlike the "old" in the earlier records. Two tests tell by it that
// the server's record has replaced the one on disk.
const QByteArray serverDate = "Tue Mar 4 10:20:30 2008";

// Builds the same 1000 bytes on each call, the letters A to Z repeated, so sizes, digests and
// partial copies taken in different places agree.
QByteArray setupProgram()
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(char('A' + i % 26));
    return data;
}

// Gives 32 lower-case hexadecimal digits. The row with an upper-case digest relies on this to
// differ from what the session computes in case alone.
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A checksum file describing the setup program above.
QByteArray checksumFile(const QByteArray &md5 = md5Hex(setupProgram()))
{
    // The size stays 1000 whatever digest is passed in, so a caller can vary the digest by itself.
    return "Last-Modified=" + serverDate + "\nContent-Length="
        + QByteArray::number(setupProgram().size()) + "\nMD5=" + md5 + "\n";
}

// The checksum file as the checksum request leaves it: written through the session's
// own file object and not yet flushed.
void receiveChecksumFile(DownloadSession &session, const QByteArray &content)
{
    // The bytes may still sit in this object's buffer. The session has to flush or close it before
    // it reads the file by its path, or it would find too little.
    DownloadSessionTestAccess::openChecksumFile(session)->write(content);
}

// Part of the program and a record an earlier run left for it, from a server that dated
// it otherwise: the run continues it, and writes the server's record before the transfer.
void continuedDownloadOnDisk(DownloadSession &session)
{
    // 400 of 1000 bytes are there, and the record below names the server's size and digest. Just
    // the date differs, which does not make it another version.
    writeWholeFile(session.folder().setupFilePath(), setupProgram().left(400));
    writeWholeFile(session.folder().md5FilePath(),
                   "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(setupProgram()) + "\n");
}

// The run ended with exactly this refusal.
bool refusedWith(const SessionRun &run, Refusal::Box box, const QString &text, ExitCode code)
{
    // The count is checked before first() is called, which must not be used on an empty list; a
    // second refusal fails here as well.
    if (run.refusals.size() != 1)
        return false;
    const Refusal &refusal = run.refusals.first();
    return refusal.box == box && refusal.title == errorTitle && refusal.text == text && refusal.code == code;
}

} // namespace

// Both types serve as table columns, which Qt Test stores as QVariant. The declarations have to
// stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(ExitCode)
Q_DECLARE_METATYPE(PublisherCheck)

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void startUpOperationsLeaveEverythingAlone();
    void unusableChecksumFileIsRefusedAsBusyServer_data();
    void unusableChecksumFileIsRefusedAsBusyServer();
    void acceptedChecksumFileDecidesTheTransfer_data();
    void acceptedChecksumFileDecidesTheTransfer();
    void completeSetupProgramIsHandedOverWithoutTransfer();
    void setupProgramReplacedAfterItsCheckIsNotStarted_data();
    void setupProgramReplacedAfterItsCheckIsNotStarted();
    void recordIsKeptWhenTheSetupFileCannotBeOpened_data();
    void recordIsKeptWhenTheSetupFileCannotBeOpened();
    void spaceForWhatIsStillToComeIsCheckedBeforeTheRequest_data();
    void spaceForWhatIsStillToComeIsCheckedBeforeTheRequest();
    void setupProgramIsCheckedAfterItsTransfer_data();
    void setupProgramIsCheckedAfterItsTransfer();
    void failedRequestReportsClientTextAndKeepsPartialFile_data();
    void failedRequestReportsClientTextAndKeepsPartialFile();
    void boxThatEndsTheRunStandsAloneWhileLeftOpen_data();
    void boxThatEndsTheRunStandsAloneWhileLeftOpen();
    void setupProgramStartsFromFolderWithSpaces();
    void recordIsWrittenWhateverHoldsItsLockPath_data();
    void recordIsWrittenWhateverHoldsItsLockPath();
    void recordNotWrittenInFullEndsTheRun();
    void setupProgramStartsOnlyWhenItsPublisherPasses_data();
    void setupProgramStartsOnlyWhenItsPublisherPasses();
};

// No checksum request id is set here, so finished operations must count as start-up work even
// though a perfectly usable checksum file lies in the folder.
void TestCompletion::startUpOperationsLeaveEverythingAlone()
{
    SessionRun run;
    DownloadSession &session = *run.session;
    // A checksum file from elsewhere is not taken for ours before we asked for one.
    QVERIFY(writeWholeFile(session.folder().tmpFilePath(), checksumFile()));

    for (int id : {1, 2}) {
        run.requestFinished(id, false);
        // The session still notes the id of the finished operation; leaving things alone does not
        // mean ignoring the report.
        QCOMPARE(DownloadSessionTestAccess::lastRequestId(session), id);
    }
    QVERIFY(run.refusals.isEmpty());
    QVERIFY(QFile::exists(session.folder().tmpFilePath()));
    QVERIFY(!QFile::exists(session.folder().md5FilePath()));
}

void TestCompletion::unusableChecksumFileIsRefusedAsBusyServer_data()
{
    QTest::addColumn<QByteArray>("content");

    // A null array makes the test skip the write, so the checksum request ends without the test
    // having opened its file. The other rows carry content.
    QTest::newRow("nothing arrived") << QByteArray();
    QTest::newRow("server error page")
        << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>\n");
    // The digest is good in this row and the next, so the size entry has to be the ground for the
    // refusal.
    QTest::newRow("size 0") << QByteArray("Content-Length=0\nMD5=" + md5Hex(setupProgram()) + "\n");
    QTest::newRow("size not a number") << QByteArray("Content-Length=big\nMD5=" + md5Hex(setupProgram()) + "\n");
    QTest::newRow("no digest") << QByteArray("Content-Length=1000\n");
    const QByteArray digest = md5Hex(setupProgram());
    QTest::newRow("empty digest") << QByteArray("Content-Length=1000\nMD5=\n");
    // 31 and 33 digits stand on either side of the 32 that are accepted, so a check for "at least"
    // or "at most" would let one of the two rows through.
    QTest::newRow("digest of 31 digits") << QByteArray("Content-Length=1000\nMD5=" + digest.left(31) + "\n");
    QTest::newRow("digest of 33 digits") << QByteArray("Content-Length=1000\nMD5=" + digest + "0\n");
    // 31 digits and a "z" make the right length of 32, so a check of the length alone would accept
    // this one.
    QTest::newRow("digest not hexadecimal")
        << QByteArray("Content-Length=1000\nMD5=" + digest.left(31) + "z\n");
}

void TestCompletion::unusableChecksumFileIsRefusedAsBusyServer()
{
    QFETCH(QByteArray, content);
    SessionRun run;
    DownloadSession &session = *run.session;
    // What an earlier run verified stays exactly as it is.
    const QByteArray record = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(setupProgram()) + "\n";
    // Record and program on disk match each other and would count as a finished download. The
    // refusal must therefore come from the new checksum file, with no falling back on the older
    // record.
    QVERIFY(writeWholeFile(session.folder().md5FilePath(), record));
    QVERIFY(writeWholeFile(session.folder().setupFilePath(), setupProgram()));
    // From here on a finish with id 2 is taken for the checksum request, and a lower id for
    // start-up work.
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    if (!content.isNull())
        receiveChecksumFile(session, content);

    run.requestFinished(2, false);

    QVERIFY(refusedWith(run, Refusal::Box::CriticalClose, busyText, ExitCode::ServerBusy));
    QVERIFY(!QFile::exists(session.folder().tmpFilePath()));
    // The record is compared byte by byte, so even rewriting it with the same values in another
    // layout would fail.
    QCOMPARE(readWholeFile(session.folder().md5FilePath()), record);
    QCOMPARE(readWholeFile(session.folder().setupFilePath()), setupProgram());
}

void TestCompletion::acceptedChecksumFileDecidesTheTransfer_data()
{
    // For the two byte columns null means that the test creates no such file. The resumes column
    // says whether the bytes on disk are to be continued.
    QTest::addColumn<int>("checksumId");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("readOnlyRecord");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("resumes");

    const QByteArray program = setupProgram();
    // Size and digest equal the server's and the date does not. The continued row thus shows that
    // a different date alone does not start the program over.
    const QByteArray matching = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(program) + "\n";
    const QByteArray older = "Last-Modified=old\nContent-Length=900\nMD5=" + md5Hex("older") + "\n";
    QTest::newRow("first run") << 2 << QByteArray() << false << QByteArray() << false;
    // With id 3 two start-up finishes, 1 and 2, come before the checksum request instead of one,
    // so a fixed id in the session would fail here.
    QTest::newRow("first run, URL with a user name") << 3 << QByteArray() << false << QByteArray() << false;
    QTest::newRow("partial download to continue") << 2 << matching << false << program.left(400) << true;
    // The size is already 1000 but the digest is wrong. Continuing would ask for nothing more, so
    // the transfer has to begin again at 0.
    QTest::newRow("full size but corrupt") << 2 << matching << false << QByteArray(1000, 'x') << false;
    QTest::newRow("newer program on the server") << 2 << older << false << QByteArray("older") << false;
    // The read-only record must not stop the run: it is left as it is at this stage, and the
    // transfer still begins.
    QTest::newRow("read-only record") << 2 << older << true << QByteArray("older") << false;
}

void TestCompletion::acceptedChecksumFileDecidesTheTransfer()
{
    QFETCH(int, checksumId);
    QFETCH(QByteArray, record);
    QFETCH(bool, readOnlyRecord);
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, resumes);
    SessionRun run;
    DownloadSession &session = *run.session;
    if (!record.isNull()) {
        QVERIFY(writeWholeFile(session.folder().md5FilePath(), record));
        if (readOnlyRecord)
            QVERIFY(QFile::setPermissions(session.folder().md5FilePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    if (!onDisk.isNull())
        QVERIFY(writeWholeFile(session.folder().setupFilePath(), onDisk));
    DownloadSessionTestAccess::setChecksumRequestId(session, checksumId);
    receiveChecksumFile(session, checksumFile());

    // Everything queued before the checksum request is start-up work.
    for (int id = 1; id < checksumId; ++id)
        run.requestFinished(id, false);
    // The start-up finishes must have left the received checksum file in place; the next call is
    // the one that uses it up.
    QVERIFY(QFile::exists(session.folder().tmpFilePath()));
    run.requestFinished(checksumId, false);

    QVERIFY(run.refusals.isEmpty());
    QVERIFY(!QFile::exists(session.folder().tmpFilePath()));
    QVERIFY(!DownloadSessionTestAccess::isComplete(session));
    QCOMPARE(run.transfersStarted, 1);
    // The size comes from the new checksum file. In the rows with the older record, 900 here would
    // mean that the wrong file had been read.
    QCOMPARE(DownloadSessionTestAccess::downloadSize(session), qint64(1000));
    QCOMPARE(DownloadSessionTestAccess::expectedMd5(session), QString::fromLatin1(md5Hex(setupProgram())));

    // A partial file of the same version is continued under the server's record; for
    // anything else, file and record stay as they were until the answer that starts
    // the program over is accepted.
    if (resumes) {
        // Reading through QSettings compares the values and not the layout, since the session
        // writes the record in its own form.
        const QSettings written(session.folder().md5FilePath(), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Last-Modified")).toString(), QString::fromLatin1(serverDate));
        QCOMPARE(written.value(QStringLiteral("Content-Length")).toString(), QStringLiteral("1000"));
        QCOMPARE(written.value(QStringLiteral("MD5")).toString(), QString::fromLatin1(md5Hex(setupProgram())));
        // Rewriting must leave the record with the permissions the program defines for it, not
        // with whatever a new file happens to get.
        QCOMPARE(QFile::permissions(session.folder().md5FilePath()), checksumRecordPermissions());
    } else if (record.isNull()) {
        // A first run has no record yet, and none may appear before the program's answer is
        // accepted.
        QVERIFY(!QFile::exists(session.folder().md5FilePath()));
    } else {
        QCOMPARE(readWholeFile(session.folder().md5FilePath()), record);
    }
    QCOMPARE(readWholeFile(session.folder().setupFilePath()), onDisk.isNull() ? QByteArray("") : onDisk);

    // Before the first byte the bar stands at 0, even for a continued file: its bytes
    // on disk are the request's start and count from the first progress report on.
    const int continued = resumes ? int(onDisk.size()) : 0;
    QCOMPARE(run.progress, QList<int>{0});
    QCOMPARE(run.startBytes, QList<int>{continued});
    // The report covers this request alone, so the bytes on disk must be added. Continued from 400
    // it says 50 of 600 and the progress must be 450; from 0 it says 50 of 1000 and the progress
    // must be 50.
    session.downloadProgress(50, 1000 - continued);
    QCOMPARE(run.progress.last(), continued + 50);
}

void TestCompletion::completeSetupProgramIsHandedOverWithoutTransfer()
{
    SessionRun run;
    DownloadSession &session = *run.session;
    // The date is "old" while the server's file carries another one, so an unchanged record below
    // proves that it was not written again.
    const QByteArray record = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(setupProgram()) + "\n";
    QVERIFY(writeWholeFile(session.folder().md5FilePath(), record));
    QVERIFY(writeWholeFile(session.folder().setupFilePath(), setupProgram()));
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    receiveChecksumFile(session, checksumFile());

    // Has to come before the call that prints the line. Qt Test also fails the test if the
    // announced message does not appear.
    QTest::ignoreMessage(QtDebugMsg, "Already downloaded");
    run.requestFinished(2, false);

    QVERIFY(DownloadSessionTestAccess::isComplete(session));
    QVERIFY(run.refusals.isEmpty());
    QVERIFY(!QFile::exists(session.folder().tmpFilePath()));
    // No transfer starts: the record stays as it was and Pause is not offered.
    QCOMPARE(readWholeFile(session.folder().md5FilePath()), record);
    QCOMPARE(run.transfersStarted, 0);

    // The finished state by itself hands nothing over; that waits for the end of the whole queue,
    // reported here without an error.
    run.done(false);
    QCOMPARE(run.handOffs, 1);
}

void TestCompletion::setupProgramReplacedAfterItsCheckIsNotStarted_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("exitCode");

    // The control row: with nothing swapped the same steps must start the program, so the refusals
    // below are owed to the replacement.
    QTest::newRow("still the checked file") << QString() << QString() << QString() << int(ExitCode::Success);
    QTest::newRow("another file renamed over it")
        << "file" << "warning" << corruptText << int(ExitCode::DownloadFailed);
    // The %1 stands for the setup file's path, which is known when the test has its folder and is
    // filled in before the comparison.
    QTest::newRow("a link put in its place")
        << "link" << "critical"
        << QStringLiteral("Unable to download the Vantori Zoroduz Application: its download folder cannot be "
                          "used.\n\n%1\nA link stands in its place, and the installer does not write through "
                          "links.\n\nPlease check the folder and run the installer again.")
        << int(ExitCode::SetupFileNotWritable);
}

// Lets the session find the program complete, swaps the file at its path, and then reports the end
// of the queue. The gap between check and start is what is tested.
void TestCompletion::setupProgramReplacedAfterItsCheckIsNotStarted()
{
    QFETCH(QString, replacement);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, exitCode);
    WindowRun run;
    OrbMini &window = *run.window;
    const QByteArray record = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(setupProgram()) + "\n";
    QVERIFY(writeWholeFile(window.session().folder().md5FilePath(), record));
    QVERIFY(writeWholeFile(window.session().folder().setupFilePath(), setupProgram()));
    DownloadSessionTestAccess::setChecksumRequestId(window.session(), 2);
    receiveChecksumFile(window.session(), checksumFile());
    run.session().downloadFinished(2, false);
    // The digest check is over at this point. The swap below must come after it, or it would be
    // found as an ordinary wrong digest.
    QVERIFY(DownloadSessionTestAccess::isComplete(window.session()));

    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.exe"));
    QVERIFY(writeWholeFile(other, "someone else's program"));
    // std::rename replaces an existing file in one step, where QFile::rename would refuse. It
    // works within one file system, so both folders have to lie on the same one.
    if (replacement == QLatin1String("file"))
        QVERIFY(std::rename(QFile::encodeName(other).constData(),
                            QFile::encodeName(window.session().folder().setupFilePath()).constData()) == 0);
    if (replacement == QLatin1String("link")) {
        // QFile::link does not replace an existing file, so the checked program has to go first.
        QVERIFY(QFile::remove(window.session().folder().setupFilePath()));
        QVERIFY(QFile::link(other, window.session().folder().setupFilePath()));
    }
    run.session().allDone(false);

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode(exitCode)});
    // One start for the unchanged file and none for a replaced one; the exit code alone would not
    // show that nothing was run.
    QCOMPARE(run.test.platform.started.size(), replacement.isEmpty() ? 1 : 0);
    if (replacement.isEmpty()) {
        QVERIFY(run.test.dialogs.shown.isEmpty());
        return;
    }
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown.first().kind, kind);
    // arg() is called just for texts with a place marker, because Qt prints a warning when there
    // is none to fill.
    QCOMPARE(run.test.dialogs.shown.first().text,
             text.contains(QLatin1String("%1")) ? text.arg(window.session().folder().setupFilePath()) : text);
}

void TestCompletion::recordIsKeptWhenTheSetupFileCannotBeOpened_data()
{
    QTest::addColumn<QString>("inItsPlace");
    QTest::addColumn<QString>("text");

    QTest::newRow("the older setup program, still running")
        << "running"
        << QStringLiteral("Unable to download the latest Vantori Zoroduz Application.  Please close all other "
                          "programs, log off any other users from the computer, and run the installer again.");
    QTest::newRow("a folder") << "folder"
                              << QStringLiteral("Unable to download the Vantori Zoroduz Application: its download "
                                                "folder cannot be used.\n\n%1\nSomething other than a file stands "
                                                "in its place.\n\nPlease check the folder and run the installer "
                                                "again.");
}

// A record naming the new version beside the old version's bytes would have the next
// run continue onto the wrong bytes.
void TestCompletion::recordIsKeptWhenTheSetupFileCannotBeOpened()
{
    QFETCH(QString, inItsPlace);
    QFETCH(QString, text);
    WindowRun run;
    OrbMini &window = *run.window;
    QProcess older;
    if (inItsPlace == QLatin1String("running")) {
        // A copy of a real program is run from the setup path, because Linux refuses to open the
        // file of a running program for writing.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), window.session().folder().setupFilePath()));
        // The 600 seconds are meant to outlast the test; the process is killed as soon as the
        // session has tried to open the file.
        older.start(window.session().folder().setupFilePath(), {QStringLiteral("600")});
        QVERIFY(older.waitForStarted());
    } else {
        // A folder at the setup path cannot be opened as a file either, but it calls for a
        // different text than a program in use.
        QVERIFY(QDir().mkpath(window.session().folder().setupFilePath()));
    }
    // This record names another version, so the session must start over and needs to open the
    // setup file for writing. That is the step which fails here.
    const QByteArray olderRecord = "Last-Modified=old\nContent-Length=900\nMD5=" + md5Hex("older") + "\n";
    QVERIFY(writeWholeFile(window.session().folder().md5FilePath(), olderRecord));
    const QByteArray onDisk = readWholeFile(window.session().folder().setupFilePath());
    DownloadSessionTestAccess::setChecksumRequestId(window.session(), 2);
    receiveChecksumFile(window.session(), checksumFile());

    run.session().downloadFinished(2, false);
    // Killing comes after the finish was handled, since the file could be opened again once the
    // process has gone. Waiting then lets QProcess end properly before it is destroyed.
    older.kill();
    older.waitForFinished();

    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::SetupFileNotWritable});
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.dialogs.shown.first().kind, QStringLiteral("critical"));
    QCOMPARE(run.test.dialogs.shown.first().text,
             text.contains(QLatin1String("%1")) ? text.arg(window.session().folder().setupFilePath()) : text);
    QCOMPARE(readWholeFile(window.session().folder().md5FilePath()), olderRecord);
    QCOMPARE(readWholeFile(window.session().folder().setupFilePath()), onDisk);
    QVERIFY(run.idle()); // nothing was asked for
}

void TestCompletion::spaceForWhatIsStillToComeIsCheckedBeforeTheRequest_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<bool>("refused");

    const QByteArray program = setupProgram();
    const QByteArray matching = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(program) + "\n";
    const QByteArray older = "Last-Modified=old\nContent-Length=900\nMD5=" + md5Hex("older") + "\n";
    // Free space must exceed what is still to come, as it must exceed every requirement.
    QTest::newRow("first run, as much free as to come") << QByteArray() << QByteArray() << quint64(1000) << true;
    // 1001 free against 1000 to come is the smallest amount that passes; the row before, with
    // exactly 1000, is refused.
    QTest::newRow("first run, one byte more") << QByteArray() << QByteArray() << quint64(1001) << false;
    // 1000 less the 400 on disk leaves 600 to come. 600 free is not more than 600 and is refused;
    // the next row has 601 and passes.
    QTest::newRow("continued from 400, 600 free") << matching << program.left(400) << quint64(600) << true;
    QTest::newRow("continued from 400, 601 free") << matching << program.left(400) << quint64(601) << false;
    // The older version's 900 bytes make room for the new one as it is emptied.
    QTest::newRow("fresh over 900 older bytes, 100 free") << older << QByteArray(900, 'o') << quint64(100) << true;
    // The 900 bytes to be emptied count as room: 1000 less 900 leaves 100, and 101 free is more
    // than that. The 100 of the row above is not.
    QTest::newRow("fresh over 900 older bytes, 101 free") << older << QByteArray(900, 'o') << quint64(101) << false;
}

void TestCompletion::spaceForWhatIsStillToComeIsCheckedBeforeTheRequest()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, onDisk);
    QFETCH(quint64, freeBytes);
    QFETCH(bool, refused);
    WindowRun run;
    OrbMini &window = *run.window;
    // Set before the checksum request is reported as finished, as the session looks at the free
    // space while handling that report.
    run.test.platform.free = freeBytes;
    if (!record.isNull())
        QVERIFY(writeWholeFile(window.session().folder().md5FilePath(), record));
    if (!onDisk.isNull())
        QVERIFY(run.putSetupFile(onDisk));
    DownloadSessionTestAccess::setChecksumRequestId(window.session(), 2);
    receiveChecksumFile(window.session(), checksumFile());

    run.session().downloadFinished(2, false);

    // Idle means that no request went out. This ties the refusal to the time before the request
    // and, in the other rows, shows that the transfer did begin.
    QCOMPARE(run.idle(), refused);
    if (!refused) {
        QVERIFY(run.test.dialogs.shown.isEmpty());
        QVERIFY(run.test.exits.isEmpty());
        return;
    }
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = run.test.dialogs.shown.first();
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, errorTitle);
    QCOMPARE(box.text, QStringLiteral("Unable to complete installation.\nThere is not enough available disk space "
                                      "to download and run the installer.  Please free up additional disk space "
                                      "and try again."));
    QCOMPARE(box.button, QMessageBox::Close);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::InsufficientDiskSpace});
    // Nothing emptied, nothing rewritten.
    QCOMPARE(readWholeFile(window.session().folder().setupFilePath()), onDisk);
    // In the first-run row record and onDisk are null. QByteArray treats null and empty as equal,
    // so both comparisons then ask that nothing was read.
    QCOMPARE(readWholeFile(window.session().folder().md5FilePath()), record);
}

void TestCompletion::setupProgramIsCheckedAfterItsTransfer_data()
{
    QTest::addColumn<QByteArray>("serverMd5");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("text");

    const QByteArray program = setupProgram();
    const QByteArray digest = md5Hex(program);
    QByteArray damaged = program;
    // Changes one letter, the "G" at index 500, and keeps the size at 1000, so the digest is the
    // one thing that can reveal the damage.
    damaged[500] = '#';
    QTest::newRow("complete and intact") << digest << program << QString();
    // An answer without a length that ended early: a break like any other, continued.
    QTest::newRow("one byte short") << digest << program.left(999) << QStringLiteral("asked again");
    // Size and digest are both wrong here. The expected text is the one for an incomplete
    // download, so the size has to be judged before the digest.
    QTest::newRow("too long") << digest << program + "x" << incompleteText;
    QTest::newRow("damaged") << digest << damaged << corruptText;
    // The session must compare digests without regard to case, as its own is computed in lower
    // case or may be.
    QTest::newRow("server names its digest in upper case") << digest.toUpper() << program << QString();
}

void TestCompletion::setupProgramIsCheckedAfterItsTransfer()
{
    QFETCH(QByteArray, serverMd5);
    QFETCH(QByteArray, received);
    QFETCH(QString, text);
    SessionRun run;
    DownloadSession &session = *run.session;
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    receiveChecksumFile(session, checksumFile(serverMd5));
    // Accepts the checksum file and starts the transfer. The size and digest that the received
    // bytes are held against come from this step.
    run.requestFinished(2, false);
    QVERIFY(run.refusals.isEmpty());

    DownloadSessionTestAccess::openSetupFile(session)->write(received);
    // The request after the checksum request is the program's, so id 3 ends its transfer.
    run.requestFinished(3, false);

    // The session must have let go of its file object by now, so that reading by path below sees
    // the bytes that were written.
    QVERIFY(!session.folder().setupProgram());
    // Holds for the faulty rows too: neither a short nor a damaged file is removed or cut at this
    // point.
    QCOMPARE(readWholeFile(session.folder().setupFilePath()), received);
    if (text.isNull()) {
        QVERIFY(run.refusals.isEmpty());
        QVERIFY(DownloadSessionTestAccess::isComplete(session));
        // The permissions of a program ready to start are checked in the branch where size and
        // digest have passed.
        QCOMPARE(QFile::permissions(session.folder().setupFilePath()), setupProgramPermissions());
    } else if (text == QLatin1String("asked again")) {
        QVERIFY(run.refusals.isEmpty());
        QVERIFY(!DownloadSessionTestAccess::isComplete(session));
        // One wait for another attempt is noted, in place of a refusal. Keeping the 999 bytes lets
        // that attempt go on from there.
        QCOMPARE(run.retryWaits.size(), 1);
    } else {
        QVERIFY(refusedWith(run, Refusal::Box::WarningOk, text, ExitCode::DownloadFailed));
        QVERIFY(!DownloadSessionTestAccess::isComplete(session));
    }
}

void TestCompletion::failedRequestReportsClientTextAndKeepsPartialFile_data()
{
    QTest::addColumn<int>("requestId");
    QTest::newRow("checksum request") << 2;
    // Here the checksum request was not reported as finished, yet its file must still be closed
    // and removed when the later request fails.
    QTest::newRow("setup-program request") << 3;
}

void TestCompletion::failedRequestReportsClientTextAndKeepsPartialFile()
{
    QFETCH(int, requestId);
    SessionRun run;
    DownloadSession &session = *run.session;
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    // Cut off in the middle of a key, as a broken connection leaves it. The error must be reported
    // before anyone judges this content, or the busy text would appear.
    receiveChecksumFile(session, "Content-Len");
    const QByteArray partial = setupProgram().left(300);
    DownloadSessionTestAccess::openSetupFile(session)->write(partial);

    // The second argument marks the request as failed, unlike the plain finishes elsewhere.
    run.requestFinished(requestId, true);

    QVERIFY(!session.folder().setupProgram());
    QVERIFY(!session.folder().checksumFile());
    QVERIFY(!QFile::exists(session.folder().tmpFilePath()));
    // The 300 bytes stay on disk although the run ends, so that a later run can continue them.
    QCOMPARE(readWholeFile(session.folder().setupFilePath()), partial);
    QVERIFY(refusedWith(run, Refusal::Box::WarningOk, run.client->errorString(), ExitCode::DownloadFailed));
}

void TestCompletion::boxThatEndsTheRunStandsAloneWhileLeftOpen_data()
{
    // The first two ends come while the checksum request's finish is handled. The other two need
    // the program found complete and come with allDone.
    QTest::addColumn<QString>("end");
    QTest::addColumn<ExitCode>("code");

    QTest::newRow("server busy") << "busy" << ExitCode::ServerBusy;
    QTest::newRow("setup file cannot be opened") << "unopenable" << ExitCode::SetupFileNotWritable;
    QTest::newRow("found complete, setup does not start") << "not started" << ExitCode::SetupNotStarted;
    QTest::newRow("found complete, client reports an error") << "error after complete"
                                                            << ExitCode::ErrorAfterComplete;
}

void TestCompletion::boxThatEndsTheRunStandsAloneWhileLeftOpen()
{
    QFETCH(QString, end);
    QFETCH(ExitCode, code);
    // The window shows every box: its timers are the ones that must not go on.
    WindowRun run;
    OrbMini &window = *run.window;
    DownloadSession &session = window.session();
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    if (end == QLatin1String("busy")) {
        receiveChecksumFile(session, "<html>busy</html>");
    } else {
        receiveChecksumFile(session, checksumFile());
        if (end == QLatin1String("unopenable")) {
            // The checksum file is accepted, but a folder stands where the setup file should be
            // opened.
            QVERIFY(QDir().mkpath(session.folder().setupFilePath()));
        } else {
            // Record and program match the server's file, so downloadFinished finds the program
            // complete and starts no transfer.
            QVERIFY(writeWholeFile(session.folder().md5FilePath(), checksumFile()));
            QVERIFY(writeWholeFile(session.folder().setupFilePath(), setupProgram()));
            // This also applies to the row with the client's error. Its own exit code must still
            // come out, so the error decides and not the failed start.
            run.test.platform.startSucceeds = false;
        }
    }
    // The page's timers run as the Next button leaves them, each tick a stall check.
    MiniProgress &page = *window.findChild<MiniProgress *>();
    page.setIntervals(1, 1);
    page.startTiming();
    // The user leaves the box open for many stall intervals (until anything else
    // happens, at most 300 ms): nothing else may end the run meanwhile.
    run.test.dialogs.whileOpen = [&run] {
        const bool endedMeanwhile = QTest::qWaitFor(
            [&run] { return run.test.dialogs.shown.size() > 1 || !run.test.exits.isEmpty(); }, 300);
        // The result is not needed: a second box or an early exit ends the wait sooner and is
        // caught by the two comparisons at the end.
        Q_UNUSED(endedMeanwhile);
    };

    run.session().downloadFinished(2, false);
    if (end == QLatin1String("not started") || end == QLatin1String("error after complete"))
        run.session().allDone(end == QLatin1String("error after complete"));

    QCOMPARE(run.test.dialogs.shown.size(), 1);
    // The list must hold one code. An exit from a stall check while the box was open would add
    // another or come first.
    QCOMPARE(run.test.exits, QList<ExitCode>{code});
}

void TestCompletion::setupProgramStartsFromFolderWithSpaces()
{
    // The fake's folders with the system's real start of a process.
    struct SystemStart : FakePlatform {
        // Overrides the start alone, so the session's folder still comes from the fake and nothing
        // is written to the system's own program folder.
        bool startDetached(const QString &program, const QStringList &arguments) const override
        {
            return Platform::system().startDetached(program, arguments);
        }
    } platform;
    // QTemporaryDir replaces the six X at the end with a unique part; the two spaces before them
    // stay in the path.
    QTemporaryDir programFiles(QDir::tempPath() + QStringLiteral("/Program Files XXXXXX"));
    // Set before the session is made, so that its folder is sure to lie below the one with spaces.
    platform.programFiles = programFiles.path();
    DownloadSession session(platform, QUrl(), QUrl());
    const QString setupPath = session.folder().setupFilePath();
    // Guards the test itself: without a space in the path it would pass and prove nothing.
    QVERIFY(setupPath.contains(QLatin1Char(' ')));

    // Stands in for the setup program: reports how it was called, then leaves.
    QFile script(setupPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes its path and arguments one per line to a .part file and then renames that file. The
    // name the test waits for thus appears with its content complete. The inner quotes keep the
    // path with spaces in one piece.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/started.part\"\n"
                 "mv \"$(dirname \"$0\")/started.part\" \"$(dirname \"$0\")/started.txt\"\n");
    // Must come before the start: Linux does not run a file that is still open for writing.
    script.close();
    // A file newly written through QFile is not executable, and starting the script would fail
    // without this bit.
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    QVERIFY(session.launchSetup());

    const QString report = session.folder().path() + QStringLiteral("started.txt");
    // The process is detached and gives the test nothing to wait for, so the appearance of the
    // report is the sign that it ran.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);
    QFile output(report);
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(output.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is the script's own path. Had the path been split at a space, it would be cut
    // short or the script would not have run at all.
    QCOMPARE(lines, (QStringList{setupPath, QStringLiteral("-device"), QStringLiteral("quex")}));
}

void TestCompletion::recordIsWrittenWhateverHoldsItsLockPath_data()
{
    QTest::addColumn<QString>("inItsPlace");

    QTest::newRow("a folder") << "folder";
    // The settings class's own lock file, as a running process holds it.
    QTest::newRow("a lock of a running process") << "lock";
}

void TestCompletion::recordIsWrittenWhateverHoldsItsLockPath()
{
    QFETCH(QString, inItsPlace);
    SessionRun run;
    DownloadSession &session = *run.session;
    // QSettings puts its lock file beside the settings file under this name. The record must be
    // written even when that lock cannot be had.
    const QString lockPath = session.folder().md5FilePath() + QStringLiteral(".lock");
    // The lock written in the other case carries this test's own process id and host name. It
    // belongs to a living process and cannot be cleared away as a leftover.
    if (inItsPlace == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(lockPath));
    else
        QVERIFY(writeWholeFile(lockPath, QByteArray::number(qint64(::getpid())) + "\ntst_completion\n"
                                             + QHostInfo::localHostName().toUtf8() + "\n"));
    // A continued download is used because there the record is written before the transfer; a
    // first run would not reach that step here.
    continuedDownloadOnDisk(session);
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    receiveChecksumFile(session, checksumFile());
    run.requestFinished(1, false);

    run.requestFinished(2, false);

    QVERIFY(run.refusals.isEmpty());
    QCOMPARE(run.transfersStarted, 1);
    const ChecksumInfo written = readChecksumFile(session.folder().md5FilePath());
    QCOMPARE(written.size, qint64(1000));
    QCOMPARE(written.md5, QString::fromLatin1(md5Hex(setupProgram())));
    // An "old" that stayed behind would not parse as a date. Size and digest cannot tell the two
    // records apart, since they are the same in both.
    QVERIFY(written.lastModified.isValid()); // the server's date, not "old"
}

void TestCompletion::recordNotWrittenInFullEndsTheRun()
{
    SessionRun run;
    DownloadSession &session = *run.session;
    continuedDownloadOnDisk(session);
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    QFile *received = DownloadSessionTestAccess::openChecksumFile(session);
    received->write(checksumFile());
    // The limit set below holds for the whole process. The received file is longer than 20 bytes
    // and must be on disk before it, or its own write would fail instead of the record's.
    QVERIFY(received->flush());
    run.requestFinished(1, false);

    // A disk that takes no more than a few bytes of the record.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // leaves the write to fail with an error that the session can handle.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 20 bytes are too few for the record: its date line alone takes 37 characters. Just the soft
    // limit is lowered, so it can be raised again without special rights.
    limited.rlim_cur = 20;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    run.requestFinished(2, false);
    // Limit and signal are put back before the checks, because a failing check leaves the function
    // at once and later tests would run under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    QCOMPARE(run.refusals.size(), 1);
    const Refusal &refusal = run.refusals[0];
    QCOMPARE(refusal.box, Refusal::Box::CriticalClose);
    QCOMPARE(refusal.code, ExitCode::SetupFileNotWritable);
    // The text is compared up to the end of the path's line. What follows is left open, so the
    // wording of the reason is not fixed here.
    QVERIFY2(refusal.text.startsWith(QStringLiteral("Unable to download the Vantori Zoroduz Application: its download "
                                                    "folder cannot be used.\n\n")
                                     + session.folder().md5FilePath() + QLatin1Char('\n')),
             qPrintable(refusal.text));
    // With the record incomplete no transfer may begin, since a later run would judge the bytes on
    // disk by that record.
    QCOMPARE(run.transfersStarted, 0);
    QVERIFY(run.idle());
}

void TestCompletion::setupProgramStartsOnlyWhenItsPublisherPasses_data()
{
    QTest::addColumn<PublisherCheck>("check");
    QTest::addColumn<QString>("debugLine"); // empty: none

    // Builds one row's result. The expected lines leave out what is empty: no signer part without
    // a signer, and no status part when the status is 0.
    const auto check = [](PublisherCheck::Outcome outcome, PublisherCheck::Reason reason, const QString &signer,
                          quint32 status) {
        PublisherCheck result;
        result.outcome = outcome;
        result.reason = reason;
        result.signer = signer;
        result.status = status;
        return result;
    };
    using Outcome = PublisherCheck::Outcome;
    using Reason = PublisherCheck::Reason;
    QTest::newRow("no signatures on this system") << PublisherCheck() << QString();
    QTest::newRow("development build") << check(Outcome::NotChecked, Reason::None, QString(), 0)
                                       << "No publisher check: a development build, unsigned and without publisher keys";
    QTest::newRow("signed without keys") << check(Outcome::Refused, Reason::NoKeysCompiledIn, QString(), 0)
                                         << "Publisher check failed: the installer is signed, but was built without "
                                            "publisher keys";
    QTest::newRow("our publisher") << check(Outcome::Passed, Reason::None, "Vantori", 0)
                                   << "Publisher check passed, signer \"Vantori\"";
    // The status appears in the line as eight hexadecimal digits after 0x, so the number given
    // here and the expected text have to be changed together.
    QTest::newRow("no signature") << check(Outcome::Refused, Reason::NoSignature, QString(), 0x800b0100)
                                  << "Publisher check failed: no signature (status 0x800b0100)";
    QTest::newRow("bad digest") << check(Outcome::Refused, Reason::BadDigest, QString(), 0x80096010)
                                << "Publisher check failed: bad digest (status 0x80096010)";
    // The signer has the same name as in the passing row. A matching name must therefore not be
    // enough to pass.
    QTest::newRow("other publisher") << check(Outcome::Refused, Reason::OtherPublisher, "Vantori", 0)
                                     << "Publisher check failed: other publisher, signer \"Vantori\"";
    QTest::newRow("not trusted") << check(Outcome::Refused, Reason::Untrusted, "Someone", 0x800b0109)
                                 << "Publisher check failed: signature not trusted, signer \"Someone\" "
                                    "(status 0x800b0109)";
}

// The check reads the file held since its digest was checked; a refused program is not
// started, and it goes with its record, so that the next run fetches it anew.
void TestCompletion::setupProgramStartsOnlyWhenItsPublisherPasses()
{
    QFETCH(PublisherCheck, check);
    QFETCH(QString, debugLine);
    WindowRun run;
    OrbMini &window = *run.window;
    DownloadSession &session = window.session();
    window.show();
    QVERIFY(writeWholeFile(session.folder().md5FilePath(), checksumFile()));
    QVERIFY(writeWholeFile(session.folder().setupFilePath(), setupProgram()));
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    receiveChecksumFile(session, checksumFile());
    run.session().downloadFinished(2, false);
    QVERIFY(DownloadSessionTestAccess::isComplete(session));
    // Set after the program was found complete, so the result is read when the queue ends and the
    // program is about to be started.
    run.test.platform.publisher = check;

    // Announced before the call that prints it. The row without a line skips this, because an
    // announced message that does not come fails the test.
    if (!debugLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, debugLine.toUtf8().constData());
    run.session().allDone(false);

    // The list must hold exactly one entry, so the check runs once, for the setup file and nothing
    // else, and also in the rows that pass.
    QCOMPARE(run.test.platform.checkedFiles, QStringList{session.folder().setupFilePath()});
    // The row's own check result decides which outcome is expected, so a new row needs no further
    // column.
    if (!check.refused()) {
        QCOMPARE(run.test.platform.started.size(), 1);
        QVERIFY(run.test.dialogs.shown.isEmpty());
        QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::Success});
        QCOMPARE(readWholeFile(session.folder().setupFilePath()), setupProgram());
        QVERIFY(QFile::exists(session.folder().md5FilePath()));
        return;
    }
    QVERIFY(run.test.platform.started.isEmpty());
    QCOMPARE(run.test.dialogs.shown.size(), 1);
    const RecordingDialogs::Shown box = run.test.dialogs.shown.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, errorTitle);
    QCOMPARE(box.text, QStringLiteral("The downloaded Vantori Zoroduz Application setup program is not signed by its "
                                      "publisher and was not started.  Please run the installer again later, or on "
                                      "another network."));
    QCOMPARE(box.button, QMessageBox::Ok);
    QCOMPARE(run.test.exits, QList<ExitCode>{ExitCode::DownloadFailed});
    // Both files must go. Left together they would match the server's checksum file, and the next
    // run would find the program complete instead of fetching it again.
    QVERIFY(!QFile::exists(session.folder().setupFilePath()));
    QVERIFY(!QFile::exists(session.folder().md5FilePath()));
}

// These tests create windows and widgets, so they need the main function with a full application
// object and not the one without a GUI.
QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
