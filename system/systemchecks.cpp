#include "system/systemchecks.h"

#include "app/productnames.h"
#include "app/services.h"
#include "system/platform.h"
#include "ui/dialogs.h"

#include <QObject>

QString unsupportedWindowsTitle()
{
    return QObject::tr("%1 Error").arg(applicationName());
}

QString unsupportedWindowsText()
{
    return QObject::tr("Sorry, the %1 requires Windows XP or later!").arg(applicationName());
}

int checkAdministrator(int *isAdministrator, const Services &services)
{
    *isAdministrator = 0;
    const Platform::AdministratorAnswer answer = services.platform->administrator();
    if (answer.functionsMissing) {
        services.dialogs->critical(nullptr, unsupportedWindowsTitle(), unsupportedWindowsText(), QMessageBox::Ok);
        services.endProcess(ExitCode::SecurityFunctionsMissing);
        return answer.status;
    }
    *isAdministrator = answer.flag ? 1 : 0;
    return answer.status;
}

bool freeSpaceExceeds(quint64 freeBytes, qint32 required)
{
    const quint32 high = quint32(freeBytes >> 32);
    const quint32 low = quint32(freeBytes & 0xFFFFFFFFu);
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
