/*
 * Words the refusal for an old Windows and puts the platform's raw answers into the form callers
 * compare or log.
 */
#include "system/systemchecks.h"

#include "system/producttexts.h"
#include "system/productwords.h"

#include <QObject>

QString unsupportedWindowsTitle()
{
    return errorTitle();
}

QString unsupportedWindowsText()
{
    return QObject::tr(unsupportedWindowsSource).arg(applicationName());
}

Platform::AdministratorAnswer checkAdministrator(const Platform &platform)
{
    Platform::AdministratorAnswer answer = platform.administrator();
    // Missing functions force the flag to 0 and other nonzero values become 1; the status passes
    // through unchanged.
    answer.flag = !answer.functionsMissing && answer.flag ? 1 : 0;
    return answer;
}

bool freeSpaceExceeds(quint64 freeBytes, qint32 required)
{
    const quint32 high = quint32(freeBytes >> 32);
    const quint32 low = quint32(freeBytes & 0xFFFFFFFFu);
    // 5 GiB free splits into high 1 and low 1 GiB, so the low word alone would fail a 1.5 GiB
    // requirement.
    return high != 0 || low > quint32(required);
}

QString diskSpaceLine(qint32 required, quint64 freeBytes, const QString &canonicalPath)
{
    return QStringLiteral("Disk space req: %1, avail: [%2:%3] in %4")
        .arg(required)
        .arg(quint32(freeBytes >> 32))
        .arg(quint32(freeBytes & 0xFFFFFFFFu))
        .arg(canonicalPath);
}
