/*
 * Exercises InstanceGuard, which lets one holder per id claim a local socket in a directory, and
 * the message exchange over that socket. Two kinds of peer drive it: RawClient writes hand-made
 * frames from the holder's own thread, so the event loop has to turn before a message is received,
 * while HolderThread puts the holder on another thread so that a blocking sendMessage can be
 * answered. A frame is a four-byte big-endian length followed by that many UTF-8 bytes, and the
 * holder replies with a fixed acknowledgement. The tests share only m_dir, which is replaced
 * before each run.
 */
#include "app/instanceguard.h"
#include "app/singleapplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QtEndian>

#include <memory>

namespace {
const QString testId = QStringLiteral("Guard Test");

// The length is given apart from the payload so that a test can announce more bytes than it sends.
// "Wake up!" with its true length becomes 00 00 00 08 and eight bytes, 12 in all.
QByteArray frame(quint32 length, const QByteArray &payload)
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(length, header.data());
    return header + payload;
}

// The length counts UTF-8 bytes, not characters: "Größe ✓" has 7 characters but is announced as
// 11.
QByteArray frame(const QString &message)
{
    const QByteArray payload = message.toUtf8();
    return frame(quint32(payload.size()), payload);
}

// A client that talks to the holder without blocking the holder's event loop.
struct RawClient {
    QLocalSocket socket;
    explicit RawClient(const QString &path) { socket.connectToServer(path); }
    bool connected() const { return socket.state() == QLocalSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Pushes the bytes out now; otherwise they could wait in Qt's write buffer until the event
        // loop runs.
        socket.flush();
    }
};

// A holder that lives on a thread of its own, so a blocking sendMessage in this
// thread can be answered.
struct HolderThread {
    QThread thread;
    QObject anchor; // lives on the thread, so calls through it run there
    InstanceGuard *guard = nullptr;

    explicit HolderThread(const QString &directory)
    {
        anchor.moveToThread(&thread);
        thread.start();
        // Blocking, so guard is set before the constructor returns and the captured references
        // outlive the call. The guard is made on the thread because a QObject belongs to the
        // thread that creates it.
        QMetaObject::invokeMethod(
            &anchor, [&] { guard = new InstanceGuard(testId, directory); },
            Qt::BlockingQueuedConnection);
    }
    ~HolderThread()
    {
        // The guard has to be deleted on its own thread, and before quit(): once the event loop
        // has ended, nothing would run this call and it would block for good.
        QMetaObject::invokeMethod(&anchor, [&] { delete guard; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};
} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Assigning the new directory
    // removes the old one, so no socket file carries over from one row to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void onlyOneHolderPerIdUntilItEnds()
    {
        auto first = std::make_unique<InstanceGuard>(testId, m_dir->path());
        InstanceGuard second(testId, m_dir->path());
        InstanceGuard otherId(QStringLiteral("Guard Test 2"), m_dir->path());
        QVERIFY(first->isPrimary());
        QVERIFY(!second.isPrimary());
        QVERIFY(otherId.isPrimary());

        first.reset();
        // A guard that lost at construction can try again later on the same object, once the first
        // holder has gone.
        QVERIFY(second.claim());
        // The new holder is reachable: its socket was not removed with the old one.
        RawClient client(InstanceGuard::socketPath(m_dir->path(), testId));
        QVERIFY(client.connected());
    }

    void idsThatLookAlikeKeepApart_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("space and underscore") << "Mini Installer" << "Mini_Installer";
        QTest::newRow("slash and dot") << "a/b" << "a.b";
        // 61 characters that differ only in the last one: shortening an id to fit a socket path
        // would make these two the same.
        QTest::newRow("common long prefix") << QString(60, u'x') + u'1' << QString(60, u'x') + u'2';
    }

