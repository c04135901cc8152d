#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file of the user's that the program reads and then deletes, such as a printed document and
// its print job file. It is opened only when it is a regular file: never through a final
// symbolic link, and without waiting on a pipe or a device. It is deleted only while its name
// still leads to the very file that was opened, so a name swapped in the meantime is left alone.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // Opens path for reading. False, with errorString() saying why, when path cannot be opened
    // or is a symbolic link, a folder, a pipe, a device or anything else but a regular file.
    [[nodiscard]] bool open(const QString &path);
    bool isOpen() const { return fDescriptor >= 0; }
    const QString &Path() const { return fPath; }
    // The open descriptor, for reading from any thread; it stays this object's.
    int descriptor() const { return fDescriptor; }

    // The whole file, when it holds at most maxSize bytes; nothing, with errorString(), when it
    // holds more or cannot be read.
    std::optional<QByteArray> readAll(qint64 maxSize);

    // Deletes the file by the name it was opened with, when that name still leads to it. A name
    // that no longer exists counts as deleted. False, with errorString(), otherwise.
    [[nodiscard]] bool remove();

    // One line naming the file and the reason.
    const QString &errorString() const { return fError; }

private:
    bool fail(const QString &reason);

    QString fPath;
    int fDescriptor = -1;
    quint64 fDevice = 0;
    quint64 fInode = 0;
    QString fError;
};
