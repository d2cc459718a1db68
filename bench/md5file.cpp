// Prints the MD5 of a file computed by the installer's own MD5, and the seconds the MD5
// alone took, reads left out: the part of a run that cannot be split, for the
// benchmark's floor.
#include "digest/md5.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: md5file <file>\n";
        return 2;
    }
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        QTextStream(stderr) << file.errorString() << '\n';
        return 1;
    }
    Md5 md5;
    qint64 md5Ns = 0;
    QElapsedTimer timer;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            QTextStream(stderr) << file.errorString() << '\n';
            return 1;
        }
        if (read == 0)
            break;
        timer.start();
        md5.addData(QByteArrayView(buffer.constData(), read));
        md5Ns += timer.nsecsElapsed();
    }
    QTextStream(stdout) << md5.result().toHex() << ' ' << QString::number(md5Ns / 1e9, 'f', 3) << '\n';
    return 0;
}
