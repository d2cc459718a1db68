#include "ui/orbmini.h"

#include "download/installpaths.h"
#include "system/platform.h"

QString OrbMini::installFolder() const
{
    return installFolderFor(m_services.platform->programFilesDir());
}

QString OrbMini::setupFilePath() const
{
    return installFolder() + setupFileName();
}

QString OrbMini::md5FilePath() const
{
    return installFolder() + recordFileName();
}

QString OrbMini::tmpFilePath() const
{
    return installFolder() + tmpFileName();
}
