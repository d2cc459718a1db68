// The download folder's files are used only as regular files: a link, a folder or a FIFO
// in their place is refused, and the link and its target stay as they were.
#include "support/files.h"
#include "system/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// QFETCH and addColumn need these types known to the meta-type system.
Q_DECLARE_METATYPE(OpenIntent)
Q_DECLARE_METATYPE(PathCheck::Outcome)

namespace {

const QByteArray targetContent = "someone else's file";

// The permission bits of what the path names (through a link, its target's).
mode_t modeOf(const QString &path)
{
    // stat follows links, so a link reports its target's mode. The mask drops the file type bits,
    // and a path that cannot be examined gives 0.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What stands at `path` for a row: a file, a link to a file outside the folder, ...
bool place(const QString &kind, const QString &path, const QString &outside)
{
    // Nothing is placed, and that counts as success.
    if (kind == QLatin1String("missing"))
        return true;
    if (kind == QLatin1String("regular file"))
        return writeWholeFile(path, "partial");
    if (kind == QLatin1String("link to a file outside"))
        return QFile::link(outside, path);
    // The target's name with ".gone" added is never created, so the link points at nothing.
    if (kind == QLatin1String("dangling link"))
        return QFile::link(outside + QStringLiteral(".gone"), path);
    if (kind == QLatin1String("link to a folder"))
        return QFile::link(QFileInfo(outside).path(), path);
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    // An unknown kind fails the caller's QVERIFY, so a misspelt row cannot pass as a missing file.
    return false;
}

} // namespace

// Data-driven tests of RegularFile and makeRealFolder on real temporary folders. The helpers above
// put an obstacle at the path, and each test then compares the reported outcome with what is on
// disk afterwards.
class RegularFileTest : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyRegularFiles_data();
    void opensOnlyRegularFiles();
    void oneLockHolderAtATime();
    void fileReplacedBehindItsBackIsLeftAlone_data();
    void fileReplacedBehindItsBackIsLeftAlone();
    void folderIsMadeOnlyAsARealFolder_data();
    void folderIsMadeOnlyAsARealFolder();
    void modesHoldWhateverTheUmask_data();
    void modesHoldWhateverTheUmask();
};

void RegularFileTest::opensOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<OpenIntent>("intent");
    QTest::addColumn<PathCheck::Outcome>("outcome");
    QTest::addColumn<QByteArray>("contentAfter"); // of a file that stays or is made; null: none

    // Three intents crossed with the seven kinds below give 21 rows.
    const struct {
        const char *name;
        OpenIntent intent;
    } intents[] = {{"read", OpenIntent::Read}, {"append", OpenIntent::Append}, {"replace", OpenIntent::Replace}};
    for (const auto &intent : intents) {
        // Fills in the kind and intent columns and returns the row, so each call below streams
        // just the outcome and the expected content.
        const auto row = [&intent](const char *kind) -> QTestData & {
            return QTest::addRow("%s, %s", kind, intent.name) << QString::fromLatin1(kind) << intent.intent;
        };
        const bool writes = intent.intent != OpenIntent::Read;
        // Replace empties an existing file, while read and append keep its "partial".
        row("regular file") << PathCheck::Usable
                            << QByteArray(intent.intent == OpenIntent::Replace ? "" : "partial");
        // Append and replace create a missing file; read has nothing to open and fails.
        row("missing") << (writes ? PathCheck::Usable : PathCheck::Failed) << (writes ? QByteArray("") : QByteArray());
        row("link to a file outside") << PathCheck::Link << QByteArray();
        row("dangling link") << PathCheck::Link << QByteArray();
        row("link to a folder") << PathCheck::Link << QByteArray();
        row("folder") << PathCheck::WrongKind << QByteArray();
        row("FIFO") << PathCheck::WrongKind << QByteArray();
    }
}

