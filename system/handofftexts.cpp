/*
 * Builds the texts of the hand-off boxes anew at each call, from windowText and applicationName.
 */
#include "system/handofftexts.h"

#include "system/producttexts.h"

QString errorAfterCompleteText()
{
    return windowText("Unknown download problem. Please contact our customer support team for assistance.");
}

QString setupNotStartedTitle()
{
    return applicationName();
}

QString setupNotStartedText()
{
    // The name replaces %1 only after windowText returns, so the sentence passed in is the same
    // whatever the name is.
    return windowText("The %1 installation was interrupted before your new software was fully installed.  "
                      "You can rerun this installation at another time to complete the software setup.")
        .arg(applicationName());
}
