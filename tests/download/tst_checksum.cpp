/*
 * Tests the decisions around a download: the MD5 of a file, reading and judging the checksum file,
 * writing the record kept for the next run, and choosing from record, server values and file on
 * disk whether to start afresh, resume or do nothing. It also covers telling finished requests
 * apart and the text for a failed one. Each check is table driven: a _data function fills the
 * rows, and the function of the same name runs once per row. A null QString stands for a digest
 * that could not be had, and it must never pass as a match.
 */
#include "download/checksum.h"
#include "download/downloadtexts.h"
#include "download/finishedrequest.h"
#include "support/failingdevice.h"
#include "support/files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Lets addColumn and QFETCH carry these types in the test tables; the declarations have to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(DownloadStart)
Q_DECLARE_METATYPE(FinishedRequest)
Q_DECLARE_METATYPE(HttpClient::Error)

namespace {

// Both are well-formed, 32 hexadecimal digits each, so rows that use them differ in value and not
// in validity.
const QString digestA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString digestB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Returns the path, or a null string when the file could not be opened or fully written. Empty
// content is no failure, as 0 bytes written equals its size. The file is closed on return, so
// callers can read it at once.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The i / 251 term keeps the data from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xff = 1. A block read twice or left out therefore changes the digest.
QByteArray patterned(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

} // namespace

class TestChecksum : public QObject
{
    Q_OBJECT

private slots:
    void digestOfFileIsLowerCaseHexOfItsContent_data();
    void digestOfFileIsLowerCaseHexOfItsContent();
    void digestIsNullForFileThatCannotBeOpened_data();
    void digestIsNullForFileThatCannotBeOpened();
    void digestIsNullWhenReadFailsPartWay_data();
    void digestIsNullWhenReadFailsPartWay();

    void checksumFileIsReadAndJudged_data();
    void checksumFileIsReadAndJudged();
    void recordKeepsTheThreeValues_data();
    void recordKeepsTheThreeValues();

    void digestsCompareWithoutRegardToCase_data();
    void digestsCompareWithoutRegardToCase();
    void recordMatchesOnlySameSizeAndDigest_data();
    void recordMatchesOnlySameSizeAndDigest();
    void downloadStartFollowsWhatTheLastRunLeft_data();
    void downloadStartFollowsWhatTheLastRunLeft();

    void finishedRequestsAreToldApartByTheChecksumId_data();
    void finishedRequestsAreToldApartByTheChecksumId();
    void failedRequestGetsItsMessage_data();
    void failedRequestGetsItsMessage();
};

void TestChecksum::digestOfFileIsLowerCaseHexOfItsContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty file") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("sentence") << QByteArray("The quick brown fox jumps over the lazy dog")
                              << QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
    // Larger than one read, and not a whole number of reads.
    const QByteArray large = patterned(2500001);
    // No published value exists for this content, so Qt's own MD5 over the bytes in memory gives
    // the expected digest.
    QTest::newRow("several reads")
        << large << QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Md5).toHex());
}

void TestChecksum::digestOfFileIsLowerCaseHexOfItsContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("setup file.exe"), content);
    QVERIFY(!path.isNull());

    // ignoreMessage also fails the test if the message does not appear, so this pins the exact
    // debug line, both spaces included. It has to be registered before the call that prints it.
    QTest::ignoreMessage(QtDebugMsg, QStringLiteral("MD5 file name =  \"%1\"").arg(path).toUtf8().constData());
    QCOMPARE(md5OfFile(path), digest);
}

void TestChecksum::digestIsNullForFileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("a folder") << "folder";
    // What is verified must be what is started, and a link is never started.
    QTest::newRow("a link to a readable file") << "link";
}

void TestChecksum::digestIsNullForFileThatCannotBeOpened()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("missing.exe"));
    if (kind == QLatin1String("folder"))
        path = dir.path();
    if (kind == QLatin1String("link")) {
        path = dir.filePath(QStringLiteral("link.exe"));
        // The target exists and is readable, so a null digest can only come from refusing the link
        // itself.
        QVERIFY(QFile::link(writeFile(dir, QStringLiteral("target.exe"), "abc"), path));
    }

    QTest::ignoreMessage(QtDebugMsg, QStringLiteral("MD5 file name =  \"%1\"").arg(path).toUtf8().constData());
    // The number printed after the text must not be 0, so the line has to carry a real error code.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^BAD Open:  [1-9][0-9]*$")));
    const QString digest = md5OfFile(path);
    QVERIFY(digest.isNull());
    // A null digest equals nothing, not even another null or an empty string. Otherwise an
    // unreadable file would match a checksum file that names no digest.
    QVERIFY(!digestsEqual(digest, QString()));
    QVERIFY(!digestsEqual(digest, QLatin1String("")));
}

