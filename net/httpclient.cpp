#include "net/httpclient.h"

#include "net/bodysink.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#if QT_CONFIG(ssl)
#include <QSslError>
#endif

#include <atomic>
#include <deque>
#include <vector>

namespace {

QString hostNotFoundText(const QString &host) { return HttpClient::tr("Host %1 not found").arg(host); }
QString connectionRefusedText() { return HttpClient::tr("Connection refused (or timed out)"); }
QString unexpectedCloseText() { return HttpClient::tr("Server closed connection unexpectedly"); }
QString wrongContentLengthText() { return HttpClient::tr("Wrong content length"); }
QString abortedText() { return HttpClient::tr("Request aborted"); }
QString bodyTooLongText(qint64 limit)
{
    return HttpClient::tr("The answer went on past the %1 bytes expected").arg(limit);
}
QString timedOutText(std::chrono::milliseconds timeout)
{
    return HttpClient::tr("Nothing arrived for %1 ms: the connection was given up").arg(timeout.count());
}
QString unsupportedSchemeText(const QString &scheme)
{
    return HttpClient::tr("Unsupported URL scheme \"%1\": only http and https can be downloaded").arg(scheme);
}

// What the user is told of a certificate the connection refused: each problem Qt
// names, one a line.
QString certificateRefusedText(const QString &host, const QStringList &problems)
{
    return HttpClient::tr("The secure connection to %1 failed: the server's certificate was not accepted.\n%2")
        .arg(host, problems.join(QLatin1Char('\n')));
}

// Errors that only report the response's status: the response itself is delivered.
bool isStatusError(QNetworkReply::NetworkError code)
{
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError
            && code != QNetworkReply::ContentReSendError)
        || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

// Where a request goes: scheme, host and port.
struct Origin {
    QString scheme = QStringLiteral("http");
    QString host;
    quint16 port = 80;

    bool operator==(const Origin &other) const
    {
        return scheme == other.scheme && host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port;
    }
};

// The URL's origin; port 80 for http and 443 for https when it names none. A text that
// is no URL at all has no scheme: it fails for its missing host.
Origin originOf(const QUrl &url)
{
    Origin origin;
    origin.scheme = url.scheme().isEmpty() ? QStringLiteral("http") : url.scheme().toLower();
    origin.host = url.host();
    origin.port = quint16(url.port() > 0 ? url.port() : (origin.scheme == QLatin1String("https") ? 443 : 80));
    return origin;
}

// The proxy Qt would take for the URL: the first of the application's (the system's)
// proxies that can carry the request, as Qt's own HTTP access chooses it. DefaultProxy
// when none can, which fails the request.
QNetworkProxy proxyFor(const QUrl &url)
{
    const bool tls = url.scheme() == QLatin1String("https");
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &proxy : proxies) {
        if (!tls && (proxy.capabilities() & QNetworkProxy::CachingCapability)
            && (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy))
            return proxy;
        if (proxy.isTransparentProxy())
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::DefaultProxy);
}

// Whether a WWW-Authenticate value offers the Basic scheme.
bool offersBasic(QByteArray challenges)
{
    // Qt joins repeated lines with a comma or a line break.
    challenges.replace('\n', ',');
    for (const QByteArray &challenge : challenges.split(',')) {
        const QByteArray scheme = challenge.trimmed().toLower();
        if (scheme == "basic" || scheme.startsWith("basic "))
            return true;
    }
    return false;
}

} // namespace

struct HttpClient::Private {
    enum Kind { SetHost, SetUser, Request };
    struct Operation {
        int id = 0;
        Kind kind = Request;
        Origin origin;            // SetHost; Request with its own URL
        bool ownOrigin = false;   // Request: goes to `origin`, not to the host set
        QString user;             // SetUser; Request with its own URL
        QString password;         // SetUser; Request with its own URL
        HttpRequestHeader header; // Request
        QPointer<QIODevice> data; // Request
        QPointer<BodySink> to;    // Request
    };

    explicit Private(HttpClient *client) : q(client) {}

    HttpClient *q;
    QNetworkAccessManager manager;
    std::deque<Operation> pending; // the front runs once `running` is set
    bool running = false;
    bool startPosted = false;
    int nextId = 1;
    // Changes whenever the running operation ends. A handler that emitted a signal
    // compares it afterwards: a slot may have aborted the operation meanwhile.
    quint64 serial = 0;

