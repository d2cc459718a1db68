/*
 * Plays the server's part for a download session by reporting requests finished one by one, and
 * checks which files, refusals and hand-offs result. A test typically lays out the files of an
 * earlier run, tells the session the id of its checksum request, writes the received bytes through
 * the session's own file objects and then reports the request done. The id has to be set before
 * that report, because the session treats a finished request it does not recognise as start-up
 * work. SessionRun records refusals, started transfers and hand-offs; the last test uses a whole
 * window instead, since it is about the window's timers.
 */
#include "download/checksum.h"
#include "download/httpclient.h"
#include "support/files.h"
#include "support/sessionrun.h"
#include "support/sessiontestaccess.h"
#include "support/windowrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

const QString errorTitle = QStringLiteral("Vantori Zoroduz Application Error");
const QString busyText = QStringLiteral("Download server is busy.  Please try again in a few minutes.");
const QString incompleteText = QStringLiteral(
    "Download not completed due to possible network disconnection.  "
    "You can continue the download once the network is restored.");
const QString corruptText = QStringLiteral(
    "Download failed due to possible network corruption.  "
    "Restart the installer to continue the download once the problem is resolved.");
// Written without a comma on purpose of the reading side: QSettings takes an unquoted comma in an
// INI value as a list separator, and toString() on such a list would not give the date back.
const QByteArray serverDate = "Tue Mar 4 10:20:30 2008";

// 1000 bytes running through A to Z. The content is the same on each call, so its size and digest
// can be recomputed wherever a test needs them. No byte is '#' or 'x', which the tests use for
// damage.
QByteArray setupProgram()
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(char('A' + i % 26));
    return data;
}

// Gives 32 lower-case hexadecimal digits, the form in which the session's expected digest is
// compared.
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A checksum file describing the setup program above.
QByteArray checksumFile(const QByteArray &md5 = md5Hex(setupProgram()))
{
    // Key=value lines without a section, which QSettings can read as an INI file. With the default
    // argument they describe the program truthfully; a test passes another digest to change only
    // the MD5 line.
    return "Last-Modified=" + serverDate + "\nContent-Length="
        + QByteArray::number(setupProgram().size()) + "\nMD5=" + md5 + "\n";
}

// The checksum file as the checksum request leaves it: written through the session's
// own file object and not yet flushed.
void receiveChecksumFile(DownloadSession &session, const QByteArray &content)
{
    DownloadSessionTestAccess::openChecksumFile(session)->write(content);
}

// The run ended with exactly this refusal.
bool refusedWith(const SessionRun &run, Refusal::Box box, const QString &text, ExitCode code)
{
    // The count is checked first, so first() is not called on an empty list, and a second refusal
    // after the right one fails as well.
    if (run.refusals.size() != 1)
        return false;
    const Refusal &refusal = run.refusals.first();
    return refusal.box == box && refusal.title == errorTitle && refusal.text == text && refusal.code == code;
}

} // namespace

// Lets ExitCode be a column type in the data tables. The macro has to stand at global scope,
// outside the namespace above.
Q_DECLARE_METATYPE(ExitCode)

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the slots in the order declared here and calls the one with the _data suffix
    // first to fill the rows of its partner.
    void startUpOperationsLeaveEverythingAlone();
    void unusableChecksumFileIsRefusedAsBusyServer_data();
    void unusableChecksumFileIsRefusedAsBusyServer();
    void acceptedChecksumFileIsRecordedBeforeTheTransfer_data();
    void acceptedChecksumFileIsRecordedBeforeTheTransfer();
    void completeSetupProgramIsHandedOverWithoutTransfer();
    void setupProgramIsCheckedAfterItsTransfer_data();
    void setupProgramIsCheckedAfterItsTransfer();
    void failedRequestReportsClientTextAndKeepsPartialFile_data();
    void failedRequestReportsClientTextAndKeepsPartialFile();
    void boxThatEndsTheRunStandsAloneWhileLeftOpen_data();
    void boxThatEndsTheRunStandsAloneWhileLeftOpen();
};

void TestCompletion::startUpOperationsLeaveEverythingAlone()
{
    SessionRun run;
    DownloadSession &session = *run.session;
    // A checksum file from elsewhere is not taken for ours before we asked for one.
    QVERIFY(writeWholeFile(session.tmpFilePath(), checksumFile()));

    // No checksum request id has been set, so neither id may be taken for the checksum request.
    // Each is only noted as the last one finished: the checksum file on disk is neither read,
    // removed nor recorded.
    for (int id : {1, 2}) {
        run.requestFinished(id, false);
        QCOMPARE(DownloadSessionTestAccess::lastRequestId(session), id);
    }
    QVERIFY(run.refusals.isEmpty());
    QVERIFY(QFile::exists(session.tmpFilePath()));
    QVERIFY(!QFile::exists(session.md5FilePath()));
}

