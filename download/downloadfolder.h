#pragma once

#include "download/checksum.h"
#include "system/regularfile.h"

#include <QString>

#include <memory>
#include <optional>

class Platform;

// The download folder below Program Files and the files a run keeps in it: the lock,
// the checksum file while it is read, the setup program and the checksum record. It
// opens, empties, releases and removes them; what to do with them is the session's.
// The three file members keep the names the design gives them; the others carry m_.
class DownloadFolder
{
    Q_DISABLE_COPY_MOVE(DownloadFolder)

public:
    // Why the folder or one of its files cannot be used.
    struct Problem {
        enum Kind { Unusable, Busy };
        Kind kind = Unusable; // Busy: another installer holds the folder's lock
        QString path;
        PathCheck check;
        bool isFolder = false;
    };

    // The folder "Vantori" below the platform's Program Files, asked anew on every
    // call; a null Program Files (no such folder known) falls back to the temporary
    // folder.
    explicit DownloadFolder(const Platform &platform);
    ~DownloadFolder();

    // Computed anew on every call; each call creates the folder when it is missing.
    QString path() const;
    QString setupFilePath() const;
    QString md5FilePath() const;
    QString tmpFilePath() const;

    // Makes the folder, takes its lock for the rest of the run and checks that no link
    // or other non-regular file stands in the place of its files.
    std::optional<Problem> prepare();

    // The checksum file, emptied and open for the request that fills it.
    std::optional<Problem> openChecksumFile();
    RegularFile *checksumFile() const { return tmpFile.get(); }
    // Only the file this run wrote, and only while its path still names it.
    void removeChecksumFile();

    // Reads the record an earlier run left, made writable for its owner again; on a
    // first run there is none. A problem when something else stands in its place.
    std::optional<Problem> openRecord();
    // What the record said when it was opened; none when there was no record.
    std::optional<ChecksumInfo> earlierRecord() const { return m_earlierRecord; }
    // Writes the record through its own file and reads back how that went; not usable
    // when it could not be written in full (a full disk, for one).
    PathCheck writeRecord(const ChecksumInfo &info);

    // Opens the setup program to add to it; what it holds stays (the session empties it
    // when a fresh answer has been accepted).
    PathCheck openSetupFile();
    // Null when no setup-program file is held.
    RegularFile *setupProgram() const { return setupFile.get(); }
    // Closing keeps the content on disk for a later continuation.
    void releaseSetupFile();

    // The setup program as it was verified, held open until the hand-off: what is
    // started must still be this file (and on Windows nobody may write it meanwhile).
    void holdVerified(std::unique_ptr<RegularFile> file);
    RegularFile *verifiedSetup() const { return m_verifiedSetup.get(); }
    // The verified program and the record go from disk (each only while its path still
    // names it), so that the next run fetches the program anew.
    void removeVerifiedAndRecord();

private:
    const Platform &m_platform;
    std::unique_ptr<RegularFile> m_lock;
    std::unique_ptr<RegularFile> tmpFile;
    std::unique_ptr<RegularFile> setupFile;
    std::unique_ptr<RegularFile> m_verifiedSetup;
    std::optional<ChecksumInfo> m_earlierRecord;
};
