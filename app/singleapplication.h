#pragma once

#include <QApplication>
#include <QString>

#include <memory>

// An application of which one instance runs per user and id: a later start hands
// a message to the running one, which brings its window to the front.
class SingleApplication : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleApplication)

public:
    SingleApplication(const QString &id, int &argc, char **argv);
    ~SingleApplication() override;

    QString id() const;
    // True only when a running instance accepted the message within the time-out.
    bool sendMessage(const QString &message, int timeout = 5000);
    // Makes this instance the one later starts reach, unless a live one already is;
    // with activate, each message activates the window.
    void initialize(bool activate = true);
    void setActivationWindow(QWidget *window);

public slots:
    // Restores the activation window from minimized, raises and activates it.
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Takes the window out of the minimized state, raises and activates it; no-op for null.
void bringToFront(QWidget *window);
