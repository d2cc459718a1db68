// The digests computed beside the transfer: alone, and fed by the HTTP client from a
// real (in-process) server while the worker is held back.
#include "download/digestworker.h"
#include "download/httpclient.h"
#include "download/keyeddigest.h"
#include "support/files.h"
#include "support/httpfixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

constexpr quint64 testSeed = 0x5eed'0f'7e57'c0deULL;

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray keyedOf(const QByteArray &bytes, quint64 seed = testSeed)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return keyedDigestOfDevice(buffer, seed);
}

HttpRequestHeader getHeader(const QString &path)
{
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), path);
    header.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    return header;
}

// A body of the fixture's pattern, fetched by the client into a file while the
// worker is fed from it; `ends` lists the errors the request finished with.
struct BodyTransfer {
    explicit BodyTransfer(qint64 bodyBytes) : bodyBytes(bodyBytes)
    {
        FixtureResponse response;
        response.patternLength = bodyBytes;
        server.respond(response);
        target.setFileName(dir.filePath(QStringLiteral("body")));
        client.setHost(QStringLiteral("127.0.0.1"), server.port());
        QObject::connect(&client, &HttpClient::requestFinished, [this](int finishedId, bool error) {
            if (finishedId == id)
                ends << error;
        });
    }

    void start(DigestWorker &worker)
    {
        id = client.request(getHeader(QStringLiteral("/body")), nullptr, &target, &worker);
    }

    // Once the request has ended well: what the file and the worker's digests hold.
    void verifyBody(DigestWorker &worker)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 60000);
        QCOMPARE(ends, QList<bool>{false});
        const QByteArray body = HttpFixture::pattern(0, bodyBytes);
        const DigestWorker::Digests digests = worker.finish();
        QCOMPARE(digests.md5, md5Of(body));
        QCOMPARE(digests.keyed, keyedOf(body));
        target.close();
        QVERIFY(readWholeFile(target.fileName()) == body);
    }

    const qint64 bodyBytes;
    HttpFixture server;
    QTemporaryDir dir;
    QFile target;
    HttpClient client;
    int id = 0;
    QList<bool> ends;
};

// Answers every request on its one connection with the same body of the fixture's
// pattern, from a thread of its own: it goes on sending while the test's thread is
// held. It ends once the client closes the connection.
class ServerThread
{
public:
    explicit ServerThread(qint64 bodyBytes)
    {
        QSemaphore listening;
        m_thread.reset(QThread::create([this, bodyBytes, &listening] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost);
            m_port = server.serverPort();
            listening.release();
            if (!server.waitForNewConnection(30000))
                return;
            QTcpSocket *socket = server.nextPendingConnection();
            QByteArray received;
            for (;;) {
                while (!received.contains("\r\n\r\n")) {
                    if (!socket->waitForReadyRead(30000))
                        return;
                    received += socket->readAll();
                }
                received.remove(0, received.indexOf("\r\n\r\n") + 4);
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bodyBytes) + "\r\n\r\n");
                for (qint64 offset = 0; offset < bodyBytes; offset += 256 * 1024) {
                    socket->write(HttpFixture::pattern(offset, qMin<qint64>(256 * 1024, bodyBytes - offset)));
                    while (socket->bytesToWrite() > 1024 * 1024)
                        if (!socket->waitForBytesWritten(30000))
                            return;
                }
                while (socket->bytesToWrite() > 0)
                    if (!socket->waitForBytesWritten(30000))
                        return;
            }
        }));
        m_thread->start();
        listening.acquire();
    }
    ~ServerThread() { m_thread->wait(); }

    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<quint16> m_port = 0;
};

} // namespace

class DigestWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void keyedDigestDependsOnBytesAndSeed();
    void keyedDigestIsTheSameWithAndWithoutAvx2_data();
    void keyedDigestIsTheSameWithAndWithoutAvx2();
    void digestsCoverWhatIsOnDiskThenEachPiece_data();
    void digestsCoverWhatIsOnDiskThenEachPiece();
    void digestStartsAfreshAfterFinish();
    void stopWithPiecesQueuedEndsTheThreadAndDropsTheDigest();
    void stopWhileTheFileIsReadEndsBothThreads();
    void heldBackWorkerStopsTheTransferAndStillGetsTheDigest_data();
    void heldBackWorkerStopsTheTransferAndStillGetsTheDigest();
    void abortWhileWaitingForRoomEndsTheRequest();
    void bodyHandedOverBeforeTheLimitIsRecounted();
    void heldClientStillBoundsTheReply();
};

