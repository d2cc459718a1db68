#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class KeyedDigest;
class Md5;
class QThread;

// The setup program's digests, computed on threads of their own while its bytes
// arrive, so that the end of the transfer does not start a second long pass over the
// file. MD5 cannot be split and is the slowest part of a run: it has a thread to
// itself, and a second one reads the file and adds the keyed digest ahead of it.
// The bytes are taken in the order they are written to the file: first, for a
// continued download, what is already on disk, then each piece just written (shared,
// not copied). The queue is bounded: while it is full the writer
// stops taking bytes from the network and waits for roomAvailable(), so memory stays
// flat however slowly the digests go. Bytes that arrive while a part of the file is
// still to be read (readsBack()) would only wait behind it: the writer hands over
// their length instead (addWritten()), and they are read back from the file too, so
// that the transfer goes on while the earlier bytes are hashed.
class DigestWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DigestWorker)

public:
    struct Digests {
        QString md5;      // 32 lower-case hexadecimal digits
        QByteArray keyed; // the keyed digest of the same bytes
        // False when a part that was asked for could not be read: then neither digest
        // describes the file, and both are null.
        bool complete() const { return !md5.isNull(); }
    };

    // Bytes that may wait in the queue; only a piece larger than that, taken into an
    // empty queue, goes over.
    static constexpr qint64 defaultQueueBytes = 2 * 1024 * 1024;

    explicit DigestWorker(quint64 seed, qint64 queueBytes = defaultQueueBytes, QObject *parent = nullptr);
    // Drops what is queued and ends the threads.
    ~DigestWorker() override;

    quint64 seed() const { return m_seed; }

    // The first `length` bytes of the file at the path, read on the worker's threads;
    // fewer bytes, or a file that can't be opened, make the digests incomplete.
    void addFile(const QString &path, qint64 length);
    // Bytes just written, after everything handed over before.
    void add(const QByteArray &bytes);
    // Whether a part of this file (addFile(), addWritten()) is still to be read:
    // the bytes written to it next are best read back from there as well.
    bool readsBack(const QString &file) const;
    // `length` bytes just written to the file of the last addFile() (and flushed),
    // after everything handed over before; read back from the file in their turn,
    // they take no room in the queue.
    void addWritten(qint64 length);
    // False while a piece of this size would take the queue over its bound;
    // roomAvailable() follows once it has half emptied.
    bool hasRoom(qint64 pieceBytes);
    // Whether hasRoom() said no and roomAvailable() has not followed yet.
    bool waitsForRoom() const;
    // Waits until everything handed over is hashed and returns the digests; the
    // threads have ended when it returns, and the next piece starts a new digest.
    Digests finish();
    // Drops what is queued, waits for the piece being hashed and ends the threads; the
    // next piece starts a new digest.
    void stop();
    // Whether its threads run: from the first piece of a digest to finish() or stop().
    bool isRunning() const;

    // Bytes handed over for the digest under way (the file's part included), hashed or not.
    qint64 handedBytes() const { return m_handed; }
    // Bytes taken into the MD5 so far, and the most that has ever waited in the queue.
    qint64 hashedBytes() const { return m_hashed.load(); }
    qint64 highestQueuedBytes() const;
    // How long the MD5's thread has waited for bytes while a digest was under way.
    qint64 starvedMs() const;

    // For tests: a held worker takes no piece until it is let go (or stopped), so that
    // a test can make it as slow as it needs without waiting for time to pass.
    void setHeld(bool held);

signals:
    // The queue has room again after hasRoom() said it had none. Emitted from the
    // worker's thread: receivers in other threads get it queued.
    void roomAvailable();

private:
    struct Piece {
        QByteArray bytes;
        QString path; // set: `length` bytes of this file from `offset`
        qint64 offset = 0;
        qint64 length = 0;
    };

    // Bytes on their way to the MD5, in the file's order.
    struct Block {
        QByteArray bytes;
        bool queued = false; // a piece of the queue: it counts against the bound until hashed
    };

    void startThreads();
    void joinThreads();
    // The first thread: takes the pieces in turn, reads the file's parts, adds the keyed
    // digest and passes the bytes on.
    void runReader();
    // The second thread: the MD5 of what the first passes on.
    void runMd5();
    // Reads and passes on one piece; false when its bytes could not all be read.
    bool readPiece(const Piece &piece);
    // Waits for room while the MD5 is that far behind; false once stopped.
    bool passOn(Block block);
    // Bytes of a piece leave the queue (under m_mutex): whether a writer is to be told.
    bool releaseQueued(qint64 bytes);
    void resetDigests();

    const quint64 m_seed;
    const qint64 m_queueBytes;
    std::unique_ptr<QThread> m_reader;
    std::unique_ptr<QThread> m_hasher;
    std::unique_ptr<Md5> m_md5;
    std::unique_ptr<KeyedDigest> m_keyed;
    qint64 m_handed = 0; // the caller's thread only
    std::atomic<qint64> m_hashed{0};
    std::atomic<bool> m_stopping{false};

    // Guarded by m_mutex.
    mutable QMutex m_mutex;
    QWaitCondition m_wake;       // for the reader: a piece, closing, a stop
    QWaitCondition m_md5Wake;    // for the MD5: a block, the reader's end, a stop
    QWaitCondition m_md5Room;    // for the reader: the MD5 has caught up
    std::deque<Piece> m_queue;   // pieces not yet read and passed on
    std::deque<Block> m_blocks;  // passed on, not yet hashed
    qint64 m_blockBytesRead = 0; // of those, bytes read from the file
    std::vector<QByteArray> m_spareBuffers; // read buffers the MD5 is done with
    bool m_readerDone = false;   // the reader has passed on all there is to hash
    QString m_file;      // the file of the last addFile()
    int m_fileParts = 0; // parts of it in the queue, the one being read included
    qint64 m_queued = 0;
    qint64 m_highestQueued = 0;
    qint64 m_starvedNs = 0;
    bool m_roomWanted = false;
    bool m_held = false;
    bool m_closing = false;
    bool m_failed = false;
};
