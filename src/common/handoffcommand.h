#pragma once

// The command line by which the fax printer hands its print job files to the program:
// "velquin --if-running JOBFILE...". The program hands the files over only to a running server
// instance; with none it ends with NotRunningExitCode and leaves them where they are. The fax
// printer starts the program this way, as the printing user and without a display, so its jobs
// wait in the print spool for the user's next start instead of starting a cabinet nobody sees.
namespace HandOff {

inline constexpr char IfRunningOption[] = "--if-running";
inline constexpr int NotRunningExitCode = 3;

} // namespace HandOff
