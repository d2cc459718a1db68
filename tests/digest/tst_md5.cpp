// The MD5 the setup program is judged by: the published test values, and agreement
// with Qt's own for every way of cutting a stream around the 64-byte blocks.
#include "digest/md5.h"
#include "support/httpfixture.h"

#include <QCryptographicHash>
#include <QTest>

class Md5Test : public QObject
{
    Q_OBJECT

private slots:
    void publishedValues_data();
    void publishedValues();
    void anyCutOfTheStreamGivesQtsDigest_data();
    void anyCutOfTheStreamGivesQtsDigest();
    void resultLeavesTheDigestGoingOn();
};

void Md5Test::publishedValues_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("md5");
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumeric")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    // 80 bytes fill one 64-byte block and leave 16 for the next, so this row passes through more
    // than one block.
    QTest::newRow("80 digits") << QByteArray("1234567890").repeated(8)
                               << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void Md5Test::publishedValues()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, md5);
    Md5 digest;
    digest.addData(input);
    // result() gives the 16 raw bytes; toHex() turns them into the 32 lower-case digits of the
    // table.
    QCOMPARE(digest.result().toHex(), md5);
}

// MD5 padding adds at least one byte and an 8-byte length. 55 bytes therefore still fit one block
// (55 + 1 + 8 = 64), while 56 need a second; 119 and 120 are the same edge one block later.
void Md5Test::anyCutOfTheStreamGivesQtsDigest_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pieceBytes");
    // Lengths around the block and the padding's own boundaries, fed whole and in
    // pieces that never, sometimes or always end on a block.
    for (int length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000003}) {
        // Pieces longer than the input are skipped: for 55 bytes, only 1, 7 and 55 remain.
        for (int piece : {1, 7, 64, 100, 4096, length}) {
            if (piece <= length)
                QTest::addRow("%d bytes in pieces of %d", length, piece) << length << piece;
        }
    }
}

void Md5Test::anyCutOfTheStreamGivesQtsDigest()
{
    QFETCH(int, length);
    QFETCH(int, pieceBytes);
    const QByteArray bytes = HttpFixture::pattern(0, length);
    Md5 digest;
    // qMin shortens the last piece, as sliced() must not reach past the end: 65 bytes in pieces of
    // 64 go in as 64 and 1.
    for (int at = 0; at < length; at += pieceBytes)
        digest.addData(QByteArrayView(bytes).sliced(at, qMin(pieceBytes, length - at)));
    QCOMPARE(digest.result(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}

// Asking for a result must not pad the running state. After 100 bytes, 36 wait in an unfinished
// block; the next 200 have to join those 36 and not the padding.
void Md5Test::resultLeavesTheDigestGoingOn()
{
    const QByteArray bytes = HttpFixture::pattern(0, 300);
    Md5 digest;
    digest.addData(QByteArrayView(bytes).first(100));
    QCOMPARE(digest.result(), QCryptographicHash::hash(bytes.first(100), QCryptographicHash::Md5));
    digest.addData(QByteArrayView(bytes).sliced(100));
    QCOMPARE(digest.result(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
    // After a reset the digest is that of no bytes at all, with nothing left of the 300 before.
    digest.reset();
    QCOMPARE(digest.result(), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5));
}

QTEST_GUILESS_MAIN(Md5Test)
#include "tst_md5.moc"