// The failure strikes at the very start, inside the first read, and after at least one read has
// succeeded. In no case may the digest of the bytes read so far come out as if it were the whole.
void TestChecksum::digestIsNullWhenReadFailsPartWay_data()
{
    QTest::addColumn<qint64>("failAt");
    QTest::newRow("first read") << qint64(0);
    QTest::newRow("within the first read") << qint64(400000);
    QTest::newRow("after a full read") << qint64(1500000);
}

void TestChecksum::digestIsNullWhenReadFailsPartWay()
{
    QFETCH(qint64, failAt);
    FailingDevice device(patterned(2500000), failAt);
    QVERIFY(md5OfDevice(device).isNull());
}

// size, md5 and dated are what the reader must return, and usable is the separate verdict on them.
// The reader reports values as found and leaves judging to isUsableChecksum: a size of -5 comes
// back as -5 and is then refused.
void TestChecksum::checksumFileIsReadAndJudged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("dated");
    QTest::addColumn<bool>("usable");

    const QByteArray date = "Last-Modified=Tue Mar 4 10:20:30 2008\n";
    QTest::newRow("complete") << date + "Content-Length=60000000\nMD5=" + digestA.toLatin1() + "\n"
                              << qint64(60000000) << digestA << true << true;
    QTest::newRow("under [General]")
        << "[General]\n" + date + "Content-Length=123\nMD5=" + digestA.toLatin1() + "\n"
        << qint64(123) << digestA << true << true;
    // The reader does not change the case; digestsEqual ignores it when comparing.
    QTest::newRow("upper-case digest kept as it is")
        << date + "Content-Length=123\nMD5=" + digestA.toUpper().toLatin1() + "\n"
        << qint64(123) << digestA.toUpper() << true << true;
    QTest::newRow("mixed-case digest")
        << date + "Content-Length=123\nMD5=0123456789ABCDEF0123456789abcdef\n"
        << qint64(123) << QStringLiteral("0123456789ABCDEF0123456789abcdef") << true << true;
    // The date does not parse and comes back invalid, yet the checksum stays usable: only size and
    // digest decide.
    QTest::newRow("date in another form is accepted")
        << QByteArray("Last-Modified=2008-03-04T10:20:30\nContent-Length=123\nMD5=") + digestA.toLatin1() + "\n"
        << qint64(123) << digestA << false << true;
    // A digest that is not 32 hexadecimal digits can never match a file.
    QTest::newRow("empty digest") << date + "Content-Length=123\nMD5=\n"
                                  << qint64(123) << QString(QLatin1String("")) << true << false;
    QTest::newRow("31 digits") << date + "Content-Length=123\nMD5=" + digestA.left(31).toLatin1() + "\n"
                               << qint64(123) << digestA.left(31) << true << false;
    QTest::newRow("33 digits") << date + "Content-Length=123\nMD5=" + digestA.toLatin1() + "0\n"
                               << qint64(123) << digestA + QLatin1Char('0') << true << false;
    // It has the right length of 32, and only the final g is wrong, so a check of the length alone
    // would let it through.
    QTest::newRow("not hexadecimal") << date + "Content-Length=123\nMD5=0123456789abcdef0123456789abcdeg\n"
                                     << qint64(123) << QStringLiteral("0123456789abcdef0123456789abcdeg") << true
                                     << false;
    QTest::newRow("size 0") << date + "Content-Length=0\nMD5=" + digestA.toLatin1() + "\n"
                            << qint64(0) << digestA << true << false;
    QTest::newRow("negative size") << date + "Content-Length=-5\nMD5=" + digestA.toLatin1() + "\n"
                                   << qint64(-5) << digestA << true << false;
    // Text that is no number reads as size 0, which makes it unusable like the explicit 0 above.
    QTest::newRow("size not a number") << date + "Content-Length=lots\nMD5=" + digestA.toLatin1() + "\n"
                                       << qint64(0) << digestA << true << false;
    // 2147483648 is one more than a signed 32-bit integer holds. It must come back as 0, not as a
    // negative number.
    QTest::newRow("size beyond 32 bits") << date + "Content-Length=2147483648\nMD5=" + digestA.toLatin1() + "\n"
                                         << qint64(0) << digestA << true << false;
    // 4294967396 is 2^32 + 100. Cut to 32 bits it would turn into a plausible size of 100, so it
    // has to be refused as a whole.
    QTest::newRow("size wrapping to a small one") << date + "Content-Length=4294967396\nMD5=" + digestA.toLatin1() + "\n"
                                                  << qint64(0) << digestA << true << false;
    QTest::newRow("no size") << date + "MD5=" + digestA.toLatin1() + "\n"
                             << qint64(0) << digestA << true << false;
    // A missing MD5 line gives a null digest, whereas "MD5=" with nothing after it gives an empty
    // one.
    QTest::newRow("no digest") << date + "Content-Length=123\n" << qint64(123) << QString() << true << false;
    // An error page saved in place of the checksum file holds none of the three keys, so all
    // values keep their defaults and the result is unusable.
    QTest::newRow("server error page")
        << QByteArray("<html><head><title>503 Service Unavailable</title></head>\n"
                      "<body><h1>Service Unavailable</h1></body></html>\n")
        << qint64(0) << QString() << false << false;
}

