#include "digest/digestworker.h"

#include "digest/keyeddigest.h"
#include "digest/md5.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace {

// The bytes already on disk are read in pieces of this size, so that a stop waits for
// one piece at most.
constexpr qint64 filePieceBytes = 256 * 1024;
// How far the reader may read ahead of the MD5: enough that the MD5 never waits for a
// read, little enough to stay in the cache.
constexpr qint64 readAheadBytes = 4 * filePieceBytes;

} // namespace

DigestWorker::DigestWorker(quint64 seed, qint64 queueBytes, QObject *parent)
    : QObject(parent)
    , m_seed(seed)
    , m_queueBytes(queueBytes)
    , m_md5(std::make_unique<Md5>())
    , m_keyed(std::make_unique<KeyedDigest>(seed))
{
}

DigestWorker::~DigestWorker()
{
    stop();
}

void DigestWorker::addFile(const QString &path, qint64 length)
{
    {
        const QMutexLocker lock(&m_mutex);
        Piece piece;
        piece.path = path;
        piece.offset = 0;
        piece.length = length;
        m_queue.push_back(std::move(piece));
        m_file = path;
        ++m_fileParts;
        m_handed += length;
        m_wake.wakeOne();
    }
    startThreads();
}

bool DigestWorker::readsBack(const QString &file) const
{
    const QMutexLocker lock(&m_mutex);
    return m_fileParts > 0 && file == m_file;
}

void DigestWorker::addWritten(qint64 length)
{
    if (length <= 0)
        return;
    {
        const QMutexLocker lock(&m_mutex);
        // A part that continues the last one grows it, unless the reader has already
        // taken that one (the front of the queue, popped only once read).
        Piece *last = m_queue.size() > 1 ? &m_queue.back() : nullptr;
        if (last && !last->path.isEmpty() && last->path == m_file && last->offset + last->length == m_handed) {
            last->length += length;
        } else {
            Piece piece;
            piece.path = m_file;
            piece.offset = m_handed;
            piece.length = length;
            m_queue.push_back(std::move(piece));
            ++m_fileParts;
        }
        m_handed += length;
        m_wake.wakeOne();
    }
    startThreads();
}

void DigestWorker::add(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const QMutexLocker lock(&m_mutex);
        m_queue.push_back(Piece{bytes, {}, 0, 0});
        m_queued += bytes.size();
        m_handed += bytes.size();
        m_highestQueued = qMax(m_highestQueued, m_queued);
        m_wake.wakeOne();
    }
    startThreads();
}

bool DigestWorker::hasRoom(qint64 pieceBytes)
{
    const QMutexLocker lock(&m_mutex);
    if (m_queued == 0 || m_queued + pieceBytes <= m_queueBytes)
        return true;
    // Asked under the lock the worker takes to pop: the signal cannot be missed.
    m_roomWanted = true;
    return false;
}

bool DigestWorker::waitsForRoom() const
{
    const QMutexLocker lock(&m_mutex);
    return m_roomWanted;
}

DigestWorker::Digests DigestWorker::finish()
{
    if (m_reader) {
        {
            const QMutexLocker lock(&m_mutex);
            m_closing = true;
            m_wake.wakeAll();
        }
        joinThreads();
    }
    // The threads have ended: their digests are ours to read.
    Digests digests;
    if (!m_failed) {
        digests.md5 = QString::fromLatin1(m_md5->result().toHex());
        digests.keyed = m_keyed->result();
    }
    resetDigests();
    return digests;
}

void DigestWorker::stop()
{
    if (m_reader) {
        {
            const QMutexLocker lock(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
            m_md5Wake.wakeAll();
            m_md5Room.wakeAll();
        }
        joinThreads();
    }
    bool roomWanted = false;
    {
        const QMutexLocker lock(&m_mutex);
        m_queue.clear();
        m_blocks.clear();
        m_blockBytesRead = 0;
        m_queued = 0;
        m_fileParts = 0;
        roomWanted = std::exchange(m_roomWanted, false);
    }
    resetDigests();
    // A writer that waits for room must not wait for ever; told from the event loop,
    // not from inside whatever called stop().
    if (roomWanted)
        QMetaObject::invokeMethod(this, &DigestWorker::roomAvailable, Qt::QueuedConnection);
}

void DigestWorker::setHeld(bool held)
{
    const QMutexLocker lock(&m_mutex);
    m_held = held;
    m_wake.wakeAll();
    m_md5Wake.wakeAll();
}

bool DigestWorker::isRunning() const
{
    return (m_reader && m_reader->isRunning()) || (m_hasher && m_hasher->isRunning());
}

qint64 DigestWorker::highestQueuedBytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_highestQueued;
}

qint64 DigestWorker::starvedMs() const
{
    const QMutexLocker lock(&m_mutex);
    return m_starvedNs / 1000000;
}