void RegularFileTest::opensOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(OpenIntent, intent);
    QFETCH(PathCheck::Outcome, outcome);
    QFETCH(QByteArray, contentAfter);

    // The link target lives in a folder of its own, outside the one under test.
    QTemporaryDir outsideDir;
    QTemporaryDir folder;
    const QString outside = outsideDir.filePath(QStringLiteral("target"));
    QVERIFY(writeWholeFile(outside, targetContent));
    // 0600 differs from the 0700 set further down, so a permission change that went through a link
    // would show in the target's mode.
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0600) == 0);
    const QString path = folder.filePath(QStringLiteral("VantoriConnectSetup.exe"));
    QVERIFY(place(kind, path, outside));
    const QFileInfo before(path);

    RegularFile file(path);
    const PathCheck check = file.openRegular(intent);

    QCOMPARE(check.outcome, outcome);
    QCOMPARE(file.isOpen(), outcome == PathCheck::Usable);
    QCOMPARE(file.fileName(), path);
    // This is the system's text for ENOENT, expected in the rows that read a missing file.
    if (outcome == PathCheck::Failed)
        QCOMPARE(check.reason, QStringLiteral("No such file or directory"));
    if (file.isOpen()) {
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // One written byte shows where writing starts: append turns "partial" into "partial+",
        // while replace leaves just "+".
        if (intent != OpenIntent::Read)
            QCOMPARE(file.write("+"), qint64(1));
        file.close();
        QCOMPARE(readWholeFile(path), contentAfter + (intent == OpenIntent::Read ? "" : "+"));
        // Owner read, write and execute make 0700; the group and other bits the file was created
        // with are gone.
        QCOMPARE(modeOf(path), mode_t(0700));
    } else {
        // Whatever stood there stands as it stood, and the target is untouched.
        QCOMPARE(QFileInfo(path).isSymLink(), before.isSymLink());
        QCOMPARE(QFileInfo(path).exists(), before.exists());
        // With no file open, both calls must fail and not fall back to acting on the path by name.
        QVERIFY(!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(!file.resize(0));
    }
    QCOMPARE(readWholeFile(outside), targetContent);
    QCOMPARE(modeOf(outside), mode_t(0600));
}

void RegularFileTest::oneLockHolderAtATime()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("VantoriConnectSetup.exe.lock"));
    // Two objects open the same path separately within one process. The second is still refused,
    // so the lock has to belong to the open file: a lock owned by the process would be granted to
    // both.
    RegularFile first(path);
    RegularFile second(path);
    QVERIFY(first.openRegular(OpenIntent::Append).usable());
    QVERIFY(second.openRegular(OpenIntent::Append).usable());

    QVERIFY(first.lockExclusively());
    QVERIFY(!second.lockExclusively());
    // Closing the file gives up its lock, with no separate unlock call.
    first.close();
    QVERIFY(second.lockExclusively());
}

void RegularFileTest::fileReplacedBehindItsBackIsLeftAlone_data()
{
    QTest::addColumn<QString>("replacement");
    // An empty replacement means the path is left alone; it is the control row.
    QTest::newRow("still the same file") << QString();
    QTest::newRow("another file renamed over it") << QStringLiteral("file");
    QTest::newRow("a link put in its place") << QStringLiteral("link");
}

void RegularFileTest::fileReplacedBehindItsBackIsLeftAlone()
{
    QFETCH(QString, replacement);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("VantoriConnectSetup.exe.tmp"));
    const QString other = folder.filePath(QStringLiteral("other"));
    QVERIFY(writeWholeFile(other, targetContent));
    RegularFile file(path);
    // Replace creates the file here, since nothing stands at the path yet.
    QVERIFY(file.openRegular(OpenIntent::Replace).usable());
    QVERIFY(file.isStillAtItsPath());

    // The rename swaps the directory entry in one step. The open file keeps referring to the old
    // file, which no longer has a name.
    if (replacement == QLatin1String("file"))
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    if (replacement == QLatin1String("link")) {
        // The old entry goes first because QFile::link does not overwrite an existing name.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(other, path));
    }
    // True just for the control row; in the other two the path leads to a different file from the
    // open one.
    QCOMPARE(file.isStillAtItsPath(), replacement.isEmpty());
    // Permissions go to the open file, never to what now stands at the path.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    file.closeAndRemove();

    // closeAndRemove deletes the path while it still names the open file, and leaves a replacement
    // standing.
    QCOMPARE(QFileInfo::exists(path), !replacement.isEmpty());
    if (!replacement.isEmpty()) {
        QCOMPARE(QFileInfo(path).isSymLink(), replacement == QLatin1String("link"));
        QCOMPARE(readWholeFile(path), targetContent);
        // The owner's execute bit was set through the open file after the swap, so finding it here
        // would mean the change had reached the replacement. For the link row the mode read is
        // that of the link's target.
        QCOMPARE(modeOf(path) & 0100, mode_t(0));
    }
}

