/*
 * Keeps a running MD5 and the offset it has reached, so each advance() continues where the last
 * one stopped and result() reads just the remainder. After a failed open, seek or read, advance()
 * does nothing and result() gives a null string.
 */
#include "download/growingfiledigest.h"

#include "download/checksum.h"

#include <QDebug>

#include <limits>

GrowingFileDigest::GrowingFileDigest(const QString &path) : m_path(path), m_file(path)
{
    // Unbuffered: each read asks the file afresh, so bytes appended since the last
    // read at its end are seen.
    m_failed = !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void GrowingFileDigest::restart()
{
    m_hash.reset();
    m_hashed = 0;
}

void GrowingFileDigest::advance(qint64 budget)
{
    if (m_failed)
        return;
    if (!m_file.seek(m_hashed)) {
        m_failed = true;
        return;
    }
    const qint64 added = addToHash(m_hash, m_file, budget, m_buffer);
    // A negative count means the read failed, so it must not move the offset.
    if (added < 0)
        m_failed = true;
    else
        m_hashed += added;
}

QString GrowingFileDigest::result()
{
    qDebug() << "MD5 file name = " << m_path;
    advance(std::numeric_limits<qint64>::max());
    if (m_failed) {
        qDebug() << "BAD Open: " << int(m_file.error());
        return QString();
    }
    return QString::fromLatin1(m_hash.result().toHex());
}
