/*
 * Ties an InstanceGuard to the Qt application. Construction already tries to take the lock;
 * sendMessage() reaches another holder, and initialize() tries the lock again. What the guard
 * receives is re-emitted as messageReceived(), which initialize() can connect to activateWindow().
 */
#include "app/singleapplication.h"

#include "app/instanceguard.h"

#include <QPointer>
#include <QWidget>

struct SingleApplication::Private {
    QString id;
    std::unique_ptr<InstanceGuard> guard;
    // Turns null when the window is destroyed, so a late message finds nothing to raise.
    QPointer<QWidget> window;
};

SingleApplication::SingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv), d(std::make_unique<Private>())
{
    d->id = id;
    d->guard = std::make_unique<InstanceGuard>(id);
    connect(d->guard.get(), &InstanceGuard::messageReceived, this, &SingleApplication::messageReceived);
}

SingleApplication::~SingleApplication() = default;

QString SingleApplication::id() const { return d->id; }

bool SingleApplication::sendMessage(const QString &message, int timeout)
{
    return d->guard->sendMessage(message, timeout);
}

void SingleApplication::initialize(bool activate)
{
    // The first instance may have ended since this one was constructed.
    d->guard->claim();
    // The unique connection keeps repeated calls from activating the window twice per message.
    if (activate)
        connect(this, &SingleApplication::messageReceived, this, &SingleApplication::activateWindow,
                Qt::UniqueConnection);
}

void SingleApplication::setActivationWindow(QWidget *window) { d->window = window; }

void SingleApplication::activateWindow() { bringToFront(d->window); }

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}
