#pragma once

#include "platform/regularfile.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

// Every file of the installation, the administrator and the user that the client reads (the ini
// files, translation.ini, the country list, the cover pictures and layouts, the address book,
// cover notes, fax images) is read here: opened without waiting, only when it is a regular file
// (a symbolic link to one is followed), so a pipe or a device in place of one fails at once with
// a message naming it, and never stops a start, a window or a send.
namespace ClientFile {

// No file of the client comes near this; a larger one is refused, not read into memory.
inline constexpr qint64 MaxSize = qint64(64) << 20;

// What reading a file whole gave.
struct Contents
{
    std::optional<QByteArray> bytes; // the file's bytes, when it was read
    bool missing = false;            // nothing has that name
    QString reason;                  // why it was not read ("is a pipe"), without the name
};

// Reads the whole file when it holds at most maxSize bytes.
Contents read(const QString &fileName, qint64 maxSize = MaxSize);

// The whole file; nothing when no file has that name. Throws VelquinError "Cannot open file
// "<name>". The file <reason>." when it is something else but a regular file, larger than maxSize
// or cannot be read.
std::optional<QByteArray> readIfExists(const QString &fileName, qint64 maxSize = MaxSize);

// As readIfExists, and a missing file throws as well.
QByteArray readExisting(const QString &fileName, qint64 maxSize = MaxSize);

// Opens the file for reading piece by piece (a fax image, a picture): checked is opened on the
// file, and device reads from its descriptor while checked lives. Throws VelquinError "Cannot
// open '<name>': the file <reason>" when it cannot.
void openDevice(const QString &fileName, RegularFile &checked, QFile &device);

} // namespace ClientFile
