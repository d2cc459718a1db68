/*
 * Derives the paths of the setup program, its checksum record and the temporary checksum file from
 * one install folder, and readies that folder for a download. The order is fixed: make the folder,
 * take the lock, then check the three files. The first failure ends the run and stops the
 * sequence.
 */
#include "ui/orbmini.h"

#include "download/downloadtexts.h"
#include "download/installpaths.h"
#include "system/platform.h"

QString OrbMini::installFolder() const
{
    return installFolderFor(m_services.platform->programFilesDir());
}

QString OrbMini::setupFilePath() const
{
    // Plain string joining: no separator is added here, so one of the two parts has to bring it.
    return installFolder() + setupFileName();
}

QString OrbMini::md5FilePath() const
{
    return installFolder() + recordFileName();
}

QString OrbMini::tmpFilePath() const
{
    return installFolder() + tmpFileName();
}

bool OrbMini::prepareDownloadFolder()
{
    const QString folder = installFolder();
    const PathCheck made = makeRealFolder(folder);
    if (!made.usable()) {
        refuseDownloadFolder(folder, made, true);
        return false;
    }

    // One writer at a time: two installers (of two users, whom the single-instance
    // guard keeps apart) would otherwise mix their bytes into one file.
    auto lock = std::make_unique<RegularFile>(folder + lockFileName());
    const PathCheck opened = lock->openRegular(OpenIntent::Append);
    if (!opened.usable()) {
        refuseDownloadFolder(lock->fileName(), opened, false);
        return false;
    }
    if (!lock->lockExclusively()) {
        refuseAndEndRun(downloadInProgressText(), ExitCode::SetupFileNotWritable);
        return false;
    }
    // Kept in the member so the lock outlives this call; on the earlier returns the local pointer
    // destroys the file object.
    m_downloadLock = std::move(lock);

    // Checked only once the lock is held, so another installer that honours it is not writing them
    // meanwhile.
    for (const QString &path : {setupFilePath(), md5FilePath(), tmpFilePath()}) {
        const PathCheck check = checkRegularFile(path);
        if (!check.usable()) {
            refuseDownloadFolder(path, check, false);
            return false;
        }
    }
    return true;
}

void OrbMini::refuseDownloadFolder(const QString &path, const PathCheck &check, bool isFolder)
{
    refuseAndEndRun(downloadFolderErrorText(path, check, isFolder), ExitCode::SetupFileNotWritable);
}