    std::chrono::milliseconds transferTimeout{0};
    // Runs while the request waits for the line: restarted by every byte that arrives,
    // stopped while the client itself holds the body back (the sink has no room) or a
    // person is asked for the proxy's credentials. Qt's own transfer timeout knows
    // neither, and would give up on a line that is only waiting for us.
    QTimer silence;
    Origin hostSet; // by setHost
    QString user;   // by setUser, offered to `hostSet` only
    QString password;

    QNetworkReply *reply = nullptr;
    // Where the running request went, and what it may answer a request for credentials with.
    Origin origin;
    QString requestUser;
    QString requestPassword;
    // The running request goes to the server itself, through no proxy: a 407 can only be
    // the server's (or a stranger's on the path), and nobody signs in to it.
    bool direct = false;
    // What was wrong with the server's certificate, as the TLS layer reported it.
    QStringList certificateProblems;
    QPointer<BodySink> to;
    qint64 bodyLimit = -1; // the most body the sink is given; -1: no limit
    QMetaObject::Connection roomConnection;
    // Pieces taken from the reply while the sink had no room, in order: the reply's
    // unread body is accounted for by Qt only once a read finds it empty.
    std::deque<QByteArray> held;
    qint64 heldBytes = 0;
    // The sink had no room and the client holds all it may: the reply keeps the rest
    // until there is.
    bool waitingForRoom = false;
    // The reply has finished while some of its body still waited for room.
    bool finishWhenDrained = false;
    // The most body held back at once (the reply's and the client's), this request.
    qint64 mostHeld = 0;
    // The buffers pieces are read into. A long body through fresh buffers makes the
    // allocator give back and fault in memory for every piece (glibc trims and grows its
    // heap over and over, and a heap that returns freed pages to the system does the
    // same); a few buffers used again keep the same pages warm.
    std::vector<QByteArray> pieceBuffers;
    QByteArray method;
    bool headerSent = false;
    bool credentialsOffered = false;
    qint64 bytesDone = 0;
    qint64 announcedLength = -1;

    Error error = NoError;
    QString errorString;

    ProxySignIn proxySignIn;
#ifdef Q_OS_WIN
    bool systemSignOnFirst = true;
#else
    bool systemSignOnFirst = false;
#endif
    int proxyAsks = 0; // the user's answers (or Cancel), in the client's life
    QString proxyName;
    // The running request's last answer to the proxy was the system's own sign-on.
    bool leftToSystem = false;
    // The proxy refused the system's sign-on: from now on the user is asked. Until then
    // each new connection that the proxy asks about signs on by itself again.
    bool systemRefused = false;
    // The proxy refused the running request: its 407 is no answer of the server.
    bool proxyRefused = false;

    int queue(Operation op)
    {
        op.id = nextId++;
        pending.push_back(std::move(op));
        postStart();
        return pending.back().id;
    }

    void postStart()
    {
        if (running || startPosted || pending.empty())
            return;
        startPosted = true;
        QMetaObject::invokeMethod(q, [this] {
            startPosted = false;
            startNext();
        }, Qt::QueuedConnection);
    }

    void startNext()
    {
        if (running || pending.empty())
            return;
        running = true;
        error = NoError;
        errorString.clear();
        const quint64 started = serial;
        const Operation op = pending.front();
        emit q->requestStarted(op.id);
        if (serial != started)
            return;
        switch (op.kind) {
        case SetHost:
            hostSet = op.origin;
            finish(false);
            break;
        case SetUser:
            user = op.user;
            password = op.password;
            finish(false);
            break;
        case Request:
            startRequest(op);
            break;
        }
    }

