/*
 * Builds the wizard's wording afresh on each call and keeps no state. Nearly every function passes
 * an English source text to windowText and only then fills the numbered placeholders, so the
 * lookup sees the fixed text and not a product name or a number. Callers whose values change, such
 * as the retry countdown, simply ask again.
 */
#include "ui/flowtexts.h"

#include "system/producttexts.h"

QString nextButtonText(FlowState state)
{
    // Without a default label, a compiler can warn when a new FlowState has no case here.
    switch (state) {
    case FlowState::Welcome:
        break;
    case FlowState::Downloading:
        return windowText("Pause");
    case FlowState::Paused:
        return windowText("Resume");
    }
    return windowText("Next >");
}

QString downloadProgressTitle()
{
    return windowText("%1 - Download Progress").arg(applicationName());
}

QString notAdministratorText()
{
    return windowText("Unable to complete installation.\nYou must have administrative privileges to install "
                      "the %1.  Please login as an administrator and try again.")
        .arg(applicationName());
}

QString insufficientSpaceTitle()
{
    // Shown as written in every language.
    return QStringLiteral("Insufficient disk space");
}

QString insufficientSpaceText()
{
    return windowText("Unable to complete installation.\n300 MB of disk space is required to download and run "
                      "the installer.  Please free up additional disk space and try again.");
}

QString keepAwakeReason()
{
    return windowText("Downloading the %1 setup program").arg(applicationName());
}

QString cancelConfirmationText()
{
    // Both names go in with one arg call, so a "%2" inside the first would not be replaced by the
    // second.
    return windowText("You must install the %1 before using your %2.\nAre you sure you want to cancel the "
                      "installation?")
        .arg(applicationForDeviceName(), deviceName());
}

QString retryWaitText(int seconds, bool serverBusy)
{
    // MiniProgress rounds the wait up and never passes less than 1: 2001 ms left reads as 3 s.
    return (serverBusy ? windowText("The server is busy.  Trying again in %1 s…")
                       : windowText("Connection lost.  Trying again in %1 s…"))
        .arg(seconds);
}

QString proxySignInTitle()
{
    return windowText("Proxy sign-in");
}

QString proxySignInPrompt(const QString &proxy, int attempt)
{
    return (attempt > 1 ? windowText("The proxy server %1 did not accept the user name and password.  "
                                     "Please enter them again.")
                        : windowText("The proxy server %1 requires a user name and password."))
        .arg(proxy);
}
