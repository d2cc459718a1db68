#include "download/installpaths.h"

#include <QDir>

QString installFolderFor(const QString &programFilesDir)
{
    // An existing value is used as it stands, even when empty.
    const QString base = programFilesDir.isNull() ? QDir::tempPath() + QLatin1Char('/') : programFilesDir;
    const QString folder = base + QLatin1String("/Vantori/");
    // A folder that can't be made shows up when its files are opened.
    QDir().mkpath(folder);
    return folder;
}
