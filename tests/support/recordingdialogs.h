#pragma once

#include "ui/dialogs.h"

#include <QList>

// Message boxes that are recorded instead of shown; each returns at once.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown {
        QString kind; // "critical" or "warning"
        QWidget *parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
    };
    mutable QList<Shown> shown;

    void critical(QWidget *parent, const QString &title, const QString &text,
                  QMessageBox::StandardButton button) const override
    {
        shown.append({QStringLiteral("critical"), parent, title, text, button});
    }
    void warning(QWidget *parent, const QString &title, const QString &text,
                 QMessageBox::StandardButton button) const override
    {
        shown.append({QStringLiteral("warning"), parent, title, text, button});
    }
};
