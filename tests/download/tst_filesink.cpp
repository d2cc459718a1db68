// The body's way into the download folder's file and the digests: written as it
// arrives, a failed write named, and digests that fall behind holding the transfer back.
#include "digest/digestworker.h"
#include "digest/keyeddigest.h"
#include "download/filesink.h"
#include "net/httpclient.h"
#include "net/requestheaders.h"
#include "support/files.h"
#include "support/httpfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr quint64 testSeed = 0x5eed'0f'7e57'c0deULL;

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A body of the fixture's pattern, fetched by the client into a file through a sink,
// with or without digests; `ends` lists the errors the request finished with.
struct BodyTransfer {
    explicit BodyTransfer(FixtureResponse response, const QString &path = QString(), DigestWorker *digests = nullptr)
        : sink(digests)
    {
        server.respond(response);
        target.setFileName(path.isEmpty() ? dir.filePath(QStringLiteral("setup.exe")) : path);
        QObject::connect(&client, &HttpClient::requestFinished, [this](int finishedId, bool error) {
            if (finishedId == id)
                ends << error;
        });
    }

    bool start()
    {
        if (!target.open(QIODevice::WriteOnly))
            return false;
        sink.setFile(&target);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(server.port()));
        id = client.request(url, setupRequestHeader(url), nullptr, &sink);
        return true;
    }

    // Once the request has ended well: the file holds the body, and the digests, when
    // there are any, describe it.
    void verifyBody(qint64 bodyBytes, DigestWorker *digests = nullptr)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 60000);
        QCOMPARE(ends, QList<bool>{false});
        target.close();
        const QByteArray body = HttpFixture::pattern(0, bodyBytes);
        QVERIFY(readWholeFile(target.fileName()) == body);
        if (!digests)
            return;
        const DigestWorker::Digests digested = digests->finish();
        QCOMPARE(digested.md5, md5Of(body));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(digested.keyed, keyedDigestOfDevice(target, testSeed));
    }

    HttpFixture server;
    QTemporaryDir dir;
    QFile target;
    FileSink sink;
    HttpClient client;
    int id = 0;
    QList<bool> ends;
};

FixtureResponse patternBody(qint64 length)
{
    FixtureResponse response;
    response.patternLength = length;
    return response;
}

} // namespace

class TestFileSink : public QObject
{
    Q_OBJECT

private slots:
    void bodyReachesDiskAsItArrives();
    void failedWriteNamesFileAndReason_data();
    void failedWriteNamesFileAndReason();
    void heldBackDigestsStopTheTransferAndStillGetTheDigest_data();
    void heldBackDigestsStopTheTransferAndStillGetTheDigest();
    void abortWhileWaitingForRoomEndsTheRequest();
};

void TestFileSink::bodyReachesDiskAsItArrives()
{
    constexpr qint64 length = 8 * 1024 * 1024;
    constexpr qint64 stall = 3 * 1024 * 1024;
    FixtureResponse response = patternBody(length);
    response.stallAfter = stall;
    BodyTransfer transfer(response);
    QVERIFY(transfer.start());

    // Everything the server sent is on disk while the request still runs.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(transfer.target.fileName()).size(), stall, 20000);
    QVERIFY(transfer.ends.isEmpty());

    transfer.server.resume();
    transfer.verifyBody(length);
}

void TestFileSink::failedWriteNamesFileAndReason_data()
{
    QTest::addColumn<QString>("path");     // empty: a file in a temporary folder
    QTest::addColumn<qint64>("sizeLimit"); // > 0: the process's file size limit
    QTest::addColumn<int>("reason");

    QTest::newRow("disk full") << "/dev/full" << qint64(0) << ENOSPC;
    QTest::newRow("file size limit") << QString() << qint64(1024 * 1024) << EFBIG;
}

