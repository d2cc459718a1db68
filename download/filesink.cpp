#include "download/filesink.h"

#include "digest/digestworker.h"

#include <QFileDevice>

namespace {

// A file may take less than it is given in one write.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

FileSink::FileSink(DigestWorker *digests, QObject *parent) : BodySink(parent), m_digests(digests)
{
    if (m_digests)
        connect(m_digests, &DigestWorker::roomAvailable, this, &BodySink::roomAvailable);
}

bool FileSink::readsBack() const
{
    return m_digests && m_digests->readsBack(m_file->fileName());
}

bool FileSink::hasRoom(qint64 pieceBytes)
{
    return !m_digests || readsBack() || m_digests->hasRoom(pieceBytes);
}

bool FileSink::write(const QByteArray &piece)
{
    const bool readBack = readsBack();
    // Flushed, what arrived survives a direct process exit, and what is to be read back
    // is there to be read.
    if (!writeAll(*m_file, piece) || !m_file->flush()) {
        m_error = tr("Cannot write to %1: %2").arg(m_file->fileName(), m_file->errorString());
        return false;
    }
    if (readBack)
        m_digests->addWritten(piece.size());
    else if (m_digests)
        m_digests->add(piece);
    return true;
}
