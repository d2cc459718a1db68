#pragma once

#include "system/versiongate.h"

#include <QString>
#include <QtGlobal>

struct Services;

// The refusal shown for a Windows older than XP, by the version gate and by the
// administrator check when the system lacks its functions.
QString unsupportedWindowsTitle();
QString unsupportedWindowsText();

// Writes 1 to *isAdministrator for an administrator, else 0, and returns 0 or the
// status of the failing system call. Ends the process (code 9) with a message when
// the system lacks the functions the check needs.
int checkAdministrator(int *isAdministrator, const Services &services);

// Free bytes strictly greater than the requirement, compared as unsigned 32-bit
// numbers for the low word: 4 GiB or more always suffice.
bool freeSpaceExceeds(quint64 freeBytes, qint32 required);

// "Disk space req: %1, avail: [%2:%3] in %4"
QString diskSpaceLine(qint32 required, quint64 freeBytes, const QString &canonicalPath);
