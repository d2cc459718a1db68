#pragma once

#include "net/proxysignin.h"

#include <QDialog>

#include <memory>

namespace Ui { class ProxySignInDialogClass; }

// Asks for the user name and password a proxy wants. OK stays off until a user name is
// typed: Qt takes an empty answer for none.
class ProxySignInDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxySignInDialog)

public:
    // `attempt` from 1: after the first the dialog says that the last answer was refused.
    ProxySignInDialog(const QString &proxy, int attempt, QWidget *parent = nullptr);
    ~ProxySignInDialog() override;

    ProxyCredentials credentials() const;

private:
    std::unique_ptr<Ui::ProxySignInDialogClass> ui;
};