void DigestWorker::startThreads()
{
    if (m_reader)
        return;
    m_stopping = false;
    m_reader.reset(QThread::create([this] { runReader(); }));
    m_reader->setObjectName(QStringLiteral("digests"));
    m_hasher.reset(QThread::create([this] { runMd5(); }));
    m_hasher->setObjectName(QStringLiteral("md5"));
    m_hasher->start();
    m_reader->start();
}

void DigestWorker::joinThreads()
{
    m_reader->wait();
    m_hasher->wait();
    m_reader.reset();
    m_hasher.reset();
}

void DigestWorker::resetDigests()
{
    m_md5->reset();
    m_keyed->reset();
    m_handed = 0;
    m_hashed = 0;
    const QMutexLocker lock(&m_mutex);
    m_closing = false;
    m_failed = false;
    m_readerDone = false;
    m_spareBuffers.clear();
    m_file.clear();
}

bool DigestWorker::releaseQueued(qint64 bytes)
{
    m_queued -= bytes;
    if (m_roomWanted && m_queued <= m_queueBytes / 2) {
        m_roomWanted = false;
        return true;
    }
    return false;
}

void DigestWorker::runReader()
{
    for (;;) {
        Piece piece;
        bool failed = false;
        {
            QMutexLocker lock(&m_mutex);
            while (((m_queue.empty() && !m_closing) || m_held) && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_stopping)
                return;
            if (m_queue.empty()) {
                // Closed with everything passed on: the MD5 ends once it has caught up.
                m_readerDone = true;
                m_md5Wake.wakeOne();
                return;
            }
            // Popped only once passed on: addWritten() must not grow a part being read.
            piece = m_queue.front();
            failed = m_failed;
        }
        // After a part that could not be read the digests are lost; the queue is still
        // emptied, so that the writer never waits for room in vain.
        const bool read = failed || readPiece(piece);
        bool room = false;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_stopping)
                return;
            if (!read)
                m_failed = true;
            m_queue.pop_front();
            if (!piece.path.isEmpty())
                --m_fileParts;
            else if (failed || !read)
                room = releaseQueued(piece.bytes.size());
        }
        if (room)
            emit roomAvailable();
    }
}

bool DigestWorker::readPiece(const Piece &piece)
{
    if (piece.path.isEmpty()) {
        m_keyed->addData(piece.bytes);
        return passOn(Block{piece.bytes, true});
    }
    QFile file(piece.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(piece.offset))
        return false;
    for (qint64 left = piece.length; left > 0;) {
        QByteArray buffer;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_spareBuffers.empty()) {
                buffer = std::move(m_spareBuffers.back());
                m_spareBuffers.pop_back();
            }
        }
        if (buffer.isEmpty())
            buffer = QByteArray(filePieceBytes, Qt::Uninitialized);
        const qint64 read = file.read(buffer.data(), qMin(left, filePieceBytes));
        if (read <= 0)
            return false;
        m_keyed->addData(QByteArrayView(buffer.constData(), read));
        buffer.truncate(read);
        if (!passOn(Block{std::move(buffer), false}))
            return false;
        left -= read;
    }
    return true;
}

bool DigestWorker::passOn(Block block)
{
    QMutexLocker lock(&m_mutex);
    if (!block.queued) {
        while (m_blockBytesRead >= readAheadBytes && !m_stopping)
            m_md5Room.wait(&m_mutex);
        m_blockBytesRead += block.bytes.size();
    }
    if (m_stopping)
        return false;
    m_blocks.push_back(std::move(block));
    m_md5Wake.wakeOne();
    return true;
}

void DigestWorker::runMd5()
{
    for (;;) {
        Block block;
        {
            QMutexLocker lock(&m_mutex);
            if (m_blocks.empty() && !m_readerDone && !m_held && !m_stopping) {
                // Time without bytes while the transfer goes on: the writer fell behind.
                QElapsedTimer starved;
                starved.start();
                while (m_blocks.empty() && !m_readerDone && !m_held && !m_stopping)
                    m_md5Wake.wait(&m_mutex);
                m_starvedNs += starved.nsecsElapsed();
            }
            while (m_blocks.empty() && !m_readerDone && !m_stopping)
                m_md5Wake.wait(&m_mutex);
            // Stopped, or the reader has ended with everything hashed.
            if (m_stopping || m_blocks.empty())
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        m_md5->addData(block.bytes);
        m_hashed += block.bytes.size();
        bool room = false;
        {
            const QMutexLocker lock(&m_mutex);
            if (block.queued) {
                room = releaseQueued(block.bytes.size());
            } else {
                m_blockBytesRead -= block.bytes.size();
                m_md5Room.wakeOne();
                // Kept for the next read, so that reading allocates nothing.
                if (block.bytes.size() == filePieceBytes && m_spareBuffers.size() < 2)
                    m_spareBuffers.push_back(std::move(block.bytes));
            }
        }
        if (room)
            emit roomAvailable();
    }
}
