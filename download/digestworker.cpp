#include "download/digestworker.h"

#include "download/keyeddigest.h"
#include "download/md5.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace {

// The bytes already on disk are read in pieces of this size, so that a stop waits for
// one piece at most.
constexpr qint64 filePieceBytes = 256 * 1024;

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
    startThread();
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
        // A part that continues the last one grows it, unless the worker has already
        // taken that one (the front of the queue, popped only once hashed).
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
    startThread();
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
    startThread();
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

DigestWorker::Digests DigestWorker::finish()
{
    if (m_thread) {
        {
            const QMutexLocker lock(&m_mutex);
            m_closing = true;
            m_wake.wakeOne();
        }
        m_thread->wait();
        m_thread.reset();
    }
    // The thread has ended: its digests are ours to read.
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
    if (m_thread) {
        {
            const QMutexLocker lock(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
        }
        m_thread->wait();
        m_thread.reset();
    }
    bool roomWanted = false;
    {
        const QMutexLocker lock(&m_mutex);
        m_queue.clear();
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
}

bool DigestWorker::isRunning() const
{
    return m_thread && m_thread->isRunning();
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

void DigestWorker::startThread()
{
    if (m_thread)
        return;
    m_stopping = false;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("digests"));
    m_thread->start();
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
    m_file.clear();
}

void DigestWorker::run()
{
    for (;;) {
        Piece piece;
        bool failed = false;
        {
            QMutexLocker lock(&m_mutex);
            if (m_queue.empty() && !m_closing && !m_held && !m_stopping) {
                // Time without bytes while the transfer goes on: the writer fell behind.
                QElapsedTimer starved;
                starved.start();
                while (m_queue.empty() && !m_closing && !m_held && !m_stopping)
                    m_wake.wait(&m_mutex);
                m_starvedNs += starved.nsecsElapsed();
            }
            while (((m_queue.empty() && !m_closing) || m_held) && !m_stopping)
                m_wake.wait(&m_mutex);
            // Stopped, or closed with everything hashed.
            if (m_stopping || m_queue.empty())
                return;
            // Popped only once hashed: the piece counts against the bound until then.
            piece = m_queue.front();
            failed = m_failed;
        }
        // After a part that could not be read the digests are lost; the queue is still
        // emptied, so that the writer never waits for room in vain.
        const bool hashed = failed || hashPiece(piece);
        bool room = false;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_stopping)
                return;
            if (!hashed)
                m_failed = true;
            m_queue.pop_front();
            m_queued -= piece.bytes.size();
            if (!piece.path.isEmpty())
                --m_fileParts;
            if (m_roomWanted && m_queued <= m_queueBytes / 2) {
                m_roomWanted = false;
                room = true;
            }
        }
        if (room)
            emit roomAvailable();
    }
}

bool DigestWorker::hashPiece(const Piece &piece)
{
    if (piece.path.isEmpty()) {
        hash(piece.bytes);
        return true;
    }
    QFile file(piece.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(piece.offset))
        return false;
    QByteArray buffer(filePieceBytes, Qt::Uninitialized);
    for (qint64 left = piece.length; left > 0;) {
        if (m_stopping)
            return false;
        const qint64 read = file.read(buffer.data(), qMin(left, filePieceBytes));
        if (read <= 0)
            return false;
        hash(QByteArrayView(buffer.constData(), read));
        left -= read;
    }
    return true;
}

void DigestWorker::hash(QByteArrayView bytes)
{
    m_md5->addData(bytes);
    m_keyed->addData(bytes);
    m_hashed += bytes.size();
}
