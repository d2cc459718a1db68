#pragma once

#include "ui/flowstate.h"

#include <QString>

// The wizard flow's user texts, each written once.

// What the Next button says where the flow stands.
QString nextButtonText(FlowState state);
QString downloadProgressTitle();

// The two refusals made on leaving the welcome page.
QString notAdministratorText();
QString insufficientSpaceTitle();
QString insufficientSpaceText();

// Why the machine is kept awake, as the system's list of power requests shows it.
QString keepAwakeReason();

// The question asked before the program ends at the user's request.
QString cancelConfirmationText();

// The progress page while the download waits to continue by itself: the connection
// broke, or the server answered that it is busy.
QString retryWaitText(int seconds, bool serverBusy);

// The dialog that asks for the credentials a proxy (named "host:port") wants; from the
// second attempt on it says that the last ones were refused.
QString proxySignInTitle();
QString proxySignInPrompt(const QString &proxy, int attempt);
