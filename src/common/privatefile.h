#pragma once

#include <QFileDevice>

class QSaveFile;

// The user's private documents (everything in the data folder: the register, the user's
// settings, the address book, fax images and cover notes) are readable by their owner alone.
namespace PrivateFile {

inline constexpr QFileDevice::Permissions FileMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions FolderMode = FileMode | QFileDevice::ExeOwner;

// Opens the file for writing and makes it owner-only before the first byte is written, also
// where it replaces a file others could read. False when it cannot (file.errorString() says
// why). The new file is briefly empty with the usual permissions; the data folder is the
// owner's alone, so nobody else can open it in that moment.
[[nodiscard]] bool openForWriting(QSaveFile &file);

} // namespace PrivateFile