void DigestWorkerTest::keyedDigestDependsOnBytesAndSeed()
{
    const QByteArray bytes = HttpFixture::pattern(0, 100000);
    QByteArray changed = bytes;
    changed[77777] = char(changed[77777] ^ 1);

    KeyedDigest pieces(testSeed);
    pieces.addData(QByteArrayView(bytes).first(5));
    pieces.addData(QByteArrayView(bytes).sliced(5));
    QCOMPARE(pieces.result(), keyedOf(bytes));
    QCOMPARE(pieces.result().size(), 16);
    QVERIFY(keyedOf(changed) != keyedOf(bytes));
    QVERIFY(keyedOf(bytes, testSeed + 1) != keyedOf(bytes));
}

void DigestWorkerTest::keyedDigestIsTheSameWithAndWithoutAvx2_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("firstPiece"); // the rest follows in one piece
    // Short inputs, the 1 KiB stripe block and the 64-byte stripes, and many blocks.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("under a stripe") << 17 << 5;
    QTest::newRow("just over the short input path") << 241 << 1;
    QTest::newRow("a block and a byte") << 1025 << 1024;
    QTest::newRow("blocks, cut inside a stripe") << 65536 + 7 << 63;
    QTest::newRow("a read-back chunk and more") << 300 * 1024 + 3 << 256 * 1024;
}

// The bulk work runs with AVX2 where the processor has it; a run whose pieces go either
// way, as a change of the setting mid-digest would have them, still agrees.
void DigestWorkerTest::keyedDigestIsTheSameWithAndWithoutAvx2()
{
    QFETCH(int, length);
    QFETCH(int, firstPiece);
    const QByteArray bytes = HttpFixture::pattern(3, length);
    const auto digest = [&](bool firstWide, bool restWide) {
        KeyedDigest keyed(testSeed);
        KeyedDigest::setAvx2Allowed(firstWide);
        keyed.addData(QByteArrayView(bytes).first(firstPiece));
        KeyedDigest::setAvx2Allowed(restWide);
        keyed.addData(QByteArrayView(bytes).sliced(firstPiece));
        KeyedDigest::setAvx2Allowed(true);
        return keyed.result();
    };
    const QByteArray portable = digest(false, false);
    QCOMPARE(digest(true, true), portable);
    QCOMPARE(digest(true, false), portable);
    QCOMPARE(digest(false, true), portable);
    if (!KeyedDigest::usesAvx2())
        qInfo("No AVX2 here: only the portable digest was compared with itself");
}

void DigestWorkerTest::digestsCoverWhatIsOnDiskThenEachPiece_data()
{
    QTest::addColumn<qint64>("onDisk");      // bytes of the file that come first
    QTest::addColumn<qint64>("fileLength");  // how long the file really is; -1: no file
    // Sizes of the pieces written after them; a negative one is handed over as its
    // length, to be read back from the file.
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<bool>("complete");
    // Held: everything waits in the queue together. Running: the pieces meet the reader
    // at work on the file's part, and the MD5 behind it.
    QTest::addColumn<bool>("held");

    const auto row = [](const char *name, qint64 onDisk, qint64 fileLength, const QList<int> &pieces,
                        bool complete) {
        for (const bool held : {true, false}) {
            QTest::addRow("%s (%s)", name, held ? "held" : "running")
                << onDisk << fileLength << pieces << complete << held;
        }
    };
    row("pieces only", 0, -1, {1, 65536, 3, 1000000, 7}, true);
    row("continued: the bytes on disk first", 3000001, 3000001, {65536, 65536, 12}, true);
    row("only the file, read in one pass", 2500000, 2500000, {}, true);
    row("the beginning of a longer file", 1000, 5000, {4000}, true);
    row("a file shorter than said", 5000, 4999, {10}, false);
    row("no file", 5000, -1, {10}, false);
    row("continued: what follows is read back, then pieces again", 3000001,
        3000001 + 65536 + 12 + 65536 + 100, {-65536, -12, 65536, -100}, true);
    row("read back past the end of the file", 1000, 1500, {-600}, false);
}

