#include "download/checksum.h"

#include "digest/keyeddigest.h"
#include "digest/md5.h"
#include "system/regularfile.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

const QString lastModifiedKey = QStringLiteral("Last-Modified");
const QString contentLengthKey = QStringLiteral("Content-Length");
const QString md5Key = QStringLiteral("MD5");

// Keeps memory bounded whatever the size of the setup program.
constexpr qint64 md5ChunkSize = 1000000;

bool isHexDigest(const QString &md5)
{
    if (md5.size() != 32)
        return false;
    for (const QChar c : md5) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

ChecksumInfo readChecksum(const QSettings &settings)
{
    ChecksumInfo info;
    info.lastModified = QDateTime::fromString(settings.value(lastModifiedKey).toString(), Qt::TextDate);
    // Through the text: the variant's own conversion wraps numbers beyond 32 bits
    // (4294967396 would read as 100) instead of rejecting them as 0.
    info.size = settings.value(contentLengthKey).toString().toInt();
    info.md5 = settings.value(md5Key).toString();
    return info;
}

ChecksumInfo readChecksumFile(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    return readChecksum(settings);
}

QByteArray checksumRecordText(const ChecksumInfo &info)
{
    // The keys in the settings class's order; no value holds a character it would quote:
    // a decimal number, hexadecimal digits and a date of words, digits and colons.
    return "[General]\n" + contentLengthKey.toLatin1() + '=' + QByteArray::number(info.size) + '\n'
        + lastModifiedKey.toLatin1() + '=' + info.lastModified.toString(Qt::TextDate).toLatin1() + '\n'
        + md5Key.toLatin1() + '=' + info.md5.toLatin1() + '\n';
}

bool isUsableChecksum(const ChecksumInfo &info)
{
    return info.size > 0 && isHexDigest(info.md5);
}

bool digestsEqual(const QString &a, const QString &b)
{
    // QString treats null and empty as equal; a file that could not be read must not
    // pass for one whose digest is given as empty.
    return !a.isNull() && !b.isNull() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool recordMatches(const ChecksumInfo &record, const ChecksumInfo &server)
{
    return record.size > 0 && record.size == server.size && digestsEqual(record.md5, server.md5);
}

qint64 sizeAsInt32(qint64 size)
{
    return static_cast<qint32>(static_cast<quint32>(size));
}

DownloadStart decideDownloadStart(const std::optional<ChecksumInfo> &record,
                                  const ChecksumInfo &server, qint64 sizeOnDisk,
                                  const std::function<QString()> &digestOnDisk)
{
    if (!record || !recordMatches(*record, server))
        return DownloadStart::Fresh;
    if (sizeOnDisk == server.size)
        return digestsEqual(digestOnDisk(), record->md5) ? DownloadStart::AlreadyComplete
                                                        : DownloadStart::Fresh;
    if (sizeOnDisk > 0 && sizeOnDisk < server.size)
        return DownloadStart::Resume;
    return DownloadStart::Fresh;
}

QString md5OfDevice(QIODevice &device)
{
    Md5 hash;
    QByteArray buffer(md5ChunkSize, Qt::Uninitialized);
    while (!device.atEnd()) {
        const qint64 read = device.read(buffer.data(), buffer.size());
        // A failed read would leave a digest of part of the file: report none instead.
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString md5OfFile(const QString &path)
{
    RegularFile file(path);
    return md5OfFile(file);
}

QString md5OfFile(RegularFile &file)
{
    qDebug() << "MD5 file name = " << file.fileName();
    if (!file.isOpen() && !file.openRegular(OpenIntent::Read).usable()) {
        qDebug() << "BAD Open: " << int(QFileDevice::OpenError);
        return QString();
    }
    if (!file.seek(0))
        return QString();
    return md5OfDevice(file);
}

QByteArray keyedDigestOfFile(RegularFile &file, quint64 seed)
{
    if (!file.isOpen() && !file.openRegular(OpenIntent::Read).usable())
        return QByteArray();
    if (!file.seek(0))
        return QByteArray();
    return keyedDigestOfDevice(file, seed);
}