    // `signedIn`: the same request once more, with the credentials the server asked for.
    void startRequest(const Operation &op, bool signedIn = false)
    {
        origin = op.ownOrigin ? op.origin : hostSet;
        // Credentials go only where they were given for: the URL's own, or those set
        // for the host when the request goes there.
        const bool toHostSet = origin == hostSet;
        requestUser = !op.user.isEmpty() ? op.user : (toHostSet ? user : QString());
        requestPassword = !op.user.isEmpty() ? op.password : (toHostSet ? password : QString());
        if (origin.scheme != QLatin1String("http") && origin.scheme != QLatin1String("https"))
            return fail(UnknownError, unsupportedSchemeText(origin.scheme));
        if (origin.host.isEmpty())
            return fail(HostNotFound, hostNotFoundText(origin.host));
        to = op.to;
        bodyLimit = -1;

        // The header's path is a request target: already encoded, perhaps with a query.
        const QString target = op.header.path();
        const qsizetype queryAt = target.indexOf(QLatin1Char('?'));
        QUrl url;
        url.setScheme(origin.scheme);
        url.setHost(origin.host);
        url.setPort(origin.port);
        url.setPath(target.left(queryAt), QUrl::TolerantMode);
        if (queryAt >= 0)
            url.setQuery(target.mid(queryAt + 1), QUrl::TolerantMode);
        if (!url.isValid())
            return fail(UnknownError, url.errorString());

        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // A Host or Accept-Encoding line given here is sent as it is; with its own
        // Accept-Encoding the manager decodes nothing.
        for (const auto &line : op.header.values())
            request.setRawHeader(line.first.toLatin1(), line.second.toLatin1());
        if (signedIn) {
            request.setRawHeader("Authorization",
                                 "Basic " + (requestUser + QLatin1Char(':') + requestPassword).toUtf8().toBase64());
        }
        // The proxy is chosen here, once, and pinned: then the client knows whether a
        // 407 comes from the proxy in use. Straight to the server, Qt answers no challenge
        // at all (a 407's Negotiate or NTLM would otherwise get the system's sign-on
        // before anyone is asked); a 401 for the server's own credentials is answered
        // below, with Basic.
        const QNetworkProxy proxy = proxyFor(url);
        manager.setProxy(proxy);
        direct = proxy.type() == QNetworkProxy::NoProxy;
        if (direct)
            request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

        method = op.header.method().toLatin1();
        headerSent = false;
        credentialsOffered = signedIn;
        leftToSystem = false;
        proxyRefused = false;
        bytesDone = 0;
        announcedLength = -1;
        certificateProblems.clear();
        mostHeld = 0;
        reply = (method == "GET" && !op.data) ? manager.get(request)
                                              : manager.sendCustomRequest(request, method, op.data);
        // Set once the request has started: Qt's network thread may take the first body
        // it reads without this limit, and then lets the reply hold that much more.
        // Small until the header is taken (see sendHeader).
        reply->setReadBufferSize(HttpClient::headerReadBufferBytes);
        listenForSilence();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, q, [this] {
            listenForSilence();
            sendHeader();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, q, [this] {
            listenForSilence();
            if (sendHeader())
                drain();
        });
        QObject::connect(reply, &QNetworkReply::finished, q, [this] { replyFinished(); });
        if (to)
            roomConnection = QObject::connect(to, &BodySink::roomAvailable, q, [this] { roomArrived(); });
#if QT_CONFIG(ssl)
        // Not ignored: the handshake then fails, and these say why.
        QObject::connect(reply, &QNetworkReply::sslErrors, q, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                certificateProblems << error.errorString();
            certificateProblems.removeDuplicates();
        });
#endif
    }

    // Reports the response header once; false when a slot ended the request.
    bool sendHeader()
    {
        if (headerSent)
            return true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return true;
        headerSent = true;
        // Qt gave up signing in to the proxy: neither its page nor its status may reach a
        // file or be taken for the server's. Without a proxy, a 407 is the server's answer.
        if (status.toInt() == 407 && !direct) {
            proxyRefused = true;
            return true;
        }
        // The server wants the credentials given for it: offered once, and only as Basic,
        // which is all that is answered for the server (see startRequest).
        if (status.toInt() == 401 && !credentialsOffered && !requestUser.isEmpty()
            && offersBasic(reply->rawHeader("WWW-Authenticate"))) {
            restartRequest(true);
            return false;
        }
        HttpResponseHeader header(status.toInt(),
                                  reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        for (const auto &line : reply->rawHeaderPairs())
            header.setValue(QString::fromLatin1(line.first), QString::fromLatin1(line.second));
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        announcedLength = length.isValid() ? length.toLongLong() : -1;
        const quint64 current = serial;
        emit q->responseHeaderReceived(header);
        if (serial != current)
            return false;
        // The answer is taken: its body may now run ahead into the reply's full buffer.
        reply->setReadBufferSize(HttpClient::readBufferBytes);
        return true;
    }

    // The next `wanted` bytes of the body, read into a buffer nobody else holds any more
    // (or a new one, while all of them are still held).
    QByteArray readPiece(qint64 wanted)
    {
        QByteArray *buffer = nullptr;
        for (QByteArray &spare : pieceBuffers) {
            if (spare.isDetached()) {
                // The last holder, on another thread, is done reading it before we write.
                std::atomic_thread_fence(std::memory_order_acquire);
                buffer = &spare;
                break;
            }
        }
        QByteArray own;
        if (!buffer && pieceBuffers.size() < size_t(HttpClient::pieceBufferCount)) {
            pieceBuffers.emplace_back();
            pieceBuffers.back().reserve(HttpClient::pieceBytes);
            buffer = &pieceBuffers.back();
        }
        if (!buffer)
            buffer = &own;
        buffer->resize(wanted);
        const qint64 got = reply->read(buffer->data(), wanted);
        buffer->resize(qMax<qint64>(got, 0));
        return *buffer;
    }

    // Gives a piece to the sink (or drops it, without one); false when the sink failed,
    // which ends the request.
    bool handOn(const QByteArray &piece)
    {
        if (to && !to->write(piece)) {
            fail(UnknownError, to->errorString());
            return false;
        }
        return true;
    }

    // The client takes no more from the reply until the sink's roomAvailable(); that
    // wait is the client's own, not the line's silence.
    void waitForRoom()
    {
        waitingForRoom = true;
        silence.stop();
    }

    // Hands the held pieces, then what the reply holds, to the sink; false when the
    // request ended. While the sink has no room a full (or finished) reply is still
    // emptied into held pieces, up to heldPieceCount; otherwise it stops, with
    // waitingForRoom set, and the reply keeps the rest.
    bool drain()
    {
        if (proxyRefused)
            return true;
        qint64 moved = 0;
        bool readAny = false;
        // Emptying a full reply into held pieces, to its end.
        bool emptying = false;
        waitingForRoom = false;
        while (!held.empty() && (!to || to->hasRoom(held.front().size()))) {
            const QByteArray piece = std::move(held.front());
            held.pop_front();
            heldBytes -= piece.size();
            if (!handOn(piece))
                return false;
            moved += piece.size();
        }
        while (reply->bytesAvailable() > 0) {
            const qint64 available = reply->bytesAvailable();
            mostHeld = qMax(mostHeld, available + heldBytes);
            qint64 wanted = qMin(available, HttpClient::pieceBytes);
            const qint64 taken = bytesDone + moved + heldBytes;
            if (bodyLimit >= 0 && taken + wanted > bodyLimit) {
                // More has come than the body may hold: what fits goes to the sink first,
                // and nothing after it is read.
                wanted = bodyLimit - taken;
                if (wanted <= 0 && !held.empty()) {
                    // Held pieces are within the limit: they reach the sink first.
                    waitForRoom();
                    break;
                }
                if (wanted <= 0) {
                    fail(BodyTooLong, bodyTooLongText(bodyLimit));
                    return false;
                }
            }
            // Pieces already held mean the sink said no and will say when it has room.
            if (!held.empty() || (to && !to->hasRoom(wanted))) {
                // Only a full reply is taken: Qt reads the line again once the reply is
                // empty, in one read of what the socket has gathered, rather than in
                // slivers each with its own signals and calls.
                emptying = emptying || available >= HttpClient::readBufferBytes || reply->isFinished();
                if (!emptying || held.size() >= size_t(HttpClient::heldPieceCount)) {
                    waitForRoom();
                    break;
                }
                QByteArray piece = readPiece(wanted);
                if (piece.isEmpty())
                    break;
                heldBytes += piece.size();
                held.push_back(std::move(piece));
                readAny = true;
                continue;
            }
            const QByteArray piece = readPiece(wanted);
            if (piece.isEmpty())
                break;
            if (!handOn(piece))
                return false;
            moved += piece.size();
            readAny = true;
        }
        // The reply asks the network thread for more only when a read finds it empty,
        // and a read of exactly what it holds may not look. A peek looks and keeps
        // whatever it finds.
        if (readAny && !waitingForRoom && reply->bytesAvailable() == 0) {
            char probe;
            reply->peek(&probe, 1);
        }
        if (moved == 0)
            return true;
        bytesDone += moved;
        const quint64 current = serial;
        emit q->dataReadProgress(int(bytesDone), announcedLength > 0 ? int(announcedLength) : 0);
        return serial == current;
    }

    // (Re)starts the wait for the line's next byte.
    void listenForSilence()
    {
        if (transferTimeout.count() > 0)
            silence.start(int(transferTimeout.count()));
    }

    // The sink has room again: the body waiting in the reply moves on.
    void roomArrived()
    {
        if (!reply || (!waitingForRoom && held.empty()))
            return;
        if (!drain() || waitingForRoom || !held.empty())
            return;
        listenForSilence();
        if (std::exchange(finishWhenDrained, false))
            replyFinished();
    }

    bool expectsBody() const
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return method != "HEAD" && status >= 200 && status != 204 && status != 304;
    }

    void replyFinished()
    {
        if (!sendHeader() || !drain())
            return;
        if (waitingForRoom || !held.empty()) {
            finishWhenDrained = true;
            return;
        }
        const QNetworkReply::NetworkError code = reply->error();
        const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        const bool shortBody = headerSent && announcedLength >= 0 && bytesDone < announcedLength && expectsBody();
        // Straight from the server, a 407 is one more status that refuses the request.
        const bool serversOwn407 = direct && code == QNetworkReply::ProxyAuthenticationRequiredError;
        if (code == QNetworkReply::NoError || (hasStatus && (isStatusError(code) || serversOwn407))) {
            // A body shorter than announced is never a success.
            if (shortBody)
                return fail(WrongContentLength, wrongContentLengthText());
            return finish(false);
        }
        switch (code) {
        case QNetworkReply::HostNotFoundError:
            return fail(HostNotFound, hostNotFoundText(origin.host));
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TimeoutError:
            return fail(ConnectionRefused, connectionRefusedText());
        case QNetworkReply::RemoteHostClosedError:
            if (shortBody)
                return fail(WrongContentLength, wrongContentLengthText());
            return fail(UnexpectedClose, unexpectedCloseText());
        case QNetworkReply::ProxyAuthenticationRequiredError:
            // The system's sign-on was not what the proxy wanted (or Qt had tried it
            // already, unasked): the same request once more, and the user is asked.
            if (std::exchange(leftToSystem, false)) {
                systemRefused = true;
                return restartRequest();
            }
            return fail(ProxyAuthenticationRequiredError, reply->errorString());
        case QNetworkReply::SslHandshakeFailedError:
            return fail(SecureConnectionFailed, certificateProblems.isEmpty()
                                                    ? reply->errorString()
                                                    : certificateRefusedText(origin.host, certificateProblems));
        default:
            return fail(UnknownError, reply->errorString());
        }
    }

    void restartRequest(bool signedIn = false)
    {
        releaseReply();
        const Operation op = pending.front();
        startRequest(op, signedIn);
    }

    void answerProxy(const QNetworkProxy &proxy, QAuthenticator *authenticator)
    {
        // A 407 on the way to the server itself names no proxy of ours: nobody is asked.
        if (!reply || direct)
            return;
        proxyName = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
        // Asked again within the same request: the system's sign-on was refused.
        if (leftToSystem)
            systemRefused = true;
        switch (proxyAnswer(systemSignOnFirst && !systemRefused, proxyAsks)) {
        case ProxyAnswer::SystemSignOn:
            leftToSystem = true;
            return;
        case ProxyAnswer::GiveUp:
            return;
        case ProxyAnswer::AskUser:
            break;
        }
        if (!proxySignIn)
            return;
        const quint64 current = serial;
        silence.stop();
        const std::optional<ProxyCredentials> given = proxySignIn(proxyName, ++proxyAsks);
        // The request may have ended while the user was asked.
        if (serial != current)
            return;
        listenForSilence();
        if (!given)
            return;
        // Emptied first: the same user and password typed again are a new answer, which
        // Qt would take for no answer at all.
        authenticator->setUser(QString());
        authenticator->setUser(given->user);
        authenticator->setPassword(given->password);
    }

    void releaseReply()
    {
        silence.stop();
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, q, nullptr);
        QObject::disconnect(roomConnection);
        waitingForRoom = false;
        finishWhenDrained = false;
        held.clear();
        heldBytes = 0;
        reply->abort();
        // Deferred: this may run inside one of the reply's own signals.
        reply->deleteLater();
        reply = nullptr;
    }

    void fail(Error code, const QString &text)
    {
        error = code;
        errorString = text;
        finish(true);
    }

    // Ends the running (or next) operation. A failure drops everything queued, as
    // the caller can no longer rely on what would follow.
    void finish(bool failed)
    {
        const int id = pending.front().id;
        pending.pop_front();
        running = false;
        ++serial;
        releaseReply();
        to = nullptr;
        if (failed)
            pending.clear();
        emit q->requestFinished(id, failed);
        if (running)
            return;
        if (pending.empty())
            emit q->done(failed);
        else
            postStart();
    }
};

