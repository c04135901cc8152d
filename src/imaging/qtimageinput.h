#pragma once

#include "imaging/imagedocument.h"

#include <QByteArrayList>

// Pages that Qt reads (BMP, PNG, JPEG, GIF, ...) come from a loadable part of their own,
// velquin_qtimage: only that part needs Qt Gui, whose libraries take longer to load than a
// fax page takes to convert, so a program that converts TIFFs never loads them. These are the
// part's two entry points.
inline constexpr char16_t QtImagePartName[] = u"velquin_qtimage.so";

// The formats Qt can read, by their lower-case names ("bmp", "png", ...).
inline constexpr char QtImageFormatsSymbol[] = "velquinQtImageFormats";
using QtImageFormatsFunction = QByteArrayList (*)();

// The document of the image on the device, or null when Qt cannot read it (with an empty format
// Qt decides by the contents). Throws VelquinError where a page is too large.
inline constexpr char OpenQtImageSymbol[] = "velquinOpenQtImage";
using OpenQtImageFunction = ImageDocument *(*)(QIODevice &device, const QString &name,
                                               const QByteArray &format, const FaxLimits &limits);
