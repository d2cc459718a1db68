// Fetches one URL into a file through the installer's HTTP client and its digests, as
// the installer takes the setup program, and prints the MD5; exits 0 on success.
#include "digest/digestworker.h"
#include "digest/keyeddigest.h"
#include "download/filesink.h"
#include "net/httpclient.h"
#include "system/allocator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    keepStreamingMemory();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument. Wrong usage exits with 2, a file or
    // transfer error with 1.
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: httpfetch <http-url> <output-file>\n";
        return 2;
    }
    const QUrl url(args.at(1));
    QFile target(args.at(2));
    // Opening truncates an existing file before the request starts, so a failed transfer has
    // already lost the old contents.
    if (!target.open(QIODevice::WriteOnly)) {
        QTextStream(stderr) << target.errorString() << '\n';
        return 1;
    }
    // The seed changes the keyed digest alone, not the MD5 printed at the end. Declared before the
    // sink, which points to it, so it is destroyed after the sink.
    DigestWorker digests(KeyedDigest::randomSeed());
    FileSink sink(&digests);
    sink.setFile(&target);

    HttpClient client;
    HttpRequestHeader header;
    header.setRequest(QStringLiteral("GET"), url.path(QUrl::FullyEncoded));
    header.setValue(QStringLiteral("Host"), url.host());
    // Asks for the body uncompressed, so that the MD5 is that of the file itself.
    header.setValue(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    client.setHost(url);
    client.request(header, nullptr, &sink);
    // finish() blocks until the bytes handed over are hashed; after an error it is skipped and the
    // destructor drops the queue.
    QObject::connect(&client, &HttpClient::done, &app, [&](bool error) {
        if (error)
            QTextStream(stderr) << client.errorString() << '\n';
        else
            QTextStream(stdout) << digests.finish().md5 << '\n';
        app.exit(error ? 1 : 0);
    });
    return app.exec();
}
