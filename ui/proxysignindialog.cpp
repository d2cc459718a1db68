/*
 * Asks for proxy credentials in a form whose OK button follows the user name field. The
 * constructor fills in the texts and wires the buttons; credentials() reads the fields on demand.
 */
#include "ui/proxysignindialog.h"

#include "ui/flowtexts.h"
#include "ui_proxysignindialog.h"

#include <QPushButton>

ProxySignInDialog::ProxySignInDialog(const QString &proxy, int attempt, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProxySignInDialogClass>())
{
    ui->setupUi(this);
    setWindowTitle(proxySignInTitle());
    ui->prompt->setText(proxySignInPrompt(proxy, attempt));
    QPushButton *ok = ui->buttons->button(QDialogButtonBox::Ok);
    // textChanged fires only on a change, so the initially empty field needs this explicit start
    // state.
    ok->setEnabled(false);
    // With `ok` as context, the connection ends when the button is destroyed.
    connect(ui->user, &QLineEdit::textChanged, ok, [ok](const QString &user) { ok->setEnabled(!user.isEmpty()); });
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ui->user->setFocus(Qt::OtherFocusReason);
}

ProxySignInDialog::~ProxySignInDialog() = default;

ProxyCredentials ProxySignInDialog::credentials() const
{
    return {ui->user->text(), ui->password->text()};
}
