#pragma once

#include "net/proxysignin.h"

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

// The modal message boxes that end a run, and the proxy's sign-in. Each call returns
// once the user has closed the box. Tests hand in a recorder instead of real boxes.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void critical(QWidget *parent, const QString &title, const QString &text,
                          QMessageBox::StandardButton button) const;
    virtual void warning(QWidget *parent, const QString &title, const QString &text,
                         QMessageBox::StandardButton button) const;
    // Nothing when the user cancels.
    virtual std::optional<ProxyCredentials> proxySignIn(QWidget *parent, const QString &proxy, int attempt) const;

    static const Dialogs &standard();
};