    void idsThatLookAlikeKeepApart()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        InstanceGuard a(first, m_dir->path());
        InstanceGuard b(second, m_dir->path());
        QVERIFY(a.isPrimary());
        QVERIFY(b.isPrimary());
        const QFileInfo socketA(InstanceGuard::socketPath(m_dir->path(), first));
        const QFileInfo socketB(InstanceGuard::socketPath(m_dir->path(), second));
        QVERIFY(socketA != socketB);
        // The socket must lie directly in the directory. If the slash of "a/b" went into the file
        // name unchanged, dir() would name a subfolder here.
        QCOMPARE(socketA.dir(), QDir(m_dir->path()));
        QCOMPARE(socketB.dir(), QDir(m_dir->path()));
    }

    void socketIsReachableOnlyByItsUser()
    {
        InstanceGuard guard(testId, m_dir->path());
        const QFileInfo socket(InstanceGuard::socketPath(m_dir->path(), testId));
        QVERIFY(socket.exists());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

    void replacesSocketLeftByDeadHolder()
    {
        // An ordinary file at the socket's path plays the part of the leftover. It blocks the name
        // without anyone listening, so the guard has to clear it before it can listen there.
        QFile leftover(InstanceGuard::socketPath(m_dir->path(), testId));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        InstanceGuard guard(testId, m_dir->path());
        QSignalSpy received(&guard, &InstanceGuard::messageReceived);
        RawClient client(leftover.fileName());
        QVERIFY(client.connected());
        client.send(frame(QStringLiteral("Wake up!")));
        QVERIFY(received.wait());
        QCOMPARE(received.first().first().toString(), QStringLiteral("Wake up!"));
    }

    void acknowledgesWholeMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("chunk"); // bytes written at a time
        QTest::newRow("wake up") << "Wake up!" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("non-latin") << QStringLiteral("Größe ✓ 日本") << 0;
        // Each x is one byte in UTF-8, so the character count equals the byte count and lands
        // exactly on the limit.
        QTest::newRow("largest allowed") << QString(int(InstanceGuard::maxMessageBytes), u'x') << 0;
        QTest::newRow("byte by byte") << "Wake up!" << 1;
    }

    void acknowledgesWholeMessages()
    {
        QFETCH(QString, message);
        QFETCH(int, chunk);
        InstanceGuard guard(testId, m_dir->path());
        QSignalSpy received(&guard, &InstanceGuard::messageReceived);
        RawClient client(InstanceGuard::socketPath(m_dir->path(), testId));
        QVERIFY(client.connected());

        const QByteArray bytes = frame(message);
        if (chunk == 0) {
            client.send(bytes);
        } else {
            for (qsizetype i = 0; i < bytes.size(); i += chunk) {
                // Checked before each chunk: the signal may come only after the last byte. With
                // chunk 1, "Wake up!" takes 12 sends, and after 11 of them nothing may have been
                // received.
                QVERIFY(received.isEmpty());
                client.send(bytes.mid(i, chunk));
                QCoreApplication::processEvents();
            }
        }
        // Client and holder share this thread, so the acknowledgement arrives only while the macro
        // spins the event loop.
        QTRY_COMPARE(client.socket.bytesAvailable(), qint64(InstanceGuard::acknowledgement.size()));
        QCOMPARE(client.socket.readAll(), InstanceGuard::acknowledgement);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), message);
        // The client closes, never the holder: a Windows pipe closed from the holder's end
        // drops an acknowledgement that a slow client has not read yet.
        QCoreApplication::processEvents();
        QCOMPARE(client.socket.state(), QLocalSocket::ConnectedState);
    }

    void refusesOversizedLengthAndServesNextClient_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::newRow("one above the limit") << InstanceGuard::maxMessageBytes + 1;
        QTest::newRow("absurd") << quint32(0xFFFFFFFFu);
    }

    void refusesOversizedLengthAndServesNextClient()
    {
        QFETCH(quint32, length);
        InstanceGuard guard(testId, m_dir->path());
        QSignalSpy received(&guard, &InstanceGuard::messageReceived);
        const QString path = InstanceGuard::socketPath(m_dir->path(), testId);

        RawClient bad(path);
        // Only 16 payload bytes follow the announced length, so the holder has to refuse on the
        // header alone instead of waiting for the rest.
        bad.send(frame(length, QByteArray(16, 'x')));
        QTRY_COMPARE(bad.socket.state(), QLocalSocket::UnconnectedState);
        // A refused client is cut off without an acknowledgement, which is how it can tell refusal
        // from success.
        QCOMPARE(bad.socket.readAll(), QByteArray());

        RawClient good(path);
        good.send(frame(QStringLiteral("Wake up!")));
        QVERIFY(received.wait());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("Wake up!"));
    }

    void stalledClientDoesNotHoldUpOthers()
    {
        InstanceGuard guard(testId, m_dir->path());
        QSignalSpy received(&guard, &InstanceGuard::messageReceived);
        const QString path = InstanceGuard::socketPath(m_dir->path(), testId);

        RawClient stalled(path);
        // Announces 100 bytes and sends 4, which leaves the holder waiting for 96 more on this
        // connection while the next client is served.
        stalled.send(frame(100, "half"));
        RawClient good(path);
        good.send(frame(QStringLiteral("Wake up!")));
        QVERIFY(received.wait());
        QCOMPARE(received.first().first().toString(), QStringLiteral("Wake up!"));
        QTRY_COMPARE(good.socket.bytesAvailable(), qint64(InstanceGuard::acknowledgement.size()));
        QCOMPARE(good.socket.readAll(), InstanceGuard::acknowledgement);
        QCOMPARE(received.size(), 1);
    }

    void sendMessageIsAcceptedByRunningHolder_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("wake up") << "Wake up!";
        QTest::newRow("non-latin") << QStringLiteral("Größe ✓");
    }

    void sendMessageIsAcceptedByRunningHolder()
    {
        QFETCH(QString, message);
        HolderThread holder(m_dir->path());
        QStringList received; // filled on this thread
        QObject context;
        // The context object lives on this thread and the signal comes from the holder's, so Qt
        // queues the call and the list is touched by one thread only. It fills when the event loop
        // runs, hence the QTRY_COMPARE below.
        connect(holder.guard, &InstanceGuard::messageReceived, &context,
                [&received](const QString &m) { received << m; });
        InstanceGuard later(testId, m_dir->path());
        QVERIFY(!later.isPrimary());

        QVERIFY(later.sendMessage(message, 5000));
        QTRY_COMPARE(received, QStringList{message});
        QVERIFY(!later.isPrimary());
    }

    void sendMessageFailsWithoutAnAnswer_data()
    {
        QTest::addColumn<bool>("holderOnThisThread");
        QTest::addColumn<QString>("message");
        // A holder on this thread can't answer while the sender blocks the thread.
        QTest::newRow("holder does not answer") << true << "Wake up!";
        QTest::newRow("message too large") << false << QString(int(InstanceGuard::maxMessageBytes) + 1, u'x');
    }

    void sendMessageFailsWithoutAnAnswer()
    {
        QFETCH(bool, holderOnThisThread);
        QFETCH(QString, message);
        std::unique_ptr<InstanceGuard> stuckHolder;
        // Just one of the two holders is made per row. The oversized message gets a holder that
        // could answer, so its failure cannot be put down to a silent peer.
        std::unique_ptr<HolderThread> runningHolder;
        if (holderOnThisThread)
            stuckHolder = std::make_unique<InstanceGuard>(testId, m_dir->path());
        else
            runningHolder = std::make_unique<HolderThread>(m_dir->path());

        InstanceGuard later(testId, m_dir->path());
        QVERIFY(!later.isPrimary());
        QVERIFY(!later.sendMessage(message, 300));
        QVERIFY(!later.isPrimary());
    }

    void sendMessageWithoutHolderTakesOver()
    {
        InstanceGuard guard(testId, m_dir->path());
        QVERIFY(guard.isPrimary());
        // The guard holds the id itself, so there is no other instance to deliver to: the call
        // reports false and the guard stays primary.
        QVERIFY(!guard.sendMessage(QStringLiteral("Wake up!"), 5000));
        QVERIFY(guard.isPrimary());
    }

    void activationRestoresMinimizedWindow()
    {
        QWidget window;
        window.showMinimized();
        QVERIFY(window.isMinimized());

        bringToFront(&window);
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        // The window system activates windows asynchronously, so this is polled where the checks
        // above are immediate.
        QTRY_VERIFY(window.isActiveWindow());

        // A null window must be accepted; the test passes here if the call returns.
        bringToFront(nullptr);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTEST_MAIN and not the guiless form, because the QWidget above needs a QApplication.
QTEST_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
