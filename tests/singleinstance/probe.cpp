// Starts like the installer does and reports each step on stdout, one line each:
// "accepted" (and exits 0), or "not accepted after <ms> ms" then "running", then
// "received <message> restored|minimized" per message. Ends when stdin closes.
// Arguments: the id and the time-out of the hand-over in ms.
#include "app/singleapplication.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QString id = QString::fromLocal8Bit(argv[1]);
    const int timeout = QByteArray(argv[2]).toInt();
    SingleApplication app(id, argc, argv);
    QTextStream out(stdout);

    QElapsedTimer elapsed;
    elapsed.start();
    if (app.sendMessage(QStringLiteral("Wake up!"), timeout)) {
        out << "accepted" << Qt::endl;
        return 0;
    }
    out << "not accepted after " << elapsed.elapsed() << " ms" << Qt::endl;
    app.initialize(true);

    QWidget window;
    window.showMinimized();
    app.setActivationWindow(&window);
    // Connected after the activation, so it reports the window as activation left it.
    QObject::connect(&app, &SingleApplication::messageReceived, &app, [&](const QString &message) {
        out << "received " << message << (window.isMinimized() ? " minimized" : " restored") << Qt::endl;
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    out << "running" << Qt::endl;
    return app.exec();
}
