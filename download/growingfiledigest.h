#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The MD5 digest of the setup program read back from disk a little at a time while the
// download is still appending to it, so the check after the transfer need not read
// the whole file again. It only ever hashes what the file on disk holds.
class GrowingFileDigest
{
public:
    explicit GrowingFileDigest(const QString &path);

    // The file was emptied: hash it from its beginning again.
    void restart();
    // Hashes at most `budget` more bytes of what the file holds now.
    void advance(qint64 budget);
    // The digest of the whole file as it is on disk now, as 32 lower-case hex digits;
    // a null string when the file could not be opened or read.
    QString result();

private:
    QString m_path;
    QFile m_file;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    QByteArray m_buffer; // one read buffer for the whole download, not one per step
    qint64 m_hashed = 0;
    bool m_failed = false;
};
