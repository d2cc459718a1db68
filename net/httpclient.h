#pragma once

#include "net/httpheader.h"
#include "net/proxysignin.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class BodySink;
class QIODevice;

// A queue of HTTP operations run one at a time, each with an id counted from 1 in
// queueing order. It knows nothing of what it fetches for: its owner follows it
// through its signals.
class HttpClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)

public:
    enum ConnectionMode { ConnectionModeHttp, ConnectionModeHttps };

    enum Error {
        NoError,
        UnknownError,
        HostNotFound,
        ConnectionRefused,
        UnexpectedClose,
        InvalidResponseHeader,
        WrongContentLength,
        Aborted,
        AuthenticationRequiredError,
        ProxyAuthenticationRequiredError,
        SecureConnectionFailed, // the TLS handshake failed, usually over the certificate
        TimedOut, // nothing arrived for the transfer timeout: the line went silent
        BodyTooLong, // the body went on past the limit its request set
    };
    Q_ENUM(Error)

    // While the sink has no room the body is held back, at most this much, so memory
    // stays bounded however large the body is and however slowly the sink takes it; TCP
    // holds the server back beyond it. It is also what survives a cut line: everything
    // held back reaches the sink before the failure is reported (at 1 MiB, a cut after a
    // burst of 2.4 MB while the digests lagged lost up to a quarter of a megabyte).
    static constexpr qint64 heldBackBytes = 8 * 1024 * 1024;
    // Of that, the reply holds at most this much unread (and Qt's network thread as much
    // again, which a cut drops); the client holds the rest in its own pieces. Qt's reads
    // come in every size up to it, and a heap that holds a stream of them fragments to
    // several times their sum, where pieces of one size reuse the same memory.
    static constexpr qint64 readBufferBytes = 1024 * 1024;
    // Until its header is taken, a response's reply holds no more than this, and Qt's
    // network thread as much again: a refused answer is dropped having drawn at most
    // 1 MiB of its body. Enough to keep what a break right after the header leaves
    // behind, before the client has taken the header and let the body run ahead.
    static constexpr qint64 headerReadBufferBytes = 512 * 1024;
    // The body is taken from the reply and handed to the sink in pieces of at most this.
    static constexpr qint64 pieceBytes = 256 * 1024;
    // The client holds at most this many pieces while the sink has no room.
    static constexpr int heldPieceCount = int((heldBackBytes - readBufferBytes) / pieceBytes);
    // Pieces are read into at most this many buffers, each used again once the sink and
    // whoever it handed the piece to have let it go: the held pieces, and as many again
    // as the sink's own queue may hold.
    static constexpr int pieceBufferCount = heldPieceCount + 12;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Each queues an operation and returns its id. Operations run one at a time and
    // finish from the event loop, never inside the call that queued them.
    int setHost(const QString &hostName, quint16 port = 80);
    // Port 0: 80 for http, 443 for https.
    int setHost(const QString &hostName, ConnectionMode mode, quint16 port = 0);
    // Host, port and scheme of the URL. Only http and https are fetched: with any
    // other scheme the later requests fail with a text that says so.
    int setHost(const QUrl &url);
    int setUser(const QString &userName, const QString &password = QString());
    // A request that receives nothing for this long (its header included) is given up
    // with TimedOut; zero waits for ever. The time the client itself holds the body
    // back, or waits for the proxy's credentials, does not count.
    void setTransferTimeout(std::chrono::milliseconds timeout);
    // The header is sent as given (its Host and Accept-Encoding lines included; no
    // redirect is followed, nothing is decoded). The body goes to `to` piece by piece as
    // it arrives; without `to` it is dropped. While `to` has no room the client takes
    // nothing more from the network. `data`, when given, is sent as the request body.
    int request(const HttpRequestHeader &header, QIODevice *data = nullptr, BodySink *to = nullptr);
    // The same, sent to the URL's own scheme, host and port (80 or 443 when it names
    // none) whatever host is set. Credentials are offered once, as Basic, when the
    // server's 401 asks for them: the URL's own, or else those of setUser when the URL
    // names the host set. A 407 is answered only for the proxy the request goes through.
    int request(const QUrl &url, const HttpRequestHeader &header, QIODevice *data = nullptr,
                BodySink *to = nullptr);
    // The running request's sink gets at most this many bytes of its body: a body that
    // goes on past it ends the request with BodyTooLong, whatever its length header said
    // or did not say. Set from responseHeaderReceived, before any byte of the body is
    // handed on; every request starts without a limit.
    void setBodyLimit(qint64 bytes);

    // Ends the current operation with Aborted inside this call, drops the queue and
    // reports done(true); does nothing when nothing is queued.
    void abort();
    // Drops the queued operations that have not started.
    void clearPendingRequests();

    // Asked when a proxy wants credentials, at most proxySignInAttempts times in the
    // client's life; the network manager keeps the answer for every later request.
    // Without it, or when it declines, the request fails with ProxyAuthenticationRequiredError.
    void setProxySignIn(ProxySignIn signIn);
    // Whether the system signs on as the logged-on user before anyone is asked: on
    // Windows unless a test says otherwise.
    void setSystemProxySignOn(bool first);
    // The proxy that last asked for credentials, as "host:port"; empty when none has.
    QString proxyName() const;

    // The most body held back at once, in the reply and the client, of the running
    // request (of the last one, once it has ended).
    qint64 mostHeldBytes() const;

    // The id of the running operation, 0 when none runs.
    int currentId() const;
    // True when operations wait behind the running one.
    bool hasPendingRequests() const;
    Error error() const;
    QString errorString() const;

signals:
    void requestStarted(int id);
    void responseHeaderReceived(const HttpResponseHeader &resp);
    void dataReadProgress(int done, int total);
    void requestFinished(int id, bool error);
    void done(bool error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
