#include "download/downloadfolder.h"

#include "download/checksum.h"
#include "system/platform.h"

#include <QDir>
#include <QFile>

namespace {

QString setupFileName() { return QStringLiteral("VantoriConnectSetup.exe"); }
QString recordFileName() { return QStringLiteral("VantoriConnectSetup.exe.md5"); }
QString tmpFileName() { return QStringLiteral("VantoriConnectSetup.exe.tmp"); }
// Held locked for a whole run, so that two installers never write the same files.
QString lockFileName() { return QStringLiteral("VantoriConnectSetup.exe.lock"); }

} // namespace

DownloadFolder::DownloadFolder(const Platform &platform) : m_platform(platform) {}

DownloadFolder::~DownloadFolder() = default;

QString DownloadFolder::path() const
{
    // An existing value is used as it stands, even when empty.
    const QString programFiles = m_platform.programFilesDir();
    const QString base = programFiles.isNull() ? QDir::tempPath() + QLatin1Char('/') : programFiles;
    const QString folder = base + QLatin1String("/Vantori/");
    // With the folder's own mode, whatever the umask. A folder that can't be made
    // shows up when its files are opened.
    makeRealFolder(folder);
    return folder;
}

QString DownloadFolder::setupFilePath() const
{
    return path() + setupFileName();
}

QString DownloadFolder::md5FilePath() const
{
    return path() + recordFileName();
}

QString DownloadFolder::tmpFilePath() const
{
    return path() + tmpFileName();
}

std::optional<DownloadFolder::Problem> DownloadFolder::prepare()
{
    const QString folder = path();
    const PathCheck made = makeRealFolder(folder);
    if (!made.usable())
        return Problem{Problem::Unusable, folder, made, true};

    // One writer at a time: two installers (of two users, whom the single-instance
    // guard keeps apart) would otherwise mix their bytes into one file.
    auto lock = std::make_unique<RegularFile>(folder + lockFileName());
    const PathCheck opened = lock->openRegular(OpenIntent::Append);
    if (!opened.usable())
        return Problem{Problem::Unusable, lock->fileName(), opened, false};
    if (!lock->lockExclusively())
        return Problem{Problem::Busy, lock->fileName(), opened, false};
    m_lock = std::move(lock);

    for (const QString &file : {setupFilePath(), md5FilePath(), tmpFilePath()}) {
        const PathCheck check = checkRegularFile(file);
        if (!check.usable())
            return Problem{Problem::Unusable, file, check, false};
    }
    return std::nullopt;
}

std::optional<DownloadFolder::Problem> DownloadFolder::openChecksumFile()
{
    // Emptied here, as a regular file: the client would open it by its path.
    auto file = std::make_unique<RegularFile>(tmpFilePath());
    const PathCheck opened = file->openRegular(OpenIntent::Replace);
    if (!opened.usable())
        return Problem{Problem::Unusable, file->fileName(), opened, false};
    tmpFile = std::move(file);
    return std::nullopt;
}

void DownloadFolder::removeChecksumFile()
{
    if (tmpFile) {
        tmpFile->closeAndRemove();
        tmpFile.reset();
    }
}

std::optional<DownloadFolder::Problem> DownloadFolder::openRecord()
{
    const QString recordPath = md5FilePath();
    const PathCheck check = checkRegularFile(recordPath);
    if (!check.usable())
        return Problem{Problem::Unusable, recordPath, check, false};
    m_earlierRecord.reset();
    if (!QFile::exists(recordPath))
        return std::nullopt;
    // A read-only record must still be rewritable by its owner.
    setRegularFilePermissions(recordPath, checksumRecordPermissions());
    m_earlierRecord = readChecksumFile(recordPath);
    return std::nullopt;
}

PathCheck DownloadFolder::writeRecord(const ChecksumInfo &info)
{
    RegularFile record(md5FilePath());
    const PathCheck opened = record.openRegular(OpenIntent::Replace);
    if (!opened.usable())
        return opened;
    const QByteArray text = checksumRecordText(info);
    if (record.write(text) != text.size() || !record.flush())
        return {PathCheck::Failed, record.errorString()};
    record.setPermissions(checksumRecordPermissions());
    return {};
}

PathCheck DownloadFolder::openSetupFile()
{
    if (!setupFile)
        setupFile = std::make_unique<RegularFile>(setupFilePath());
    const PathCheck opened = setupFile->openRegular(OpenIntent::Append);
    if (opened.usable())
        setupFile->setPermissions(setupProgramPermissions());
    return opened;
}

void DownloadFolder::releaseSetupFile()
{
    setupFile.reset();
}

void DownloadFolder::holdVerified(std::unique_ptr<RegularFile> file)
{
    m_verifiedSetup = std::move(file);
}

void DownloadFolder::removeVerifiedAndRecord()
{
    if (m_verifiedSetup) {
        m_verifiedSetup->closeAndRemove();
        m_verifiedSetup.reset();
    }
    RegularFile record(md5FilePath());
    if (record.openRegular(OpenIntent::Read).usable())
        record.closeAndRemove();
}
