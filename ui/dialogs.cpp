/*
 * Shows message boxes and the proxy sign-in dialog, each call blocking until the user has closed
 * it. The functions are const and keep no state, so one shared object from standard serves every
 * caller.
 */
#include "ui/dialogs.h"

#include "ui/proxysignindialog.h"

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

// Returns nothing when the user dismisses the dialog, which differs from accepting it with empty
// fields.
std::optional<ProxyCredentials> Dialogs::proxySignIn(QWidget *parent, const QString &proxy, int attempt) const
{
    ProxySignInDialog dialog(proxy, attempt, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.credentials();
}

const Dialogs &Dialogs::standard()
{
    // Built on the first call and kept until the program ends.
    static const Dialogs dialogs;
    return dialogs;
}