void TestChecksum::checksumFileIsReadAndJudged()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, md5);
    QFETCH(bool, dated);
    QFETCH(bool, usable);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("checksum.tmp"), content);
    QVERIFY(!path.isNull());

    const ChecksumInfo info = readChecksumFile(path);
    QCOMPARE(info.size, size);
    QCOMPARE(info.md5, md5);
    // QCOMPARE takes a null and an empty QString as equal, so the difference needs a check of its
    // own.
    QCOMPARE(info.md5.isNull(), md5.isNull());
    QCOMPARE(info.lastModified.isValid(), dated);
    QCOMPARE(isUsableChecksum(info), usable);
}

void TestChecksum::recordKeepsTheThreeValues_data()
{
    QTest::addColumn<QDateTime>("lastModified");
    QTest::addColumn<QString>("writtenDate");

    // Whole seconds only: the text form of the date drops milliseconds, and the date read back at
    // the end would not be equal.
    const QDateTime date(QDate(2008, 3, 4), QTime(10, 20, 30));
    QTest::newRow("dated") << date << date.toString(Qt::TextDate);
    // An invalid date is written as empty text and has to come back invalid, without harming size
    // and digest.
    QTest::newRow("date that did not parse") << QDateTime() << QString();
}

void TestChecksum::recordKeepsTheThreeValues()
{
    QFETCH(QDateTime, lastModified);
    QFETCH(QString, writtenDate);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.exe.md5"));
    ChecksumInfo info;
    info.lastModified = lastModified;
    info.size = 60000000;
    info.md5 = digestA;
    QVERIFY(writeWholeFile(path, checksumRecordText(info)));
    {
        // Read through QSettings directly and not through readChecksumFile, so that a mistake made
        // alike in writer and reader would still show.
        const QSettings onDisk(path, QSettings::IniFormat);
        QCOMPARE(onDisk.value(QStringLiteral("Last-Modified")).toString(), writtenDate);
        QCOMPARE(onDisk.value(QStringLiteral("Content-Length")).toLongLong(), qint64(60000000));
        QCOMPARE(onDisk.value(QStringLiteral("MD5")).toString(), digestA);
    }
    // Byte for byte what the settings class writes, so earlier and later versions read it.
    const QString bySettings = dir.filePath(QStringLiteral("by-settings.md5"));
    {
        // The inner scope matters: QSettings writes its pending values when it is destroyed, so
        // the file is complete before it is compared below.
        QSettings record(bySettings, QSettings::IniFormat);
        record.setValue(QStringLiteral("Last-Modified"), lastModified.toString(Qt::TextDate));
        record.setValue(QStringLiteral("Content-Length"), info.size);
        record.setValue(QStringLiteral("MD5"), info.md5);
    }
    QCOMPARE(checksumRecordText(info), readWholeFile(bySettings));
    const ChecksumInfo back = readChecksumFile(path);
    QCOMPARE(back.size, info.size);
    QCOMPARE(back.md5, info.md5);
    QCOMPARE(back.lastModified, lastModified);
}

// Letter case is the one difference that is forgiven. A trailing space is not trimmed, and a null
// digest is unequal to everything in the table, itself included.
void TestChecksum::digestsCompareWithoutRegardToCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << digestA << digestA << true;
    QTest::newRow("other digest") << digestA << digestB << false;
    QTest::newRow("case differs") << digestA << digestA.toUpper() << true;
    QTest::newRow("trailing space") << digestA << digestA + QLatin1Char(' ') << false;
    QTest::newRow("unreadable file against a digest") << QString() << digestA << false;
    QTest::newRow("unreadable file against an empty digest") << QString() << QString(QLatin1String("")) << false;
    QTest::newRow("both null") << QString() << QString() << false;
}

