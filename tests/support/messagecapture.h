/*
 * Installs a process-wide Qt message handler for the object's lifetime and appends each message's
 * text to its list.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the diagnostic lines (debug, warning and critical) while it lives.
class MessageCapture
{
    Q_DISABLE_COPY_MOVE(MessageCapture)

public:
    MessageCapture()
    {
        current() = &lines;
        // A handler is a plain function pointer, so the lambda captures nothing and finds the list
        // through the static pointer.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            current()->append(text);
        });
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    QStringList lines;

private:
    static QStringList *&current()
    {
        static QStringList *capture = nullptr;
        return capture;
    }
    QtMessageHandler m_previous = nullptr;
};
