/*
 * Loads a picture by path, trying the second format only after the first fails.
 */
#include "ui/picture.h"

QPixmap loadPicture(const QString &path)
{
    QPixmap pixmap;
    if (!pixmap.load(path, "PNG"))
        pixmap.load(path, "JPG");
    return pixmap;
}