void TestChecksum::digestsCompareWithoutRegardToCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(digestsEqual(a, b), equal);
    // Compared the other way round as well, so that the null rows hold whichever side is null.
    QCOMPARE(digestsEqual(b, a), equal);
}

// The server's values are fixed at 60000000 bytes and digestA. A record matches only if both
// agree, so 59999999 with the right digest fails just as the right size with digestB does.
void TestChecksum::recordMatchesOnlySameSizeAndDigest_data()
{
    QTest::addColumn<qint64>("recordSize");
    QTest::addColumn<QString>("recordMd5");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same size and digest") << qint64(60000000) << digestA << true;
    QTest::newRow("other size") << qint64(59999999) << digestA << false;
    QTest::newRow("other digest") << qint64(60000000) << digestB << false;
    QTest::newRow("digest in upper case") << qint64(60000000) << digestA.toUpper() << true;
    QTest::newRow("no digest") << qint64(60000000) << QString() << false;
    QTest::newRow("size 0") << qint64(0) << digestA << false;
}

void TestChecksum::recordMatchesOnlySameSizeAndDigest()
{
    QFETCH(qint64, recordSize);
    QFETCH(QString, recordMd5);
    QFETCH(bool, matches);
    // One date is invalid and the other is the current time, yet rows still expect a match: the
    // date takes no part in it.
    const ChecksumInfo server{QDateTime(), 60000000, digestA};
    const ChecksumInfo record{QDateTime::currentDateTime(), recordSize, recordMd5};
    QCOMPARE(recordMatches(record, server), matches);
}

// Without a record that matches the server the download starts afresh, whatever is on disk. With
// one, the size on disk decides: 0 or more than the full size starts afresh, less resumes, and
// only the exact size leads to the digest, where a match means complete and anything else starts
// afresh.
void TestChecksum::downloadStartFollowsWhatTheLastRunLeft_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<qint64>("recordSize");
    QTest::addColumn<QString>("recordMd5");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<QString>("diskDigest");
    QTest::addColumn<DownloadStart>("start");
    // Whether the digest of the file was asked for. Reading a file of 60000000 bytes takes time,
    // so it should happen only when the answer can change the decision.
    QTest::addColumn<bool>("digestAsked");

    const qint64 full = 60000000;
    const QString none;
    // The server offers `full` bytes with digestA in every row.
    QTest::newRow("first run: nothing on disk") << false << qint64(0) << none << qint64(0) << none
                                                << DownloadStart::Fresh << false;
    // Even a file with the right size and digest is not accepted without a record, and its digest
    // is not asked for.
    QTest::newRow("first run: stray file without record") << false << qint64(0) << none << full << digestA
                                                          << DownloadStart::Fresh << false;
    QTest::newRow("cancelled during the download") << true << full << digestA << qint64(20000000) << none
                                                   << DownloadStart::Resume << false;
    // 59999999 of 60000000 bytes are there, so a resume has a single byte left to fetch.
    QTest::newRow("size check failed: one byte short") << true << full << digestA << full - 1 << none
                                                       << DownloadStart::Resume << false;
    // Nothing can be appended to a file of 60000001 bytes to make it right, so it is not resumed.
    QTest::newRow("size check failed: too long") << true << full << digestA << full + 1 << none
                                                 << DownloadStart::Fresh << false;
    QTest::newRow("digest check failed") << true << full << digestA << full << digestB
                                         << DownloadStart::Fresh << true;
    // The partial file belongs to the program the record describes. Resuming would join its first
    // 20000000 bytes to the rest of a different one.
    QTest::newRow("newer program: other digest, partial file") << true << full << digestB << qint64(20000000)
                                                               << none << DownloadStart::Fresh << false;
    // The file on disk fits the server's values, but the record says 59999990 bytes, and the
    // record is judged first.
    QTest::newRow("newer program: other size, full file") << true << full - 10 << digestA << full << digestA
                                                          << DownloadStart::Fresh << false;
    QTest::newRow("complete") << true << full << digestA << full << digestA
                              << DownloadStart::AlreadyComplete << true;
    QTest::newRow("complete, recorded in upper case") << true << full << digestA.toUpper() << full << digestA
                                                      << DownloadStart::AlreadyComplete << true;
    // The size is right, so the digest is asked for, but the null answer matches nothing and the
    // file is fetched again.
    QTest::newRow("complete but unreadable") << true << full << digestA << full << none
                                             << DownloadStart::Fresh << true;
    QTest::newRow("record names size 0") << true << qint64(0) << digestA << qint64(20000000) << none
                                         << DownloadStart::Fresh << false;
    QTest::newRow("record without digest") << true << full << none << qint64(20000000) << none
                                           << DownloadStart::Fresh << false;
    // An empty file leaves nothing to continue, so this counts as a fresh start although the
    // record matches.
    QTest::newRow("record matches, setup program empty") << true << full << digestA << qint64(0) << none
                                                         << DownloadStart::Fresh << false;
}

