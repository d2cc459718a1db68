/*
 * Hands out request ids from one counter shared by the host, user and request calls, so ids rise
 * in call order. Starting at 1 leaves 0 free to mean no request, as classifyFinishedRequest()
 * expects.
 */
#include "download/httpclient.h"

// Placeholder until the client is written: queues ids and does nothing else.
struct HttpClient::Private {
    int nextId = 1;
};

HttpClient::HttpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}
// Defaulted here and not in the class, because destroying d needs the complete Private.
HttpClient::~HttpClient() = default;
int HttpClient::setHost(const QString &, quint16) { return d->nextId++; }
int HttpClient::setHost(const QString &, ConnectionMode, quint16) { return d->nextId++; }
int HttpClient::setUser(const QString &, const QString &) { return d->nextId++; }
int HttpClient::request(const HttpRequestHeader &, QIODevice *, QIODevice *) { return d->nextId++; }
void HttpClient::abort() {}
void HttpClient::clearPendingRequests() {}
int HttpClient::currentId() const { return 0; }
bool HttpClient::hasPendingRequests() const { return false; }
HttpClient::Error HttpClient::error() const { return NoError; }
QString HttpClient::errorString() const { return QString(); }
