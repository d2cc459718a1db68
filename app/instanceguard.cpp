#include "app/instanceguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

const QByteArray InstanceGuard::acknowledgement = QByteArrayLiteral("ACK");

namespace {
constexpr int headerBytes = 4;

QString userKey()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// File-name safe, bounded in length (socket paths are short), distinct per id and user.
QString baseName(const QString &id)
{
    QString safe = id.left(32);
    for (QChar &c : safe) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            c = u'_';
    }
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    return safe + u'-' + QString::fromLatin1(hash.toHex().left(8)) + u'-' + userKey();
}

void drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

int remaining(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(deadline.remainingTime());
}
} // namespace

InstanceGuard::InstanceGuard(const QString &id, const QString &directory, QObject *parent)
    : QObject(parent),
      m_socketPath(socketPath(directory, id)),
      m_lock(QDir(directory).filePath(baseName(id) + QStringLiteral(".lock")))
{
    // Only a dead owner makes the lock stale; a slow or stopped one keeps it.
    m_lock.setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
    claim();
}

InstanceGuard::~InstanceGuard()
{
    m_server.close();
    m_lock.unlock();
}

QString InstanceGuard::defaultDirectory()
{
#ifdef Q_OS_UNIX
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#endif
    return QDir::tempPath();
}

QString InstanceGuard::socketPath(const QString &directory, const QString &id)
{
#ifdef Q_OS_WIN
    Q_UNUSED(directory);
    return baseName(id);
#else
    return QDir(directory).filePath(baseName(id) + QStringLiteral(".socket"));
#endif
}

bool InstanceGuard::claim()
{
    if (m_lock.isLocked())
        return true;
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() != QLockFile::LockFailedError)
            qWarning().noquote() << "Single instance: cannot create" << m_lock.fileName();
        return false;
    }
    // Holding the lock makes any socket at the path a leftover of a dead holder.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath))
        qWarning().noquote() << "Single instance: cannot listen:" << m_server.errorString();
    return true;
}

bool InstanceGuard::isPrimary() const
{
    return m_lock.isLocked();
}

bool InstanceGuard::sendMessage(const QString &message, int timeout)
{
    if (claim())
        return false;
    const QByteArray payload = message.toUtf8();
    if (quint32(payload.size()) > maxMessageBytes)
        return false;

    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining(deadline)))
        return false;

    QByteArray frame(headerBytes, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    socket.write(frame + payload);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < acknowledgement.size()) {
        if (!socket.waitForReadyRead(remaining(deadline)))
            return false;
    }
    return socket.read(acknowledgement.size()) == acknowledgement;
}

void InstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message must not keep its connection.
        QTimer::singleShot(clientDeadlineMs, socket, [socket] { drop(socket); });
        readMessage(socket);
    }
}

void InstanceGuard::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < headerBytes)
        return;
    const QByteArray header = socket->peek(headerBytes);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > maxMessageBytes) {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < headerBytes + qint64(length))
        return;
    socket->skip(headerBytes);
    const QString message = QString::fromUtf8(socket->read(length));

    // One message per connection: what follows it is ignored.
    disconnect(socket, nullptr, this, nullptr);
    socket->write(acknowledgement);
    // The client closes the connection once it has read the acknowledgement; until then,
    // or the client's deadline, it stays open. On Windows, a pipe closed from this end
    // drops what the client has not read yet, and a client slowed down by a busy machine
    // then never hears that its message arrived.
    emit messageReceived(message);
}