void TestChecksum::downloadStartFollowsWhatTheLastRunLeft()
{
    QFETCH(bool, recorded);
    QFETCH(qint64, recordSize);
    QFETCH(QString, recordMd5);
    QFETCH(qint64, onDisk);
    QFETCH(QString, diskDigest);
    QFETCH(DownloadStart, start);
    QFETCH(bool, digestAsked);

    const ChecksumInfo server{QDateTime(), 60000000, digestA};
    // Stays empty when there was no record, which is a different case from a record whose size is
    // 0.
    std::optional<ChecksumInfo> record;
    if (recorded)
        record = ChecksumInfo{QDateTime(), recordSize, recordMd5};
    bool asked = false;
    // The digest is passed as a function so that it is computed on demand; this one notes that it
    // was called and returns the row's digest instead of reading a file.
    const DownloadStart decided = decideDownloadStart(record, server, onDisk, [&] {
        asked = true;
        return diskDigest;
    });
    QCOMPARE(decided, start);
    QCOMPARE(asked, digestAsked);
}

// Ids grow in the order the requests are sent, and a checksum id of 0 means that request has not
// gone out. An id below the checksum's belongs to start-up, an equal one is the checksum and a
// higher one the setup program. So id 2 is StartUp against 0 or 3, but Checksum against 2.
void TestChecksum::finishedRequestsAreToldApartByTheChecksumId_data()
{
    QTest::addColumn<int>("requestId");
    QTest::addColumn<int>("checksumId");
    QTest::addColumn<FinishedRequest>("request");

    QTest::newRow("host setting, checksum not sent yet") << 1 << 0 << FinishedRequest::StartUp;
    QTest::newRow("user setting, checksum not sent yet") << 2 << 0 << FinishedRequest::StartUp;
    QTest::newRow("checksum after the host") << 2 << 2 << FinishedRequest::Checksum;
    QTest::newRow("first setup request") << 3 << 2 << FinishedRequest::SetupProgram;
    // The ids need not be consecutive: any id above the checksum's counts, here 5 against 2.
    QTest::newRow("after a resume") << 5 << 2 << FinishedRequest::SetupProgram;
    QTest::newRow("with user: host setting") << 1 << 3 << FinishedRequest::StartUp;
    QTest::newRow("with user: user setting") << 2 << 3 << FinishedRequest::StartUp;
    QTest::newRow("with user: checksum") << 3 << 3 << FinishedRequest::Checksum;
    QTest::newRow("with user: first setup request") << 4 << 3 << FinishedRequest::SetupProgram;
}

void TestChecksum::finishedRequestsAreToldApartByTheChecksumId()
{
    QFETCH(int, requestId);
    QFETCH(int, checksumId);
    QFETCH(FinishedRequest, request);
    QCOMPARE(classifyFinishedRequest(requestId, checksumId), request);
}

void TestChecksum::failedRequestGetsItsMessage_data()
{
    QTest::addColumn<HttpClient::Error>("code");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    const QString connection = QStringLiteral(
        "Unable to download the Vantori Zoroduz Application for Pello.\n"
        "Check your Internet connection and try again.");
    // An aborted request yields no message at all, not an empty one.
    QTest::newRow("aborted") << HttpClient::Aborted << false << QString();
    QTest::newRow("host not found") << HttpClient::HostNotFound << true << connection;
    QTest::newRow("connection refused") << HttpClient::ConnectionRefused << true << connection;
    // For this error and the next the client's own text is passed on, while the two connection
    // errors above replace it with the fixed advice.
    QTest::newRow("closed early") << HttpClient::UnexpectedClose << true
                                  << QStringLiteral("Server closed connection unexpectedly");
    QTest::newRow("wrong length") << HttpClient::WrongContentLength << true
                                  << QStringLiteral("Server closed connection unexpectedly");
}

void TestChecksum::failedRequestGetsItsMessage()
{
    QFETCH(HttpClient::Error, code);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    const std::optional<QString> message =
        requestFailureText(code, QStringLiteral("Server closed connection unexpectedly"));
    QCOMPARE(message.has_value(), shown);
    // Reading an empty optional is undefined behaviour, so the text is compared only in rows that
    // expect one.
    if (shown)
        QCOMPARE(*message, text);
}

// The guiless main makes just a core application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestChecksum)
#include "tst_checksum.moc"
