#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

// One request as the fixture received it.
struct FixtureRequest {
    QByteArray method;
    QByteArray target;
    QByteArray head;                               // request line and header lines, as sent
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent

    QByteArray header(const QByteArray &name) const; // empty when absent
};

// What the fixture answers; each test sets the parts it is about.
struct FixtureResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 patternLength = -1;   // >= 0: the body is that many bytes of pattern()
    bool honourRange = false;    // answer "Range: bytes=N-" with 206 and Content-Range
    bool chunked = false;        // chunked transfer coding instead of Content-Length
    qint64 announcedLength = -1; // >= 0: the Content-Length sent, whatever the body is
    int dripBytes = 0;           // > 0: the body goes out in pieces of this size
    qint64 cutAfter = -1;        // >= 0: close the connection after this many body bytes
    qint64 stallAfter = -1;      // >= 0: send this many body bytes, then nothing more
    bool closeBeforeHeader = false;
    bool oneWrite = false;       // the header and the whole body leave in one write
    QByteArray basicAuth;        // "user:password" the request must carry, else 401
};
Q_DECLARE_METATYPE(FixtureResponse)

// An HTTP/1.1 server on 127.0.0.1 that runs in the test's own event loop.
class HttpFixture : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpFixture)

public:
    using Handler = std::function<FixtureResponse(const FixtureRequest &)>;

    explicit HttpFixture(QObject *parent = nullptr);
    // Speaks TLS with the configuration's certificate and key.
    explicit HttpFixture(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~HttpFixture() override;

    quint16 port() const { return m_server->serverPort(); }
    void respond(const FixtureResponse &response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Sends the rest of every stalled body.
    void resume();

    QList<FixtureRequest> requests;

    // Body bytes that depend on their offset, so a misplaced piece shows.
    static QByteArray pattern(qint64 offset, qint64 length);

signals:
    void requestReceived();

private:
    struct Connection;
    void readFrom(QTcpSocket *socket);
    void pump(Connection *connection);

    void acceptConnections();

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QList<Connection *> m_connections;
};
