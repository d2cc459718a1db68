#pragma once

#include <QString>

// The product's names, filled into titles and texts through "%1", in the generic
// translation context.
QString applicationName();
QString applicationForDeviceName();
QString deviceName();

// A text of the window's translation context ("OrbMini"), reachable from every layer:
// the window's boxes are worded by the download and the system code too.
QString windowText(const char *sourceText);

// "%1 Error" with the display name: the title of every error box.
QString errorTitle();
