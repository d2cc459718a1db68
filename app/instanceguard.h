#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalSocket;

// One holder per user, id and folder. The holder owns a lock file and listens on a
// local socket that only its user may reach; everyone else hands it a message.
//
// Wire format: a client sends a 4-byte big-endian length and that many bytes of
// UTF-8; the holder answers with the acknowledgement, and the client closes the connection.
class InstanceGuard : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstanceGuard)

public:
    // Larger length prefixes are refused without reading on.
    static constexpr quint32 maxMessageBytes = 64 * 1024;
    // How long the holder waits for a client to finish its message.
    static constexpr int clientDeadlineMs = 10000;
    static const QByteArray acknowledgement;

    // Tries to become the holder at once (see claim).
    explicit InstanceGuard(const QString &id, const QString &directory = defaultDirectory(),
                           QObject *parent = nullptr);
    ~InstanceGuard() override;

    // The user's private runtime folder, or the temporary folder when there is none.
    static QString defaultDirectory();
    // Where the holder of id in directory listens (a pipe name on Windows).
    static QString socketPath(const QString &directory, const QString &id);

    // Takes the lock when it is free or its owner has died, replaces any leftover
    // socket and listens. True while this instance holds the lock.
    bool claim();
    bool isPrimary() const;

    // Blocks at most timeout ms (negative: no limit). True only when the holder
    // acknowledged the message; false at once when this instance is the holder.
    bool sendMessage(const QString &message, int timeout);

signals:
    void messageReceived(const QString &message);

private:
    void acceptConnections();
    void readMessage(QLocalSocket *socket);

    QString m_socketPath;
    // Declared before the server so the socket is gone before the lock is released;
    // a new holder's socket must not be removed by this one's close.
    QLockFile m_lock;
    QLocalServer m_server;
};
