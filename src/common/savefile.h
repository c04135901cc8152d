#pragma once

#include <QByteArrayView>
#include <QString>

class QFileDevice;
class QSaveFile;

// Writing a file through QSaveFile so that a write that falls short (a full disk, a file-size
// limit, a quota) never replaces the old file and is reported with the system's reason. Qt 6.4's
// QSaveFile::commit() renames the new file even when its last buffered write fell short, and a
// short write leaves errorString() at "Unknown error" ("No space left on device" comes only from
// the write after it).
namespace SaveFile {

// Writes all of bytes, as many writes as the system needs. False when it cannot.
[[nodiscard]] bool write(QFileDevice &file, QByteArrayView bytes);

// Writes out what the file still buffers and commits it only when all of it is on disk; else the
// old file stays as it was and the new one goes when the QSaveFile does. False when it is not
// committed.
[[nodiscard]] bool commit(QSaveFile &file);

// Why a write or commit of the file failed, in the system's words: "No space left on device"
// where Qt would say "Unknown error".
QString errorString(QSaveFile &file);

} // namespace SaveFile
