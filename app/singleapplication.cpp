#include "app/singleapplication.h"

#include <QPointer>
#include <QWidget>

// Placeholder until the guard is written: every start is the first.
struct SingleApplication::Private {
    QString id;
    QPointer<QWidget> window;
};

SingleApplication::SingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv), d(std::make_unique<Private>())
{
    d->id = id;
}
SingleApplication::~SingleApplication() = default;
QString SingleApplication::id() const { return d->id; }
bool SingleApplication::sendMessage(const QString &, int) { return false; }
void SingleApplication::initialize(bool) {}
void SingleApplication::setActivationWindow(QWidget *window) { d->window = window; }
QWidget *SingleApplication::activationWindow() const { return d->window; }
void SingleApplication::activateWindow() {}
