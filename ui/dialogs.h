#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The modal message boxes that end a run. Each call returns once the user has
// closed the box. Tests hand in a recorder instead of real boxes.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void critical(QWidget *parent, const QString &title, const QString &text,
                          QMessageBox::StandardButton button) const;
    virtual void warning(QWidget *parent, const QString &title, const QString &text,
                         QMessageBox::StandardButton button) const;

    static const Dialogs &standard();
};
