/*
 * Translates at every call and caches nothing, so each name follows the translator installed at
 * that moment.
 */
#include "system/producttexts.h"

#include "system/productwords.h"

#include <QCoreApplication>
#include <QObject>

QString applicationName()
{
    return QObject::tr(applicationNameSource);
}

QString applicationForDeviceName()
{
    return QObject::tr("Vantori Zoroduz Application for Pello");
}

QString deviceName()
{
    return QObject::tr("Pello Reader");
}

QString windowText(const char *sourceText)
{
    return QCoreApplication::translate("OrbMini", sourceText);
}

QString errorTitle()
{
    // The name goes in after the lookup, because "%1 Error" itself is the translation key.
    return windowText(errorTitleSource).arg(applicationName());
}
