/*
 * Answers HTTP requests on localhost, plain or over TLS, with responses a test chooses, including
 * slow and broken ones. readFrom() collects bytes until a request head is complete, records it,
 * asks m_handler for the answer and writes the response head. pump() then writes the body in
 * pieces and is called again from bytesWritten, resume() and the pacing timer. A Connection holds
 * the state of one socket and is deleted on its disconnected signal, which cut() can raise at
 * once, so nothing may touch it after a cut. Requests on one connection are answered in turn.
 */
#include "httpfixture.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <limits>

namespace {
constexpr qint64 pieceBytes = 64 * 1024;
// pump() stops queueing once this much is unsent, so even an endless body takes bounded memory and
// sentBodyBytes stays close to what the client has taken.
constexpr qint64 socketBacklog = 256 * 1024;
}

// The first match wins, whatever its case. A missing header gives a null array, which also fails
// the sign-in comparisons in readFrom().
QByteArray FixtureRequest::header(const QByteArray &name) const
{
    for (const auto &line : headers) {
        if (line.first.compare(name, Qt::CaseInsensitive) == 0)
            return line.second;
    }
    return QByteArray();
}

struct HttpFixture::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray input;
    // True from the choice of a response until its body is done; meanwhile new input is only
    // stored.
    bool sending = false;
    FixtureResponse response;
    qint64 bodyStart = 0; // offset of the body within the whole resource
    qint64 bodyLength = 0;
    // Counts body bytes from bodyStart on, without the header or chunk framing.
    qint64 sent = 0;
    bool stalled = false;
    bool pacing = false; // a dripped piece waits for its interval
};

// Each byte depends only on its offset in the resource, so a range yields the same bytes as that
// part of the whole. The division breaks the 256-byte cycle of the product: offset 0 gives 0, but
// offset 256 gives 7936 + 1, which is 1 after the mask. A piece of 65536 bytes repeated or left
// out therefore changes the bytes that follow.
QByteArray HttpFixture::pattern(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = offset + i;
        bytes[i] = char((at * 31 + at / 251) & 0xff);
    }
    return bytes;
}

// Hashes the pattern from offset 0, so it matches what serveProgram() sends for the same length.
QByteArray HttpFixture::checksumFile(qint64 length)
{
    const QByteArray md5 = QCryptographicHash::hash(pattern(0, length), QCryptographicHash::Md5).toHex();
    return "Content-Length=" + QByteArray::number(length) + "\nMD5=" + md5
        + "\nLast-Modified=Wed Dec 16 00:39:58 2026\n";
}

HttpFixture::HttpFixture(QObject *parent) : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    acceptConnections();
}

HttpFixture::HttpFixture(const QSslConfiguration &tls, QObject *parent) : QObject(parent)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    acceptConnections();
}

void HttpFixture::acceptConnections()
{
    // Emitted by a TLS server only once the handshake has succeeded.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto *connection = new Connection;
            connection->socket = socket;
            m_connections.append(connection);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
            // The signal comes from within the socket's own code, so the socket may only be
            // deleted later; the Connection goes at once.
            connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
                m_connections.removeOne(connection);
                connection->socket->deleteLater();
                delete connection;
            });
        }
    });
    // Port 0 lets the system pick a free one; it is remembered so that listenAgain() can return to
    // the same address.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
}

HttpFixture::~HttpFixture()
{
    for (Connection *connection : std::as_const(m_connections)) {
        // Without this, abort() would raise disconnected, and its handler would change the list
        // being walked and delete the Connection a second time.
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
        delete connection;
    }
}

void HttpFixture::respond(const FixtureResponse &response)
{
    m_handler = [response](const FixtureRequest &) { return response; };
}

void HttpFixture::serveProgram(qint64 length)
{
    m_handler = [length](const FixtureRequest &request) {
        FixtureResponse response;
        // Any target other than the checksum gets the pattern, and a Range header on it is
        // honoured.
        if (request.target.endsWith(".md5")) {
            response.body = checksumFile(length);
        } else {
            response.patternLength = length;
            response.honourRange = true;
        }
        return response;
    };
}

