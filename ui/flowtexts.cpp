#include "ui/flowtexts.h"

#include "app/productnames.h"
#include "ui/orbmini.h"

QString nextButtonText()
{
    return OrbMini::tr("Next >");
}

QString pauseButtonText()
{
    return OrbMini::tr("Pause");
}

QString resumeButtonText()
{
    return OrbMini::tr("Resume");
}

QString downloadProgressTitle()
{
    return OrbMini::tr("%1 - Download Progress").arg(applicationName());
}

QString notAdministratorText()
{
    return OrbMini::tr("Unable to complete installation.\nYou must have administrative privileges to install "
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
    return OrbMini::tr("Unable to complete installation.\n300 MB of disk space is required to download and run "
                       "the installer.  Please free up additional disk space and try again.");
}

QString cancelConfirmationText()
{
    return OrbMini::tr("You must install the %1 before using your %2.\nAre you sure you want to cancel the "
                       "installation?")
        .arg(applicationForDeviceName(), deviceName());
}