HttpClient::HttpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->silence.setSingleShot(true);
    connect(&d->silence, &QTimer::timeout, this, [this] {
        if (d->reply)
            d->fail(TimedOut, timedOutText(d->transferTimeout));
    });
    connect(&d->manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &proxy, QAuthenticator *authenticator) { d->answerProxy(proxy, authenticator); });
}

HttpClient::~HttpClient()
{
    if (d->reply) {
        disconnect(d->reply, nullptr, this, nullptr);
        d->reply->abort();
        delete d->reply;
        d->reply = nullptr;
    }
}

int HttpClient::setHost(const QString &hostName, quint16 port)
{
    return setHost(hostName, ConnectionModeHttp, port);
}

int HttpClient::setHost(const QString &hostName, ConnectionMode mode, quint16 port)
{
    Private::Operation op;
    op.kind = Private::SetHost;
    op.origin.scheme = mode == ConnectionModeHttps ? QStringLiteral("https") : QStringLiteral("http");
    op.origin.host = hostName;
    op.origin.port = port != 0 ? port : (mode == ConnectionModeHttps ? 443 : 80);
    return d->queue(std::move(op));
}

int HttpClient::setHost(const QUrl &url)
{
    Private::Operation op;
    op.kind = Private::SetHost;
    op.origin = originOf(url);
    return d->queue(std::move(op));
}

