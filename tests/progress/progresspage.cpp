// The window on its progress page in a process of its own.
//   progresspage stall         writes some bytes into the setup file of the download folder
//                              (below $ProgramFiles), lets the stall watch fire, answers the
//                              warning with Ok and prints its title and text; the process
//                              should end with the download-failed code.
//   progresspage preview       shows the page with 10 of 50 MB after 20 seconds, until closed.
#include "support/sessiontestaccess.h"
#include "ui/orbmini.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int MB = 1048576;

// Presses Ok on the first message box that opens, after reporting what it says.
void answerBoxesWithOk(QObject *owner)
{
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        std::printf("title: %s\ntext: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(10);
}

void showProgressPage(OrbMini &window)
{
    MiniProgress &page = *window.findChild<MiniProgress *>();
    window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentWidget(&page);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    OrbMini window{DownloadSettings()};
    MiniProgress &page = *window.findChild<MiniProgress *>();
    showProgressPage(window);

    if (arguments.value(1) == QLatin1String("stall")) {
        // Fewer bytes than the file's write buffer holds, so only a proper release
        // of the file gets them to disk before the process ends.
        QFile *file = DownloadSessionTestAccess::openSetupFile(window.session());
        if (!file || !file->isOpen())
            return 1;
        const QByteArray received(4000, 'p');
        file->write(received);
        page.setProgress(received.size());
        page.setIntervals(5, 20);
        answerBoxesWithOk(&window);
        window.show();
        page.startTiming();
        app.exec();
        return 1; // only the stall watch may end this run
    }
    if (arguments.value(1) == QLatin1String("preview")) {
        qint64 now = 0;
        page.setClock([&now] { return now; });
        page.setIntervals(200, 24 * 3600 * 1000);
        page.setRange(0, 50 * MB);
        page.setStartBytes(0);
        page.startTiming();
        page.setProgress(10 * MB);
        now = 20000;
        window.setWindowTitle(QStringLiteral("Vantori Zoroduz Application - Download Progress"));
        window.show();
        return app.exec();
    }
    std::fprintf(stderr, "usage: progresspage stall | preview\n");
    return 2;
}
