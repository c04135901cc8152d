/*
 * Wraps ExportFile so that a failure to open, write or commit a file the user named becomes a
 * VelquinError naming what was written and where. The static write opens, writes and commits in a
 * single call.
 */
#include "userexport.h"

#include "common/velquinerror.h"

#include <QDir>

UserExport::UserExport(const QString &path, const QString &what, ExportFile::NewFileMode mode)
    : m_path(path), m_what(what)
{
    if (!m_file.open(path, mode))
        fail(m_file.reason());
}

void UserExport::commit()
{
    if (!m_file.commit())
        fail(m_file.reason());
}

void UserExport::write(const QString &path, const QString &what, ExportFile::NewFileMode mode,
                       const QByteArray &contents)
{
    UserExport file(path, what, mode);
    // A short write is a failure. fail throws, so commit is never reached and the named file stays
    // as it was.
    if (file.device().write(contents) != contents.size())
        file.fail(file.device().errorString());
    file.commit();
}

void UserExport::fail(const QString &reason) const
{
    throw VelquinError(QStringLiteral("Cannot write %1 to %2: %3")
                           .arg(m_what, QDir::toNativeSeparators(m_path), reason));
}
