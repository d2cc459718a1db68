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
    bool noLength = false;       // neither: closing the connection ends the body
    bool endless = false;        // with patternLength and chunked or noLength: the pattern goes on for ever
    qint64 announcedLength = -1; // >= 0: the Content-Length sent, whatever the body is
    int dripBytes = 0;           // > 0: the body goes out in pieces of this size
    int dripIntervalMs = 0;      // > 0 with dripBytes: this long between two pieces
    qint64 cutAfter = -1;        // >= 0: close the connection after this many body bytes
    bool resetAtCut = false;     // the cut (or closeBeforeHeader) is a reset, not an orderly close
    qint64 stallAfter = -1;      // >= 0: send this many body bytes, then nothing more
    bool closeBeforeHeader = false;
    bool oneWrite = false;       // the header and the whole body leave in one write
    QByteArray basicAuth;        // "user:password" the request must carry, else 401
    QByteArray proxyAuth;        // "user:password" the request must carry for a proxy, else 407
};
Q_DECLARE_METATYPE(FixtureResponse)

// An HTTP/1.1 server on 127.0.0.1 that runs in the test's own event loop. Asked through
// it as a proxy, it serves the files itself: the request line carries the whole URL.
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

    // The port it was given, also while it does not listen.
    quint16 port() const { return m_port; }
    void respond(const FixtureResponse &response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // The checksum file at every target ending ".md5", the first `length` bytes of the
    // pattern (honouring ranges) at any other.
    void serveProgram(qint64 length);
    // Each request takes the next answer; the last one answers every request after it.
    void script(QList<FixtureResponse> answers);
    // Connections to the port are refused until it listens again (on the same port);
    // connections already made go on.
    void stopListening();
    bool listenAgain();
    // Sends the rest of every stalled body.
    void resume();
    // Connections a client holds open now.
    int connectionCount() const { return int(m_connections.size()); }

    QList<FixtureRequest> requests;
    // Body bytes handed to the sockets, over all connections.
    qint64 sentBodyBytes = 0;
    // The Range line of each request, empty where it had none.
    QByteArrayList ranges() const;

    // Body bytes that depend on their offset, so a misplaced piece shows.
    static QByteArray pattern(qint64 offset, qint64 length);
    // A checksum file that names the first `length` bytes of the pattern.
    static QByteArray checksumFile(qint64 length);

signals:
    void requestReceived();

private:
    struct Connection;
    void readFrom(QTcpSocket *socket);
    void pump(Connection *connection);
    // The connection ends here; the socket may be gone when this returns.
    void cut(QTcpSocket *socket, bool reset);

    void acceptConnections();

    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    Handler m_handler;
    QList<Connection *> m_connections;
};
