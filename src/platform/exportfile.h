#pragma once

#include <QFile>
#include <QString>

// A file the user names for the program to write (a contacts export, a transmission report, the
// cabinet's list): written whole to a new file beside it, which then takes its name, so a
// failed write leaves the old file as it was.
//
// The name is treated as the kernel treats a name that a program opens for writing in a folder
// other users share:
// - a final symbolic link is followed only where the kernel's protection of shared folders
//   would follow it: the link is the user's own, or its folder is not both sticky and writable
//   by everyone, or the link belongs to the folder's owner. A link another user planted in
//   /tmp never leads the program to a file of the user's;
// - a pipe, a device, a socket or a folder is never replaced: it is refused with its kind named;
// - a regular file that is there keeps its mode (a new one is made with newFileMode, less the
//   process's umask for Shared).
class ExportFile
{
public:
    enum class NewFileMode
    {
        Private, // readable by the owner alone
        Shared,  // what the umask allows, as a file any program makes
    };

    ExportFile() = default;
    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // Checks the name and opens the new file beside the file it names. False, with reason(),
    // when the name may not or cannot be written.
    [[nodiscard]] bool open(const QString &path, NewFileMode newFileMode);
    // The open new file, to write into.
    QIODevice &device() { return m_file; }
    // Writes what is still buffered, makes it durable, gives it the mode and the name. False,
    // with reason(), when any step fails; the new file is gone then and the old one unchanged.
    [[nodiscard]] bool commit();
    // The file the name leads to (after the links that were followed).
    const QString &target() const { return m_target; }

    // Why the last step failed, in words that follow the file's name ("is a pipe"), or a
    // system message.
    const QString &reason() const { return m_reason; }

private:
    bool fail(const QString &reason);
    void discard();

    QString m_target;
    QString m_temporary;
    QFile m_file;
    int m_descriptor = -1;
    unsigned m_mode = 0;
    QString m_reason;
};