void HttpFixture::script(QList<FixtureResponse> answers)
{
    // The handler owns the remaining answers and uses them up, keeping the last: with A and B,
    // requests get A, B, B and so on. An empty list gives a default response.
    m_handler = [answers = std::move(answers)](const FixtureRequest &) mutable {
        const FixtureResponse next = answers.value(0);
        if (answers.size() > 1)
            answers.removeFirst();
        return next;
    };
}

// Only new connections are refused; those already taken are still served.
void HttpFixture::stopListening()
{
    m_server->close();
}

bool HttpFixture::listenAgain()
{
    return m_server->listen(QHostAddress::LocalHost, m_port);
}

// Requests without a Range header add an empty entry, so positions match those in requests.
QByteArrayList HttpFixture::ranges() const
{
    QByteArrayList lines;
    for (const FixtureRequest &request : requests)
        lines << request.header("Range");
    return lines;
}

void HttpFixture::resume()
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->stalled) {
            connection->stalled = false;
            // Clearing the limit keeps pump() from stalling again at the same byte. A later cut
            // still applies: with a stall at 100 and a cut at 300, resuming sends 200 more bytes.
            connection->response.stallAfter = -1;
            pump(connection);
        }
    }
}

void HttpFixture::readFrom(QTcpSocket *socket)
{
    Connection *connection = nullptr;
    for (Connection *c : std::as_const(m_connections)) {
        if (c->socket == socket)
            connection = c;
    }
    if (!connection)
        return;
    connection->input += socket->readAll();
    // A request that arrives during a response stays in input; pump() calls back here when the
    // body is done.
    if (connection->sending)
        return;
    const qsizetype end = connection->input.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    FixtureRequest request;
    // Keeps the line break of the last header but not the blank line, which is removed from input
    // along with the head.
    request.head = connection->input.left(end + 2);
    connection->input.remove(0, end + 4);
    const QList<QByteArray> lines = request.head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Recorded before the handler runs and the signal goes out, so both can find it in requests.
    requests.append(request);

    FixtureResponse response = m_handler ? m_handler(request) : FixtureResponse();
    emit requestReceived();
    if (response.closeBeforeHeader) {
        cut(socket, response.resetAtCut);
        return;
    }

    // Length of the whole resource, needed for Content-Range even when only a part is sent.
    const qint64 fullLength = response.patternLength >= 0 ? response.patternLength : response.body.size();
    qint64 start = 0;
    if (!response.proxyAuth.isEmpty()
        && request.header("Proxy-Authorization") != "Basic " + response.proxyAuth.toBase64()) {
        // A fresh response also drops the cuts, stalls and pacing meant for the real answer, so
        // the refusal arrives whole.
        response = FixtureResponse();
        response.status = 407;
        response.reason = "Proxy Authentication Required";
        response.headers = {{"Proxy-Authenticate", "Basic realm=\"fixture proxy\""}};
        response.body = "the proxy wants a sign-in";
    } else if (!response.basicAuth.isEmpty()
        && request.header("Authorization") != "Basic " + response.basicAuth.toBase64()) {
        response = FixtureResponse();
        response.status = 401;
        response.reason = "Unauthorized";
        response.headers = {{"WWW-Authenticate", "Basic realm=\"fixture\""}};
        response.body = "denied";
    } else if (response.honourRange && request.header("Range").startsWith("bytes=")) {
        // Reads an open-ended range: "bytes=100-" loses its first six characters and the dash,
        // leaving 100. For a resource of 1000 bytes the header becomes "bytes 100-999/1000" and
        // 900 bytes follow.
        start = request.header("Range").mid(6).chopped(1).toLongLong();
        response.status = 206;
        response.reason = "Partial Content";
        response.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-'
                                                      + QByteArray::number(fullLength - 1) + '/'
                                                      + QByteArray::number(fullLength)});
    }
    connection->response = response;
    connection->bodyStart = start;
    // Worked out again because a refusal may have replaced the response since fullLength was
    // taken.
    connection->bodyLength = (response.patternLength >= 0 ? response.patternLength : response.body.size()) - start;
    connection->sent = 0;
    connection->stalled = false;
    connection->sending = true;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto &line : std::as_const(response.headers))
        head += line.first + ": " + line.second + "\r\n";
    // An announced length may differ from what is really sent, which lets a test promise more than
    // arrives. With no length at all, closing the connection marks the end of the body.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!response.noLength)
        head += "Content-Length: "
            + QByteArray::number(response.announcedLength >= 0 ? response.announcedLength : connection->bodyLength)
            + "\r\n";
    head += "\r\n";
    if (response.oneWrite) {
        // The client sees the body in the same read as the header.
        const QByteArray body = response.patternLength >= 0 ? pattern(start, connection->bodyLength)
                                                            : response.body.mid(start);
        socket->write(head + body);
        // The body is already queued, so pump() must find nothing to do; cuts, stalls, pacing and
        // sentBodyBytes play no part here.
        connection->sent = connection->bodyLength;
        connection->sending = false;
        return;
    }
    socket->write(head);
    pump(connection);
}

