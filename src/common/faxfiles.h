#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The files of one fax in the data folder's "temp" folder, named by its correlation key. A
// register row or a list item may hold any text in its correlation, so a key that is not 32
// hexadecimal digits gives no path at all. dataDir ends in a separator (Folders::DataDir()).
std::optional<QString> FaxImagePath(const QString &dataDir, QStringView correlation);
std::optional<QString> CoverNotePath(const QString &dataDir, QStringView correlation);
