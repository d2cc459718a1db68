#pragma once

#include <QFile>
#include <QString>

// The download folder and its files are used only as what they claim to be: a real
// folder holding regular files. Nothing is written, emptied, chmod-ed or removed
// through a link (a symbolic link, or a reparse point on Windows) or a non-regular
// file standing in one of their places.

// Whether a path can be used, and if not, why.
struct PathCheck {
    enum Outcome {
        Usable,
        Link,      // a link stands in its place
        WrongKind, // a folder where a file belongs, a file where a folder belongs, a device...
        Failed,    // the system refused; `reason` says why in its own words
    };
    Outcome outcome = Usable;
    QString reason;

    bool usable() const { return outcome == Usable; }
};

enum class OpenIntent {
    Read,    // an existing file; on Windows nobody else may write it while it is open
    Append,  // created when missing, kept, written at its end
    Replace, // created when missing, emptied once it is known to be a regular file
};

// A file of the download folder. It is opened without following a link at its path and
// kept open only when it is a regular file; from then on it is read, written, chmod-ed,
// locked and compared through the open file, never by looking its path up again.
class RegularFile : public QFile
{
    Q_DISABLE_COPY_MOVE(RegularFile)

public:
    explicit RegularFile(const QString &path, QObject *parent = nullptr);
    ~RegularFile() override;

    // The path it was made for, also while it is open.
    QString fileName() const override { return m_path; }

    PathCheck openRegular(OpenIntent intent);
    // The toolkit's way in goes the same way: ReadOnly reads, Append appends, any other
    // write replaces. So a client that opens the file itself never follows a link either.
    bool open(OpenMode mode) override;
    // Through the open file only: false when it is not open.
    bool setPermissions(Permissions permissions) override;
    bool resize(qint64 size) override;
    // An exclusive lock without waiting; false when another open file holds it. The lock
    // goes when the file is closed or the process ends.
    bool lockExclusively();
    // The path still names this open file, not a replacement or a link put in its place.
    bool isStillAtItsPath() const;
    // Closes the file and removes it from disk, but only while its path still names it.
    void closeAndRemove();

private:
    QString m_path;
};

// A missing path, or a regular file that is no link.
PathCheck checkRegularFile(const QString &path);

// Sets the permissions of the regular file at the path through the file itself.
PathCheck setRegularFilePermissions(const QString &path, QFileDevice::Permissions permissions);

// Makes the folder and its missing parents. Parents may be links; the folder itself
// must be a real folder.
PathCheck makeRealFolder(const QString &path);