void TestFileSink::failedWriteNamesFileAndReason()
{
    QFETCH(QString, path);
    QFETCH(qint64, sizeLimit);
    QFETCH(int, reason);

    BodyTransfer transfer(patternBody(3 * 1024 * 1024), path);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (sizeLimit > 0) {
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(sizeLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    QSignalSpy done(&transfer.client, &HttpClient::done);
    QVERIFY(transfer.start());
    const bool finished = done.wait(20000);
    transfer.target.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    QVERIFY(finished);
    QCOMPARE(transfer.ends, QList<bool>{true});
    QCOMPARE(transfer.client.error(), HttpClient::UnknownError);
    QCOMPARE(transfer.client.errorString(),
             QStringLiteral("Cannot write to %1: %2")
                 .arg(transfer.target.fileName(), QString::fromLocal8Bit(std::strerror(reason))));
    if (sizeLimit > 0) {
        // What was written before the failure stays.
        QVERIFY(readWholeFile(transfer.target.fileName()) == HttpFixture::pattern(0, sizeLimit));
    }
}

void TestFileSink::heldBackDigestsStopTheTransferAndStillGetTheDigest_data()
{
    QTest::addColumn<qint64>("bodyBytes");
    // A body larger than the queue and all the buffers behind it cannot have arrived
    // while the digests wait; a smaller one may have.
    QTest::addColumn<bool>("heldBeforeTheEnd");
    QTest::newRow("a body that may end while the queue is full") << qint64(700 * 1024) << false;
    QTest::newRow("many times the queue") << qint64(24 * 1024 * 1024 + 5) << true;
}

// The digests are held until their queue is full: from then on the client takes nothing
// more from the network, and once they go on, they come out right all the same.
void TestFileSink::heldBackDigestsStopTheTransferAndStillGetTheDigest()
{
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, heldBeforeTheEnd);
    constexpr qint64 queueBytes = 256 * 1024;
    constexpr qint64 pieceBytes = HttpClient::pieceBytes;

    DigestWorker digests(testSeed, queueBytes);
    BodyTransfer transfer(patternBody(bodyBytes), QString(), &digests);
    digests.setHeld(true);
    qint64 written = 0;
    qint64 mostAhead = 0; // written but not yet hashed
    QObject::connect(&transfer.client, &HttpClient::dataReadProgress, [&](int done, int) {
        written = done;
        mostAhead = qMax(mostAhead, written - digests.hashedBytes());
    });
    QVERIFY(transfer.start());

    // Full: the next piece would not fit. (A small body may all fit, and end.)
    QTRY_VERIFY_WITH_TIMEOUT(digests.waitsForRoom() || !transfer.ends.isEmpty(), 30000);
    if (heldBeforeTheEnd)
        QVERIFY(transfer.ends.isEmpty());
    QVERIFY(written <= queueBytes + pieceBytes);
    digests.setHeld(false);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer.ends.isEmpty(), 60000);

    QVERIFY(mostAhead <= queueBytes + pieceBytes);
    // A piece goes into the queue only where it fits, or into an empty one.
    QVERIFY(digests.highestQueuedBytes() <= qMax(queueBytes, pieceBytes));
    QCOMPARE(written, bodyBytes);
    transfer.verifyBody(bodyBytes, &digests);
}

// Pause while the client waits for room: the request ends at once, and the digests can
// be stopped with the pieces they still hold.
void TestFileSink::abortWhileWaitingForRoomEndsTheRequest()
{
    DigestWorker digests(testSeed, 128 * 1024);
    BodyTransfer transfer(patternBody(8 * 1024 * 1024), QString(), &digests);
    digests.setHeld(true);
    QVERIFY(transfer.start());
    QTRY_VERIFY_WITH_TIMEOUT(digests.waitsForRoom(), 30000);

    transfer.client.abort();
    QCOMPARE(transfer.ends, QList<bool>{true});
    QCOMPARE(transfer.client.error(), HttpClient::Aborted);
    digests.stop();
    QVERIFY(!digests.isRunning());
}

QTEST_MAIN(TestFileSink)
#include "tst_filesink.moc"
