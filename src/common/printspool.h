#pragma once

#include <QString>
#include <QStringList>

// The user's print spool: where the fax printer leaves each printed document's fax pages and its
// print job file until Velquin takes them. It is "<home>/.local/share/velquin/spool", built from
// the home folder alone (not XDG_DATA_HOME): the printer service knows a user's home folder and
// nothing of the session's environment, and both sides must name the same folder.
//
// The folder is the user's alone (0700, owned by the user): job files are read and their files
// deleted by the program, so nobody else may place or swap a file there.
namespace PrintSpool {

inline constexpr char16_t JobSuffix[] = u".job";

// The folder for the home folder home (default: the current user's), absolute, no trailing
// separator.
QString folder(const QString &home = QString());

// Makes the folder when missing, owner-only, and makes sure it is the user's alone. Throws
// VelquinError with a message the user can act on when it cannot be made, belongs to another
// user or others may write to it.
void prepare(const QString &home = QString());

// The job files waiting in the user's spool, oldest first, as absolute paths: regular files
// named "*.job". Empty when the folder is missing or not the user's alone.
QStringList waitingJobs(const QString &home = QString());

// The spool folders of the installation's printer drivers: [APP] SPOOLDIRS of the program
// folder's ini/params.ini, folders separated by ';' (a relative one is taken from the program
// folder). Empty entries are skipped.
QStringList listedFolders();

// Whether candidate is a print spool: the user's own or one of listedFolders. Folders are
// compared by their canonical paths (symbolic links and ".." resolved), so no spelling of another
// folder passes for a spool; a folder that does not exist is none.
bool isSpool(const QString &candidate);

// Whether path names a job file ("*.job") of a print spool that no longer exists: taken and
// deleted by the program already.
bool isTaken(const QString &path);

} // namespace PrintSpool
