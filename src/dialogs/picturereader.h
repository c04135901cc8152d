#pragma once

#include <QImage>
#include <QString>

// A picture file of the installation shown in a window (a cover page preview, the logo), read as
// PictureFile reads it: a pipe in its place fails at once, and a bitmap cut short is refused.
// Throws VelquinError naming the file and why when it cannot be shown.
QImage ReadPicture(const QString &fileName);
