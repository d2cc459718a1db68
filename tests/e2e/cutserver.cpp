// A one-purpose HTTP server for the end-to-end tests: it serves the files below a
// folder, but sends at most CUT_BYTES of the body of any ".exe" file after
// announcing its full length, then closes the connection, as a broken line would. A
// range from a byte on ("Range: bytes=N-") is answered with 206 and the rest of the
// file, cut in the same way.
//
//   e2e-cutserver ROOT CUT_BYTES [MODE]
//
// MODE, for the first ".exe" answer only (the later ones are whole):
//   silent     after CUT_BYTES the connection stays open without another byte
//   idle       the same, until the server closes it after 15 s of silence
//   nolength   a 200 without Content-Length that the close ends after CUT_BYTES
//
// Prints the port it listens on (127.0.0.1, chosen by the system) as its first line,
// then one line per request: "GET PATH STATUS BODY_BYTES_SENT", and " bytes=N-" after
// it for a range.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

QTextStream out(stdout);

enum class Mode { Cut, Silent, Idle, NoLength };

// announced < 0: no Content-Length. `close`: the connection ends once the body has gone.
void reply(QTcpSocket *socket, const QByteArray &statusLine, qint64 announced, const QByteArray &body,
           const QByteArray &moreLines = QByteArray(), bool close = true)
{
    const QByteArray length = announced >= 0 ? "Content-Length: " + QByteArray::number(announced) + "\r\n" : "";
    socket->write("HTTP/1.1 " + statusLine + "\r\nContent-Type: application/octet-stream\r\n" + length
                  + moreLines + "Connection: close\r\n\r\n");
    socket->write(body);
    // Closes once everything written has gone out.
    if (close)
        socket->disconnectFromHost();
}

void serve(QTcpSocket *socket, const QString &root, qint64 cutBytes, Mode mode)
{
    static int programAnswers = 0;
    const QByteArray request = socket->property("request").toByteArray();
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QUrl::fromPercentEncoding(words.at(1)) : QString();
    const bool escapes = path.split(QLatin1Char('/')).contains(QLatin1String(".."));
    QFile file(root + path);
    if (words.value(0) != "GET" || !path.startsWith(QLatin1Char('/')) || escapes || !QFileInfo(file).isFile()
        || !file.open(QIODevice::ReadOnly)) {
        out << "GET " << path << " 404 0" << Qt::endl;
        reply(socket, "404 Not Found", 0, {});
        return;
    }
    QByteArray body = file.readAll();
    const qint64 size = body.size();
    qint64 from = -1;
    for (const QByteArray &line : request.split('\n')) {
        const QByteArray value = line.trimmed();
        if (value.toLower().startsWith("range: bytes=") && value.endsWith('-'))
            from = value.mid(13).chopped(1).toLongLong();
    }
    QByteArray status = "200 OK";
    QByteArray rangeLine;
    if (from >= 0 && from < size) {
        status = "206 Partial Content";
        rangeLine = "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
            + QByteArray::number(size) + "\r\n";
        body.remove(0, from);
    }
    qint64 announced = body.size();
    bool close = true;
    const bool program = path.endsWith(QLatin1String(".exe"));
    const bool first = program && programAnswers++ == 0;
    if (program && (mode == Mode::Cut || first) && cutBytes < body.size()) {
        body.truncate(cutBytes);
        close = mode != Mode::Silent && mode != Mode::Idle;
        if (mode == Mode::Idle)
            QTimer::singleShot(15000, socket, [socket] { socket->disconnectFromHost(); });
        if (mode == Mode::NoLength)
            announced = -1;
    }
    out << "GET " << path << ' ' << status.left(3) << ' ' << body.size();
    if (!rangeLine.isEmpty())
        out << " bytes=" << from << '-';
    out << Qt::endl;
    reply(socket, status, announced, body, rangeLine, close);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool numeric = false;
    const qint64 cutBytes = arguments.value(2).toLongLong(&numeric);
    const QString modeName = arguments.value(3, QStringLiteral("cut"));
    const Mode mode = modeName == QLatin1String("silent") ? Mode::Silent
        : modeName == QLatin1String("idle")               ? Mode::Idle
        : modeName == QLatin1String("nolength")           ? Mode::NoLength
                                                          : Mode::Cut;
    if (arguments.size() < 3 || arguments.size() > 4 || !numeric || cutBytes < 0
        || (mode == Mode::Cut && modeName != QLatin1String("cut"))) {
        std::fprintf(stderr, "usage: e2e-cutserver ROOT CUT_BYTES [silent|idle|nolength]\n");
        return 2;
    }
    const QString root = QDir(arguments.at(1)).absolutePath();

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "e2e-cutserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, root, cutBytes, mode] {
                if (socket->property("answered").toBool()) {
                    socket->readAll();
                    return;
                }
                QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                socket->setProperty("request", request);
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->setProperty("answered", true);
                serve(socket, root, cutBytes, mode);
            });
        }
    });
    out << server.serverPort() << Qt::endl;
    return app.exec();
}
