/*
 * Compares the free bytes at the install folder with the required amount, logging both before it
 * returns the verdict.
 */
#include "ui/orbmini.h"

#include "system/platform.h"
#include "system/systemchecks.h"

#include <QDebug>
#include <QDir>

bool OrbMini::hasFreeSpace(int required) const
{
    // canonicalPath() is empty for a folder that does not exist; the POSIX platform then answers 0
    // bytes.
    const QString folder = QDir(installFolder()).canonicalPath();
    const quint64 freeBytes = m_services.platform->freeBytes(folder);
    qDebug().noquote() << diskSpaceLine(required, freeBytes, folder);
    return freeSpaceExceeds(freeBytes, required);
}
