#pragma once

#include "platform/exportfile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Every file the user names for the program to write (a contacts export, a transmission
// report, the cabinet's list) is written through this, the way ExportFile describes: a link
// another user planted in a shared folder is not followed, a pipe or device is never replaced, an
// existing file keeps its mode, and a failed write leaves the old file as it was. Failures throw
// VelquinError "Cannot write <what> to <path>: <reason>".
class UserExport
{
public:
    // Opens the new file for the name; throws when the name may not or cannot be written.
    UserExport(const QString &path, const QString &what, ExportFile::NewFileMode mode);

    QIODevice &device() { return m_file.device(); }
    // Puts the written file in place; throws when writing or that fails. Without it the file
    // named is left as it was.
    void commit();

    // The whole contents at once.
    static void write(const QString &path, const QString &what, ExportFile::NewFileMode mode,
                      const QByteArray &contents);

private:
    [[noreturn]] void fail(const QString &reason) const;

    QString m_path;
    QString m_what;
    ExportFile m_file;
};
