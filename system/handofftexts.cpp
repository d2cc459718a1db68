#include "system/handofftexts.h"

#include "app/productnames.h"

#include <QCoreApplication>

QString errorAfterCompleteText()
{
    return QCoreApplication::translate(
        "OrbMini", "Unknown download problem. Please contact our customer support team for assistance.");
}

QString setupNotStartedTitle()
{
    return applicationName();
}

QString setupNotStartedText()
{
    return QCoreApplication::translate(
               "OrbMini",
               "The %1 installation was interrupted before your new software was fully installed.  "
               "You can rerun this installation at another time to complete the software setup.")
        .arg(applicationName());
}
