#pragma once

#include "system/platform.h"
#include "system/versiongate.h"

#include <QString>
#include <QtGlobal>

// The refusal shown for a Windows older than the program needs, by the version gate and
// by the administrator check when the system lacks its functions.
QString unsupportedWindowsTitle();
QString unsupportedWindowsText();

// Whether the user is an administrator, with the failing call's status, or that the
// system lacks the functions the check needs. The caller decides what to show.
Platform::AdministratorAnswer checkAdministrator(const Platform &platform);

// Free bytes strictly greater than the requirement, compared as unsigned 32-bit
// numbers for the low word: 4 GiB or more always suffice.
bool freeSpaceExceeds(quint64 freeBytes, qint32 required);

// "Disk space req: %1, avail: [%2:%3] in %4"
QString diskSpaceLine(qint32 required, quint64 freeBytes, const QString &canonicalPath);
