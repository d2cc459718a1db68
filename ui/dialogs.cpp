#include "ui/dialogs.h"

void Dialogs::critical(QWidget *parent, const QString &title, const QString &text,
                       QMessageBox::StandardButton button) const
{
    QMessageBox::critical(parent, title, text, button, QMessageBox::NoButton);
}

void Dialogs::warning(QWidget *parent, const QString &title, const QString &text,
                      QMessageBox::StandardButton button) const
{
    QMessageBox::warning(parent, title, text, button, QMessageBox::NoButton);
}

const Dialogs &Dialogs::standard()
{
    static const Dialogs dialogs;
    return dialogs;
}