void TestCompletion::unusableChecksumFileIsRefusedAsBusyServer_data()
{
    QTest::addColumn<QByteArray>("content");

    // A null array, unlike an empty one, makes the test skip the write, so the session never opens
    // a checksum file at all.
    QTest::newRow("nothing arrived") << QByteArray();
    QTest::newRow("server error page")
        << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>\n");
    // From here on each row spoils one value and keeps the rest usable, so a refusal points to the
    // check of that value.
    QTest::newRow("size 0") << QByteArray("Content-Length=0\nMD5=" + md5Hex(setupProgram()) + "\n");
    QTest::newRow("size not a number") << QByteArray("Content-Length=big\nMD5=" + md5Hex(setupProgram()) + "\n");
    QTest::newRow("no digest") << QByteArray("Content-Length=1000\n");
    const QByteArray digest = md5Hex(setupProgram());
    QTest::newRow("empty digest") << QByteArray("Content-Length=1000\nMD5=\n");
    QTest::newRow("digest of 31 digits") << QByteArray("Content-Length=1000\nMD5=" + digest.left(31) + "\n");
    QTest::newRow("digest of 33 digits") << QByteArray("Content-Length=1000\nMD5=" + digest + "0\n");
    // 31 digits and a "z" make the right length of 32, so a check of the length alone would let
    // this one through.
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
    // Record and program match and are complete. A bad answer from the server must not cost the
    // user this finished download.
    QVERIFY(writeWholeFile(session.md5FilePath(), record));
    QVERIFY(writeWholeFile(session.setupFilePath(), setupProgram()));
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    if (!content.isNull())
        receiveChecksumFile(session, content);

    // The request itself ends without an error, as it does for an error page, so the refusal has
    // to come from reading the content.
    run.requestFinished(2, false);

    QVERIFY(refusedWith(run, Refusal::Box::CriticalClose, busyText, ExitCode::ServerBusy));
    // The received file goes even when it is refused, so no later run can find it.
    QVERIFY(!QFile::exists(session.tmpFilePath()));
    QCOMPARE(readWholeFile(session.md5FilePath()), record);
    QCOMPARE(readWholeFile(session.setupFilePath()), setupProgram());
}

void TestCompletion::acceptedChecksumFileIsRecordedBeforeTheTransfer_data()
{
    QTest::addColumn<int>("checksumId");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("readOnlyRecord");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("resumes");

    const QByteArray program = setupProgram();
    const QByteArray matching = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(program) + "\n";
    const QByteArray older = "Last-Modified=old\nContent-Length=900\nMD5=" + md5Hex("older") + "\n";
    // A null record or program means that the file does not exist. The last column tells whether
    // the bytes on disk survive (a resumed transfer) or the setup file is emptied for a new start.
    QTest::newRow("first run") << 2 << QByteArray() << false << QByteArray() << false;
    // One more operation is queued ahead of the checksum request here, which makes its id 3. The
    // session must go by the id it was told and not by a fixed 2.
    QTest::newRow("first run, URL with a user name") << 3 << QByteArray() << false << QByteArray() << false;
    // The record names the digest the server still offers and 400 of 1000 bytes are there, so the
    // transfer goes on from byte 400.
    QTest::newRow("partial download to continue") << 2 << matching << false << program.left(400) << true;
    // All 1000 bytes are there but their digest is wrong. Nothing is left to fetch and nothing is
    // worth keeping, so it starts over although the record matches.
    QTest::newRow("full size but corrupt") << 2 << matching << false << QByteArray(1000, 'x') << false;
    // The record's size and digest differ from the server's, so the bytes on disk belong to
    // another program and cannot be continued.
    QTest::newRow("newer program on the server") << 2 << older << false << QByteArray("older") << false;
    // The old record cannot be opened for writing, yet the new one has to take its place with the
    // usual permissions.
    QTest::newRow("read-only record") << 2 << older << true << QByteArray("older") << false;
}