void RegularFileTest::folderIsMadeOnlyAsARealFolder_data()
{
    QTest::addColumn<QString>("inTheWay"); // what stands at `where` before
    QTest::addColumn<QString>("where");    // relative to the test's folder
    QTest::addColumn<QString>("folder");   // the folder to make, relative to the test's folder
    QTest::addColumn<PathCheck::Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    QTest::newRow("made with its parents") << QString() << QString() << "Program Files/Vantori/" << PathCheck::Usable
                                           << QString();
    // The folder "a" does not exist, so the ".." has to be resolved without failing on it.
    QTest::newRow("through a missing folder and back") << QString() << QString() << "Program Files/a/../Vantori/"
                                                       << PathCheck::Usable << QString();
    QTest::newRow("there already") << "folder" << "Program Files/Vantori" << "Program Files/Vantori/"
                                   << PathCheck::Usable << QString();
    // A link is accepted among the parents; the next row shows that it is refused as the folder
    // itself.
    QTest::newRow("a parent is a link") << "link" << "Program Files" << "Program Files/Vantori/" << PathCheck::Usable
                                        << QString();
    QTest::newRow("itself a link") << "link" << "Program Files/Vantori" << "Program Files/Vantori/" << PathCheck::Link
                                   << QString();
    QTest::newRow("a file in its place") << "file" << "Program Files/Vantori" << "Program Files/Vantori/"
                                         << PathCheck::WrongKind << QString();
    // Here the obstacle is met on the way to the folder, so the outcome is Failed with the
    // system's reason and not WrongKind.
    QTest::newRow("a file in a parent's place") << "file" << "Program Files" << "Program Files/Vantori/"
                                                << PathCheck::Failed << "Not a directory";
}

void RegularFileTest::folderIsMadeOnlyAsARealFolder()
{
    QFETCH(QString, inTheWay);
    QFETCH(QString, where);
    QFETCH(QString, folder);
    QFETCH(PathCheck::Outcome, outcome);
    QFETCH(QString, reason);

    QTemporaryDir root;
    QTemporaryDir elsewhere;
    const QString blocker = root.filePath(where);
    // Makes the parents of the obstacle but not the obstacle itself. With `where` empty this is
    // the test's own folder, which exists already.
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    if (inTheWay == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(blocker));
    if (inTheWay == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere.path(), blocker));
    if (inTheWay == QLatin1String("file"))
        QVERIFY(writeWholeFile(blocker, targetContent));

    const PathCheck check = makeRealFolder(root.filePath(folder));

    QCOMPARE(check.outcome, outcome);
    QCOMPARE(check.reason, reason);
    // isDir follows links, so the row whose folder is a link to a real folder counts as a
    // directory too, although it was refused.
    QCOMPARE(QFileInfo(root.filePath(folder)).isDir(), outcome == PathCheck::Usable || outcome == PathCheck::Link);
    if (inTheWay == QLatin1String("file"))
        QCOMPARE(readWholeFile(blocker), targetContent);
    // Nothing is made through a link to the folder.
    if (outcome == PathCheck::Link)
        QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void RegularFileTest::modesHoldWhateverTheUmask_data()
{
    // The umask under which the folder and files are created; the values are octal.
    QTest::addColumn<int>("umask");

    QTest::newRow("0, as root's services may run") << 0;
    QTest::newRow("022") << 022;
    QTest::newRow("077") << 077;
}

void RegularFileTest::modesHoldWhateverTheUmask()
{
    QFETCH(int, umask);

    QTemporaryDir root;
    // The umask belongs to the whole process, and the local variable hides the function, hence the
    // `::`. The temporary folder is made first, under the usual umask.
    const mode_t previous = ::umask(mode_t(umask));
    // A failing QVERIFY returns from the function at once; the guard restores the umask then too,
    // so later rows are not affected.
    const auto restore = qScopeGuard([previous] { ::umask(previous); });

    QVERIFY(makeRealFolder(root.filePath(QStringLiteral("Program Files/Vantori/"))).usable());
    const QString folder = root.filePath(QStringLiteral("Program Files/Vantori"));
    RegularFile appended(folder + QStringLiteral("/VantoriConnectSetup.exe.lock"));
    RegularFile replaced(folder + QStringLiteral("/VantoriConnectSetup.exe.tmp"));
    QVERIFY(appended.openRegular(OpenIntent::Append).usable());
    QVERIFY(replaced.openRegular(OpenIntent::Replace).usable());

    // Folders get exactly 0755, parents included. A plain mkdir with mode 0777 would give 0777
    // under umask 0 and 0700 under 077.
    QCOMPARE(modeOf(root.filePath(QStringLiteral("Program Files"))), mode_t(0755));
    QCOMPARE(modeOf(folder), mode_t(0755));
    // Files do follow the umask, starting from 0644: 0 and 022 both leave 0644, and 077 leaves
    // 0600. Under umask 0 they are still not writable by group or others.
    QCOMPARE(modeOf(appended.fileName()), mode_t(0644) & ~mode_t(umask));
    QCOMPARE(modeOf(replaced.fileName()), mode_t(0644) & ~mode_t(umask));
}

QTEST_GUILESS_MAIN(RegularFileTest)
#include "tst_regularfile.moc"
