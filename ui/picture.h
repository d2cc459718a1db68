#pragma once

#include <QPixmap>
#include <QString>

// A compiled-in picture, read as PNG and then once more as JPG; null when neither reads.
QPixmap loadPicture(const QString &path);