void HttpFixture::cut(QTcpSocket *socket, bool reset)
{
    if (!reset) {
        socket->disconnectFromHost();
        return;
    }
    // Lingering for no time turns the close into a reset.
    socket->flush();
    // Must be set while the descriptor is still open; the flush before it hands over queued bytes
    // that abort() would discard.
    const linger noLinger{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
}

void HttpFixture::pump(Connection *connection)
{
    if (!connection->sending || connection->stalled || connection->pacing)
        return;
    QTcpSocket *socket = connection->socket;
    const FixtureResponse &response = connection->response;
    while (socket->bytesToWrite() < socketBacklog) {
        // The nearest of body end, cut and stall bounds the piece. With 1000 bytes and a cut at
        // 300, the first piece has 300 bytes, the next size is 0, and the loop ends at the cut.
        qint64 limit = response.endless ? std::numeric_limits<qint64>::max() : connection->bodyLength;
        if (response.cutAfter >= 0)
            limit = qMin(limit, response.cutAfter);
        if (response.stallAfter >= 0)
            limit = qMin(limit, response.stallAfter);
        const qint64 size = qMin(limit - connection->sent, response.dripBytes > 0 ? response.dripBytes : pieceBytes);
        if (size <= 0)
            break;
        // Offset in the whole resource, so a range starting at 100 begins with byte 100.
        const qint64 at = connection->bodyStart + connection->sent;
        const QByteArray piece = response.patternLength >= 0 ? pattern(at, size) : response.body.mid(at, size);
        if (response.chunked)
            socket->write(QByteArray::number(size, 16) + "\r\n" + piece + "\r\n");
        else
            socket->write(piece);
        connection->sent += size;
        sentBodyBytes += size;
        if (response.dripBytes > 0 && response.dripIntervalMs > 0 && connection->sent < limit) {
            connection->pacing = true;
            // The connection may be gone when the timer fires, so it is looked up again by its
            // guarded socket instead of being captured.
            QTimer::singleShot(response.dripIntervalMs, this, [this, socket = QPointer<QTcpSocket>(socket)] {
                for (Connection *c : std::as_const(m_connections)) {
                    if (socket && c->socket == socket) {
                        c->pacing = false;
                        pump(c);
                    }
                }
            });
            return;
        }
        if (response.dripBytes > 0)
            return; // the next piece follows once this one has left
    }
    // Checked before the stall, so a cut at the same byte wins. Sending is cleared first, since
    // the cut may write or delete the connection.
    if (response.cutAfter >= 0 && connection->sent >= response.cutAfter) {
        connection->sending = false;
        cut(socket, response.resetAtCut);
    } else if (response.stallAfter >= 0 && connection->sent >= response.stallAfter) {
        connection->stalled = true;
    } else if (connection->sent >= connection->bodyLength && socket->bytesToWrite() == 0) {
        if (response.chunked)
            socket->write("0\r\n\r\n");
        // Reached only once everything queued has left, usually from bytesWritten. A request that
        // came in meanwhile is then taken from input, as no further readyRead may announce it.
        connection->sending = false;
        if (response.noLength) {
            cut(socket, false);
            return;
        }
        if (!connection->input.isEmpty())
            readFrom(socket);
    }
}