void DigestWorkerTest::digestsCoverWhatIsOnDiskThenEachPiece()
{
    QFETCH(qint64, onDisk);
    QFETCH(qint64, fileLength);
    QFETCH(QList<int>, pieces);
    QFETCH(bool, complete);
    QFETCH(bool, held);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.exe"));
    if (fileLength >= 0)
        QVERIFY(writeWholeFile(path, HttpFixture::pattern(0, fileLength)));

    // Made beforehand, so that the pieces follow the file's part at once, while the
    // reader is still at work on it.
    QByteArray expected = onDisk > 0 ? HttpFixture::pattern(0, onDisk) : QByteArray();
    QList<QByteArray> pieceBytes;
    for (const int size : pieces) {
        pieceBytes << HttpFixture::pattern(expected.size(), qAbs(size));
        expected += pieceBytes.last();
    }

    DigestWorker worker(testSeed);
    worker.setHeld(held);
    if (onDisk > 0)
        worker.addFile(path, onDisk);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i) < 0)
            worker.addWritten(-pieces.at(i));
        else
            worker.add(pieceBytes.at(i));
    }
    if (held)
        QCOMPARE(worker.readsBack(path), onDisk > 0);
    QVERIFY(!worker.readsBack(path + QLatin1Char('2')));
    worker.setHeld(false);
    const DigestWorker::Digests digests = worker.finish();
    QVERIFY(!worker.readsBack(path));
    QVERIFY(!worker.isRunning());
    QCOMPARE(digests.complete(), complete);
    if (complete) {
        QCOMPARE(digests.md5, md5Of(expected));
        QCOMPARE(digests.keyed, keyedOf(expected));
    } else {
        QVERIFY(digests.md5.isNull());
        QVERIFY(digests.keyed.isNull());
    }
}

void DigestWorkerTest::digestStartsAfreshAfterFinish()
{
    DigestWorker worker(testSeed);
    worker.add("first");
    QCOMPARE(worker.finish().md5, md5Of("first"));
    worker.add("second");
    QCOMPARE(worker.finish().md5, md5Of("second"));
    // Nothing handed over: the digests of no bytes.
    QCOMPARE(worker.finish().keyed, keyedOf(QByteArray()));
}

void DigestWorkerTest::stopWithPiecesQueuedEndsTheThreadAndDropsTheDigest()
{
    DigestWorker worker(testSeed);
    worker.setHeld(true);
    for (int i = 0; i < 100; ++i)
        worker.add(HttpFixture::pattern(i * 1000, 1000));
    QVERIFY(worker.isRunning());
    worker.stop();
    QVERIFY(!worker.isRunning());
    worker.setHeld(false);

    worker.add("after");
    const DigestWorker::Digests digests = worker.finish();
    QCOMPARE(digests.md5, md5Of("after"));
    QCOMPARE(digests.keyed, keyedOf("after"));
}

// The reader runs ahead of the MD5 and then waits for it: a stop must end that wait too.
void DigestWorkerTest::stopWhileTheFileIsReadEndsBothThreads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.exe"));
    constexpr qint64 fileBytes = 256 * 1024 * 1024; // sparse: no time to write it
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(fileBytes));
    }
    DigestWorker worker(testSeed);
    worker.addFile(path, fileBytes);
    QTRY_VERIFY(worker.hashedBytes() > 0);
    worker.stop();
    QVERIFY(!worker.isRunning());
    QVERIFY(worker.hashedBytes() < fileBytes);

    // Nothing of the stopped digest is left over: neither bytes nor the reader's count.
    constexpr qint64 again = 3 * 1024 * 1024 + 5;
    worker.addFile(path, again);
    worker.add("after");
    QCOMPARE(worker.finish().md5, md5Of(QByteArray(again, '\0') + "after"));
}

void DigestWorkerTest::heldBackWorkerStopsTheTransferAndStillGetsTheDigest_data()
{
    QTest::addColumn<qint64>("bodyBytes");
    // A body larger than the queue and all the buffers behind it cannot have arrived
    // while the worker waits; a smaller one may have.
    QTest::addColumn<bool>("heldBeforeTheEnd");
    QTest::newRow("a body that may end while the queue is full") << qint64(700 * 1024) << false;
    QTest::newRow("many times the queue") << qint64(24 * 1024 * 1024 + 5) << true;
}

