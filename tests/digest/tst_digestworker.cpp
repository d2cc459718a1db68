// The digests computed beside the transfer, fed as the download folder's file and the
// client's pieces would feed them.
#include "digest/digestworker.h"
#include "digest/keyeddigest.h"
#include "support/files.h"
#include "support/httpfixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_MAIN(DigestWorkerTest)
#include "tst_digestworker.moc"
