#pragma once

#include <QString>

// The three folder values of the client. Each ends in a separator, and every client path is a
// folder value followed by a relative name ("temp/" + key + ".TIF").
//  - ProgramDir: the executable's folder, where the installation files are;
//  - DataDir: "Velquin" in the user's documents folder, everything the client writes;
//  - ServerRoot: the server software's root folder, from path.ini.
namespace Folders {

inline constexpr char16_t ProductName[] = u"Velquin";
// The server root when path.ini does not name one.
inline constexpr char16_t DefaultServerRoot[] = u"/srv/faxsrv";

QString ProgramDir();
QString DataDir();
QString ServerRoot();

// The folder of the program's shared libraries and loadable parts: the program folder of an
// installation, bin/ of a build. Found from this library's own file, so every program and test
// finds the parts wherever its own file is.
QString partsDir();

// The start-up steps, in order: the installation's code page ([APP] CODEPAGE of
// ini/params.ini), the server root from path.ini, the server's web folders when
// missing, then the program and data folders (the data folder and its "temp" created when the
// data folder is missing). Folder creation never reports an error: a folder that cannot be
// made shows later as a failure of what uses it.
void runStartupSteps(const QString &programDir, const QString &documentsDir);

// The cabinet's folder check: the data folder and its "fax", "temp" and "address" folders,
// each made when missing; a newly made "address" folder gets an address book with one sample
// contact. An existing "address" folder is left as it is.
void checkDataFolders();

} // namespace Folders

// Path unchanged when empty or already ending in a separator, else with one appended.
QString WithTrailingBackslash(const QString &path);
