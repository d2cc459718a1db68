/*
 * Checks where the download folder is placed, that asking for its path also makes it, and which
 * permission bits its files end up with. The tests put a location, or none at all, into a
 * FakePlatform, build a DownloadFolder or DownloadSession on it, and then look at the real file
 * system. Changes made to the platform after that are seen by the object built on it.
 */
#include "download/checksum.h"
#include "download/downloadfolder.h"
#include "download/downloadsession.h"

#include "fakeplatform.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    // A path that cannot be examined yields 07777, which fails both kinds of check below: it
    // equals neither 0755 nor 0644, and 07777 & 0022 is 0022, not 0. A missing file therefore
    // cannot pass for one with good modes.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

} // namespace

class DownloadFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void folderFollowsProgramFiles_data()
    {
        QTest::addColumn<QString>("base"); // relative to a temporary folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder known") << "Program Files" << "Program Files/Vantori/";
        // The base is joined as it stands, without cleaning, so its own separator stays next to
        // the added one.
        QTest::newRow("folder with trailing separator") << "Program Files/" << "Program Files//Vantori/";
    }

    void folderFollowsProgramFiles()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        FakePlatform platform;
        platform.programFiles = dir.path() + QLatin1Char('/') + base;
        const DownloadFolder folder(platform);
        const QString path = dir.path() + QLatin1Char('/') + expected;
        QCOMPARE(folder.path(), path);
        QCOMPARE(folder.setupFilePath(), path + QStringLiteral("VantoriConnectSetup.exe"));
        QCOMPARE(folder.md5FilePath(), path + QStringLiteral("VantoriConnectSetup.exe.md5"));
        QCOMPARE(folder.tmpFilePath(), path + QStringLiteral("VantoriConnectSetup.exe.tmp"));
        QVERIFY(QDir(path).exists());
    }

    void unknownProgramFilesFallsBackToTemporaryFolder()
    {
        FakePlatform platform;
        platform.programFiles = QString();
        const QString folder = DownloadFolder(platform).path();
        // The fallback keeps the doubled separator; file functions accept it.
        QCOMPARE(folder, QDir::tempPath() + QStringLiteral("//Vantori/"));
        QVERIFY(QDir(folder).exists());
    }

    void removedFolderIsMadeAgain()
    {
        QTemporaryDir dir;
        FakePlatform platform;
        platform.programFiles = dir.path();
        const DownloadFolder folder(platform);
        const QString path = folder.path();
        // The same object is asked again after its folder has gone, so making the folder once, at
        // construction, would not be enough.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(!QDir(path).exists());
        QCOMPARE(folder.path(), path);
        QVERIFY(QDir(path).exists());
        // Opening a file for writing creates no parent folders, so this succeeds only if the
        // folder is really back.
        QVERIFY(QFile(folder.setupFilePath()).open(QIODevice::WriteOnly));
    }

    void freeSpaceIsAskedForTheCanonicalFolder()
    {
        QTemporaryDir programFiles;
        FakePlatform platform;
        platform.programFiles = programFiles.path() + QStringLiteral("/a/../Program Files");
        // One byte more than is asked for below. Exactly 314572800 free bytes are refused, so the
        // comparison is strict.
        platform.free = 314572801;
        DownloadSession session(platform, QUrl(), QUrl());
        QVERIFY(session.hasFreeSpace(314572800));
        platform.free = 314572800;
        QVERIFY(!session.hasFreeSpace(314572800));
        QCOMPARE(platform.freeSpaceQueries.last(),
                 QDir(programFiles.path() + QStringLiteral("/Program Files/Vantori")).canonicalPath());
    }

    void modesHoldWhateverTheUmask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("0, as root's services may run") << 0;
        // With this mask a plain creation with 0755 would give 0700, so the modes expected below
        // need more than the creation call's mode argument.
        QTest::newRow("077") << 077;
    }

    void modesHoldWhateverTheUmask()
    {
        QFETCH(int, umask);
        QTemporaryDir dir;
        FakePlatform platform;
        platform.programFiles = dir.path() + QStringLiteral("/Program Files");
        const mode_t previous = ::umask(mode_t(umask));
        // The mask belongs to the whole process, and a failing QVERIFY returns early; the guard
        // puts the old mask back on that path too.
        const auto restore = qScopeGuard([previous] { ::umask(previous); });

        DownloadFolder folder(platform);
        QVERIFY(!folder.prepare());
        QVERIFY(!folder.openChecksumFile());
        QVERIFY(!folder.openRecord());
        folder.writeRecord(ChecksumInfo{QDateTime(), 1000, QString(32, QLatin1Char('a'))});
        QVERIFY(folder.openSetupFile().usable());

        QCOMPARE(modeOf(platform.programFiles), mode_t(0755));
        QCOMPARE(modeOf(folder.path()), mode_t(0755));
        QCOMPARE(modeOf(folder.setupFilePath()), mode_t(0755));
        QCOMPARE(modeOf(folder.md5FilePath()), mode_t(0644));
        // Files of no given mode are never writable for others.
        QCOMPARE(modeOf(folder.tmpFilePath()) & 0022, mode_t(0));
        QCOMPARE(modeOf(folder.path() + QStringLiteral("VantoriConnectSetup.exe.lock")) & 0022, mode_t(0));
    }
};

QTEST_GUILESS_MAIN(DownloadFolderTest)
#include "tst_downloadfolder.moc"
