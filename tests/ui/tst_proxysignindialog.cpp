// The proxy's sign-in dialog as the user meets it, driven from the keyboard through the
// boxes' own entry point.
#include "ui/dialogs.h"
#include "ui/proxysignindialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

// Meets the dialog in two ways. One test builds it directly and reads its prompt, focus, echo
// modes and OK button. The other opens it through Dialogs::standard().proxySignIn, which does not
// return until the dialog closes, so a timer queued beforehand does the typing and the returned
// optional is compared with what was typed.
class ProxySignInDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheProxyAndHidesThePassword_data();
    void showsTheProxyAndHidesThePassword();
    void keyboardAnswers_data();
    void keyboardAnswers();
};

void ProxySignInDialogTest::showsTheProxyAndHidesThePassword_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<QString>("prompt");
    // The attempt number picks the wording: 1 asks, 2 says that the previous answer was refused.
    QTest::newRow("first") << 1 << "The proxy server proxy.corp.test:3128 requires a user name and password.";
    QTest::newRow("after a refusal")
        << 2 << "The proxy server proxy.corp.test:3128 did not accept the user name and password.  "
                "Please enter them again.";
}

void ProxySignInDialogTest::showsTheProxyAndHidesThePassword()
{
    QFETCH(int, attempt);
    QFETCH(QString, prompt);

    ProxySignInDialog dialog(QStringLiteral("proxy.corp.test:3128"), attempt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy sign-in"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("prompt"))->text(), prompt);
    auto *user = dialog.findChild<QLineEdit *>(QStringLiteral("user"));
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("password"));
    QVERIFY(user && password);
    // Focus arrives through the event loop after the window is shown, so it is polled for.
    QTRY_COMPARE(QApplication::focusWidget(), user);
    QCOMPARE(user->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // An empty user name is no answer.
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(user, QStringLiteral("r"));
    // One character is enough, with the password still empty.
    QVERIFY(ok->isEnabled());
}

void ProxySignInDialogTest::keyboardAnswers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("lastKey");
    QTest::addColumn<bool>("answered");
    // The doubled backslash is a C++ escape: one is typed, and the name comes back whole with its
    // domain part.
    QTest::newRow("Tab between the fields, Enter") << "CORP\\reader" << "open sesame" << int(Qt::Key_Return) << true;
    // An empty password is still an answer, unlike an empty user name.
    QTest::newRow("Enter on the keypad") << "reader" << "" << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << "reader" << "open sesame" << int(Qt::Key_Escape) << false;
}

void ProxySignInDialogTest::keyboardAnswers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, lastKey);
    QFETCH(bool, answered);

    // Typed into whatever has the focus, as a user would, once the modal dialog is up.
    bool typed = false;
    // Must be queued before proxySignIn blocks; it then runs inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<ProxySignInDialog *>(QApplication::activeModalWidget()));
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keyClicks(QApplication::focusWidget(), user);
        // The focus widget is looked up again after this key. If Tab did not move on, the password
        // would land in the user field and the comparison below would fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), password);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(lastKey));
        typed = true;
    });
    const std::optional<ProxyCredentials> given
        = Dialogs::standard().proxySignIn(nullptr, QStringLiteral("proxy.corp.test:3128"), 1);
    // A failed check inside the lambda returns from the lambda alone, so the flag proves that the
    // last key was sent.
    QVERIFY(typed);
    QCOMPARE(given.has_value(), answered);
    // Escape leaves the optional empty, and an empty one must not be dereferenced.
    if (answered) {
        QCOMPARE(given->user, user);
        QCOMPARE(given->password, password);
    }
}

QTEST_MAIN(ProxySignInDialogTest)
#include "tst_proxysignindialog.moc"
