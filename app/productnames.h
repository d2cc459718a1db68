#pragma once

#include <QObject>
#include <QString>

// The product's names, filled into titles and texts through "%1".
inline QString applicationName() { return QObject::tr("Vantori Zoroduz Application"); }
inline QString applicationForDeviceName() { return QObject::tr("Vantori Zoroduz Application for Pello"); }
inline QString deviceName() { return QObject::tr("Pello Reader"); }
