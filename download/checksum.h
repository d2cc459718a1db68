#pragma once

#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QSettings;
class RegularFile;

// What a checksum file (or the local record of one) says about the setup program.
struct ChecksumInfo {
    QDateTime lastModified; // invalid when the text is not in Qt::TextDate form
    qint64 size = 0;        // read as a 32-bit int: missing or non-numeric gives 0
    QString md5;            // null when the key is missing, used unchanged otherwise
};

// Reads the three keys of an INI checksum file or record.
ChecksumInfo readChecksum(const QSettings &settings);
ChecksumInfo readChecksumFile(const QString &path);
// The record's INI text with the three keys, as the settings class writes them. The
// record is written through its own file rather than by the settings class, whose
// saving takes a lock it may wait for without end.
QByteArray checksumRecordText(const ChecksumInfo &info);

// The server's file is usable only with a positive size and an "MD5" of exactly 32
// hexadecimal digits: anything else could never match a file.
bool isUsableChecksum(const ChecksumInfo &info);
// Equal text without regard to case (common tools print digests in upper case); a
// null digest (unreadable file) equals nothing, not even an empty one.
bool digestsEqual(const QString &a, const QString &b);
// The record describes the same setup program as the server's checksum file.
bool recordMatches(const ChecksumInfo &record, const ChecksumInfo &server);

// Sizes on disk are compared as 32-bit values; larger files are outside the design.
qint64 sizeAsInt32(qint64 size);
// The progress page counts bytes in 32-bit ints: the same low word, wrapping.
inline int pageBytes(qint64 bytes)
{
    return static_cast<int>(sizeAsInt32(bytes));
}

enum class DownloadStart { AlreadyComplete, Resume, Fresh };

// What to do with the setup program on disk. The digest is asked for only when the
// file has the expected size, since hashing a large file is slow.
DownloadStart decideDownloadStart(const std::optional<ChecksumInfo> &record,
                                  const ChecksumInfo &server, qint64 sizeOnDisk,
                                  const std::function<QString()> &digestOnDisk);

// MD5 as 32 lower-case hex digits; a null string when the file can't be opened or a
// read fails part-way. A link or any other non-regular file counts as one that can't be
// opened.
QString md5OfFile(const QString &path);
// The same over the whole of the file, opened for reading here unless it is open; it
// stays open, so the caller can hold on to the very file it has verified.
QString md5OfFile(RegularFile &file);
// The same over an open device, read to its end in bounded chunks.
QString md5OfDevice(QIODevice &device);
// The keyed digest (see KeyedDigest) of the whole file, opened for reading here unless
// it is open, and left open like md5OfFile's; a null array when it can't be read.
QByteArray keyedDigestOfFile(RegularFile &file, quint64 seed);

// The record is data: owner read/write, everyone else read.
inline QFileDevice::Permissions checksumRecordPermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

// The setup program is run: owner may change it, everyone may read and run it.
inline QFileDevice::Permissions setupProgramPermissions()
{
    return checksumRecordPermissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser
        | QFileDevice::ExeGroup | QFileDevice::ExeOther;
}
