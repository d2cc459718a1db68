#pragma once

#include "ui/dialogs.h"

#include <QList>

#include <functional>
#include <optional>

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
    // The proxy's sign-in: each ask takes the next answer (none: Cancel), and once they
    // are spent the user cancels. Each ask is recorded as "proxy attempt".
    mutable QList<std::optional<ProxyCredentials>> proxyAnswers;
    mutable QStringList proxyAsks;
    // Runs once a box has been recorded, before it "closes": a test can let the event
    // loop go on meanwhile, as it does under a real modal box.
    std::function<void()> whileOpen;
    // Called while the proxy's sign-in is asked for, before its answer is given.
    std::function<void()> whileSigningIn;

    void critical(QWidget *parent, const QString &title, const QString &text,
                  QMessageBox::StandardButton button) const override
    {
        shown.append({QStringLiteral("critical"), parent, title, text, button});
        if (whileOpen)
            whileOpen();
    }
    void warning(QWidget *parent, const QString &title, const QString &text,
                 QMessageBox::StandardButton button) const override
    {
        shown.append({QStringLiteral("warning"), parent, title, text, button});
        if (whileOpen)
            whileOpen();
    }
    std::optional<ProxyCredentials> proxySignIn(QWidget *, const QString &proxy, int attempt) const override
    {
        proxyAsks.append(proxy + QLatin1Char(' ') + QString::number(attempt));
        if (whileSigningIn)
            whileSigningIn();
        return proxyAnswers.isEmpty() ? std::nullopt : proxyAnswers.takeFirst();
    }
};
