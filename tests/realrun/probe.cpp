// Prints the platform layer's answers for the user it runs as, one a line:
// "administrator <flag>" and "free <bytes>" for the folder given as the argument,
// found the way the window finds the download folder (its canonical path).
#include "system/platform.h"

#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const Platform &platform = Platform::system();
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).canonicalPath();
    QTextStream out(stdout);
    out << "administrator " << platform.administrator().flag << Qt::endl;
    out << "free " << platform.freeBytes(folder) << Qt::endl;
    return 0;
}