// The worker is held until the queue is full: from then on the client
// takes nothing more from the network, and once the worker goes on, the digests come
// out right all the same.
void DigestWorkerTest::heldBackWorkerStopsTheTransferAndStillGetsTheDigest()
{
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, heldBeforeTheEnd);
    constexpr qint64 queueBytes = 256 * 1024;
    // A piece is what the reply holds, a read buffer at most.
    constexpr qint64 pieceBytes = HttpClient::readBufferBytes;

    BodyTransfer transfer(bodyBytes);
    DigestWorker worker(testSeed, queueBytes);
    worker.setHeld(true);
    qint64 written = 0;
    qint64 mostAhead = 0; // written but not yet hashed
    QObject::connect(&transfer.client, &HttpClient::dataReadProgress, [&](int done, int) {
        written = done;
        mostAhead = qMax(mostAhead, written - worker.hashedBytes());
    });
    transfer.start(worker);

    // Full: the next piece would not fit. (A small body may all fit, and end.)
    QTRY_VERIFY_WITH_TIMEOUT(worker.waitsForRoom() || !transfer.ends.isEmpty(), 30000);
    if (heldBeforeTheEnd)
        QVERIFY(transfer.ends.isEmpty());
    QVERIFY(written <= queueBytes + pieceBytes);
    worker.setHeld(false);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer.ends.isEmpty(), 60000);

    QVERIFY(mostAhead <= queueBytes + pieceBytes);
    // A piece goes into the queue only where it fits, or into an empty one.
    QVERIFY(worker.highestQueuedBytes() <= qMax(queueBytes, pieceBytes));
    QCOMPARE(written, bodyBytes);
    transfer.verifyBody(worker);
}

// Pause while the client waits for room: the request ends at once, and the worker
// can be stopped with the pieces it still holds.
void DigestWorkerTest::abortWhileWaitingForRoomEndsTheRequest()
{
    BodyTransfer transfer(8 * 1024 * 1024);
    DigestWorker worker(testSeed, 128 * 1024);
    worker.setHeld(true);
    transfer.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(worker.waitsForRoom(), 30000);

    transfer.client.abort();
    QCOMPARE(transfer.ends, QList<bool>{true});
    QCOMPARE(transfer.client.error(), HttpClient::Aborted);
    worker.stop();
    QVERIFY(!worker.isRunning());
}

// Qt's network thread may hand the reply body before the read buffer's limit reaches
// it, and never counts that body: the reply would then hold that much more than its
// buffer for the rest of the request. The client reports it as unread again, and
// never more than that, so the body still flows to the end.
void DigestWorkerTest::bodyHandedOverBeforeTheLimitIsRecounted()
{
    constexpr qint64 bodyBytes = 16 * 1024 * 1024;
    constexpr qint64 uncountedBytes = 4 * 1024 * 1024;

    BodyTransfer transfer(bodyBytes);
    HttpClient &client = transfer.client;
    DigestWorker worker(testSeed, 256 * 1024);
    worker.setHeld(true);
    client.setReadLimitOnceHeld(uncountedBytes);
    transfer.start(worker);

    // The limit is set with this much unread, none of it counted.
    QTRY_VERIFY_WITH_TIMEOUT(client.mostHeldBytes() >= uncountedBytes, 30000);
    const qint64 uncounted = client.heldBytes();
    QCOMPARE(client.recountedBytes(), 0);
    worker.setHeld(false);
    transfer.verifyBody(worker);

    QVERIFY2(client.recountedBytes() >= uncounted - HttpClient::readBufferBytes,
             qPrintable(QStringLiteral("%1 of %2").arg(client.recountedBytes()).arg(uncounted)));
}

// The thread that starts a request may lose its core before it can limit the reply:
// Qt's network thread must not fill the reply meanwhile. (The manager's first request
// starts that thread; the second one is the one watched.)
void DigestWorkerTest::heldClientStillBoundsTheReply()
{
    constexpr qint64 bodyBytes = 16 * 1024 * 1024;
    const ServerThread server(bodyBytes);
    HttpClient client;
    client.setHost(QStringLiteral("127.0.0.1"), server.port());
    QList<bool> ends;
    QObject::connect(&client, &HttpClient::done, [&ends](bool error) { ends << error; });
    client.request(getHeader(QStringLiteral("/first")));
    QTRY_COMPARE_WITH_TIMEOUT(ends, QList<bool>{false}, 30000);

    QBuffer target;
    client.setHoldAfterStart(300);
    client.request(getHeader(QStringLiteral("/second")), nullptr, &target);
    QTRY_COMPARE_WITH_TIMEOUT(ends, (QList<bool>{false, false}), 30000);

    // A buffer under the limit, and once the body is all in, what Qt's thread still
    // held: it hands that over without limit.
    QVERIFY2(client.mostHeldBytes() <= 2 * HttpClient::readBufferBytes,
             qPrintable(QString::number(client.mostHeldBytes())));
    QCOMPARE(target.data().size(), bodyBytes);
    QVERIFY(target.data() == HttpFixture::pattern(0, bodyBytes));
}

QTEST_MAIN(DigestWorkerTest)
#include "tst_digestworker.moc"