void TestCompletion::acceptedChecksumFileIsRecordedBeforeTheTransfer()
{
    QFETCH(int, checksumId);
    QFETCH(QByteArray, record);
    QFETCH(bool, readOnlyRecord);
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, resumes);
    SessionRun run;
    DownloadSession &session = *run.session;
    if (!record.isNull()) {
        QVERIFY(writeWholeFile(session.md5FilePath(), record));
        if (readOnlyRecord)
            QVERIFY(QFile::setPermissions(session.md5FilePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    if (!onDisk.isNull())
        QVERIFY(writeWholeFile(session.setupFilePath(), onDisk));
    DownloadSessionTestAccess::setChecksumRequestId(session, checksumId);
    receiveChecksumFile(session, checksumFile());

    // Everything queued before the checksum request is start-up work.
    for (int id = 1; id < checksumId; ++id)
        run.requestFinished(id, false);
    // Finishing the earlier ids must leave the checksum file alone; only its own request may
    // consume it. For id 2 the loop ran once, for id 3 twice.
    QVERIFY(QFile::exists(session.tmpFilePath()));
    run.requestFinished(checksumId, false);

    QVERIFY(run.refusals.isEmpty());
    QVERIFY(!QFile::exists(session.tmpFilePath()));
    QVERIFY(!session.isComplete());
    // One transfer begins as soon as the checksum file is accepted, and the session already knows
    // the size and digest it will be judged by.
    QCOMPARE(run.transfersStarted, 1);
    QCOMPARE(DownloadSessionTestAccess::downloadSize(session), qint64(1000));
    QCOMPARE(DownloadSessionTestAccess::expectedMd5(session), QString::fromLatin1(md5Hex(setupProgram())));

    // The rows with a record start with "Last-Modified=old", so finding the server's date proves
    // that the record was rewritten, even where size and digest stayed the same.
    const QSettings written(session.md5FilePath(), QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("Last-Modified")).toString(), QString::fromLatin1(serverDate));
    QCOMPARE(written.value(QStringLiteral("Content-Length")).toString(), QStringLiteral("1000"));
    QCOMPARE(written.value(QStringLiteral("MD5")).toString(), QString::fromLatin1(md5Hex(setupProgram())));
    QCOMPARE(QFile::permissions(session.md5FilePath()), checksumRecordPermissions());
    // A partial file of the same version is continued; anything else starts over.
    QCOMPARE(readWholeFile(session.setupFilePath()), resumes ? onDisk : QByteArray(""));
}

void TestCompletion::completeSetupProgramIsHandedOverWithoutTransfer()
{
    SessionRun run;
    DownloadSession &session = *run.session;
    // Same size and digest as the server's file, but an older date. The program counts as complete
    // all the same, so the date does not decide.
    const QByteArray record = "Last-Modified=old\nContent-Length=1000\nMD5=" + md5Hex(setupProgram()) + "\n";
    QVERIFY(writeWholeFile(session.md5FilePath(), record));
    QVERIFY(writeWholeFile(session.setupFilePath(), setupProgram()));
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    receiveChecksumFile(session, checksumFile());

    // This does more than silence the line: QTest fails the test if the message never comes.
    QTest::ignoreMessage(QtDebugMsg, "Already downloaded");
    run.requestFinished(2, false);

    QVERIFY(session.isComplete());
    QVERIFY(run.refusals.isEmpty());
    QVERIFY(!QFile::exists(session.tmpFilePath()));
    // No transfer starts: the record stays as it was and Pause is not offered.
    QCOMPARE(readWholeFile(session.md5FilePath()), record);
    QCOMPARE(run.transfersStarted, 0);

    // Being complete does not start the setup program yet. The hand-off waits for the client to
    // report that everything queued is done without an error.
    run.done(false);
    QCOMPARE(run.handOffs, 1);
}

void TestCompletion::setupProgramIsCheckedAfterItsTransfer_data()
{
    QTest::addColumn<QByteArray>("serverMd5");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("text");

    // A null text stands for success and selects the branch at the end of the test; any other text
    // is the refusal expected.
    const QByteArray program = setupProgram();
    const QByteArray digest = md5Hex(program);
    QByteArray damaged = program;
    // Byte 500 is a 'G' in the intact program (500 % 26 = 6). The size stays 1000, so only the
    // digest can reveal the change.
    damaged[500] = '#';
    QTest::newRow("complete and intact") << digest << program << QString();
    // 999 and 1001 bytes both count as an incomplete download, so the size must match exactly and
    // is judged before the digest, which is wrong here too.
    QTest::newRow("one byte short") << digest << program.left(999) << incompleteText;
    QTest::newRow("too long") << digest << program + "x" << incompleteText;
    QTest::newRow("damaged") << digest << damaged << corruptText;
    // The local digest is computed in lower case, so the two must be compared without regard to
    // case.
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
    // Accepting the checksum file comes first: it gives the session the size and digest that the
    // received program is held against.
    run.requestFinished(2, false);
    QVERIFY(run.refusals.isEmpty());

    // The bytes may still sit in the file object's buffer when request 3 is reported. The session
    // has to close the file before it measures it, or an intact program would look too short.
    DownloadSessionTestAccess::openSetupFile(session)->write(received);
    run.requestFinished(3, false);

    QVERIFY(!DownloadSessionTestAccess::holdsSetupFile(session));
    // Whatever the verdict, the received bytes stay on disk as they came.
    QCOMPARE(readWholeFile(session.setupFilePath()), received);
    if (text.isNull()) {
        QVERIFY(run.refusals.isEmpty());
        QVERIFY(session.isComplete());
        QCOMPARE(QFile::permissions(session.setupFilePath()), setupProgramPermissions());
    } else {
        QVERIFY(refusedWith(run, Refusal::Box::WarningOk, text, ExitCode::DownloadFailed));
        QVERIFY(!session.isComplete());
    }
}

void TestCompletion::failedRequestReportsClientTextAndKeepsPartialFile_data()
{
    QTest::addColumn<int>("requestId");
    // Request 2 is the checksum request set below; 3, the one after it, stands for the setup
    // program. Both failures must end in the same way.
    QTest::newRow("checksum request") << 2;
    QTest::newRow("setup-program request") << 3;
}

void TestCompletion::failedRequestReportsClientTextAndKeepsPartialFile()
{
    QFETCH(int, requestId);
    SessionRun run;
    DownloadSession &session = *run.session;
    DownloadSessionTestAccess::setChecksumRequestId(session, 2);
    // Cut off in the middle of a key. If the session went on to read it, the refusal would be the
    // one for a busy server and not the client's own error.
    receiveChecksumFile(session, "Content-Len");
    const QByteArray partial = setupProgram().left(300);
    DownloadSessionTestAccess::openSetupFile(session)->write(partial);

    run.requestFinished(requestId, true);

    // Both file objects are given up. The checksum fragment is deleted, while the 300 bytes of the
    // program are written out and kept, so that a later run can continue from them.
    QVERIFY(!DownloadSessionTestAccess::holdsSetupFile(session));
    QVERIFY(!DownloadSessionTestAccess::holdsChecksumFile(session));
    QVERIFY(!QFile::exists(session.tmpFilePath()));
    QCOMPARE(readWholeFile(session.setupFilePath()), partial);
    QVERIFY(refusedWith(run, Refusal::Box::WarningOk, run.client->errorString(), ExitCode::DownloadFailed));
}

void TestCompletion::boxThatEndsTheRunStandsAloneWhileLeftOpen_data()
{
    // A key that the test body turns into files on disk and, for the last two rows, into a final
    // report from the client.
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
        // Holds neither a size nor a digest, so the run ends when request 2 is reported.
        receiveChecksumFile(session, "<html>busy</html>");
    } else {
        receiveChecksumFile(session, checksumFile());
        if (end == QLatin1String("unopenable")) {
            // A folder in the file's place makes opening it for writing fail on any account, which
            // taking away permissions would not do for root.
            QVERIFY(QDir().mkpath(session.setupFilePath()));
        } else {
            // Record and full program make the session find the download complete. The platform
            // then refuses to start it, which matters in the "not started" row; in the other row
            // the client's error ends the run.
            QVERIFY(writeWholeFile(session.md5FilePath(), checksumFile()));
            QVERIFY(writeWholeFile(session.setupFilePath(), setupProgram()));
            run.test.platform.startSucceeds = false;
        }
    }
    // The page's timers run as the Next button leaves them, each tick a stall check.
    MiniProgress &page = *window.findChild<MiniProgress *>();
    // Set far below the time the box stays open, so that many stall checks fall due meanwhile.
    page.setIntervals(1, 1);
    page.startTiming();
    // The user leaves the box open for many stall intervals (until anything else
    // happens, at most 300 ms): nothing else may end the run meanwhile.
    run.test.dialogs.whileOpen = [&run] {
        // qWaitFor runs the event loop, so the timers would go on ticking if nothing had stopped
        // them. It returns early once a second box or an exit code is recorded, and otherwise
        // after 300 ms.
        const bool endedMeanwhile = QTest::qWaitFor(
            [&run] { return run.test.dialogs.shown.size() > 1 || !run.test.exits.isEmpty(); }, 300);
        // Not checked here, inside a callback; a box or exit too many shows in the two comparisons
        // at the end.
        Q_UNUSED(endedMeanwhile);
    };

    QVERIFY(run.requestFinished(2, false));
    // The first two ends have already happened inside requestFinished. A complete download needs
    // the client's final report as well, and its argument chooses between starting the setup
    // program (false) and reporting the error (true).
    if (end == QLatin1String("not started") || end == QLatin1String("error after complete"))
        QVERIFY(run.done(end == QLatin1String("error after complete")));

    QCOMPARE(run.test.dialogs.shown.size(), 1);
    QCOMPARE(run.test.exits, QList<ExitCode>{code});
}

QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