int HttpClient::setUser(const QString &userName, const QString &password)
{
    Private::Operation op;
    op.kind = Private::SetUser;
    op.user = userName;
    op.password = password;
    return d->queue(std::move(op));
}

void HttpClient::setTransferTimeout(std::chrono::milliseconds timeout)
{
    d->transferTimeout = timeout;
}

int HttpClient::request(const HttpRequestHeader &header, QIODevice *data, BodySink *to)
{
    Private::Operation op;
    op.kind = Private::Request;
    op.header = header;
    op.data = data;
    op.to = to;
    return d->queue(std::move(op));
}

int HttpClient::request(const QUrl &url, const HttpRequestHeader &header, QIODevice *data, BodySink *to)
{
    Private::Operation op;
    op.kind = Private::Request;
    op.origin = originOf(url);
    op.ownOrigin = true;
    op.user = url.userName();
    op.password = url.password();
    op.header = header;
    op.data = data;
    op.to = to;
    return d->queue(std::move(op));
}

void HttpClient::setBodyLimit(qint64 bytes)
{
    if (d->reply)
        d->bodyLimit = bytes;
}

void HttpClient::abort()
{
    if (d->pending.empty())
        return;
    d->fail(Aborted, abortedText());
}

void HttpClient::clearPendingRequests()
{
    d->pending.erase(d->pending.begin() + (d->running ? 1 : 0), d->pending.end());
}

void HttpClient::setProxySignIn(ProxySignIn signIn)
{
    d->proxySignIn = std::move(signIn);
}

void HttpClient::setSystemProxySignOn(bool first)
{
    d->systemSignOnFirst = first;
}

QString HttpClient::proxyName() const
{
    return d->proxyName;
}

qint64 HttpClient::mostHeldBytes() const
{
    return d->mostHeld;
}

int HttpClient::currentId() const
{
    return d->running ? d->pending.front().id : 0;
}

bool HttpClient::hasPendingRequests() const
{
    return d->pending.size() > (d->running ? 1u : 0u);
}

HttpClient::Error HttpClient::error() const
{
    return d->error;
}

QString HttpClient::errorString() const
{
    return d->errorString;
}
