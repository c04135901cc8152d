#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file the program reads: opened only when it is a regular file, and without waiting on a pipe
// or a device, so a pipe put in place of a file fails at once instead of stopping the reader.
// A file the program also deletes (a printed document, its print job file) is never reached
// through a final symbolic link, and it is deleted only while its name still leads to the very
// file that was opened, so a name swapped in the meantime is left alone. A file it only reads
// may be a link to a regular file, as installations link their files in.
class RegularFile
{
public:
    enum class FinalLink
    {
        Refuse,
        Follow,
    };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // Opens path for reading. False, with errorString() saying why, when path cannot be opened
    // or is a folder, a pipe, a device or anything else but a regular file, or (unless links
    // are followed) a symbolic link.
    [[nodiscard]] bool open(const QString &path, FinalLink link = FinalLink::Refuse);
    bool isOpen() const { return m_descriptor >= 0; }
    // True when the last open failed because nothing has that name.
    bool isMissing() const { return m_missing; }
    const QString &path() const { return m_path; }
    // The open descriptor, for reading from any thread; it stays this object's.
    int descriptor() const { return m_descriptor; }

    // The whole file, when it holds at most maxSize bytes; nothing, with errorString(), when it
    // holds more or cannot be read.
    std::optional<QByteArray> readAll(qint64 maxSize);

    // Deletes the file by the name it was opened with, when that name still leads to it. A name
    // that no longer exists counts as deleted. False, with errorString(), otherwise.
    [[nodiscard]] bool remove();

    // One line naming the file and the reason.
    const QString &errorString() const { return m_error; }
    // The reason alone, for a message that names the file itself.
    const QString &reason() const { return m_reason; }

private:
    bool fail(const QString &reason);

    QString m_path;
    int m_descriptor = -1;
    bool m_missing = false;
    QString m_reason;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_error;
};
