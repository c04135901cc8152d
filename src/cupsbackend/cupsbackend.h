#pragma once

#include <string>

// The CUPS backend of the "Velquin Fax" printer, installed as <cups>/backend/velquin, mode 0700
// so that CUPS runs it as root. CUPS calls it as
//   velquin JOB-ID USER TITLE COPIES OPTIONS [FILE]
// with the device URI "velquin:/path/to/velquin-print" in DEVICE_URI, and without arguments to
// list the device. It opens the job's data as root, then becomes the printing user for good and
// runs velquin-print with the data on standard input: the pages and the job file are made by and
// belong to the user who printed, in that user's own print spool, and a job never reaches anyone
// else's. Nothing of the job (title, user name, options) ever becomes part of a command line:
// programs are run with argument vectors.
//
// It runs as root, so it uses the C and C++ runtime alone: no Qt and no library of the program.
namespace CupsBackend {

// The backend's exit statuses that CUPS knows.
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;

// What the backend prints when CUPS lists the devices.
inline constexpr char DeviceLine[] =
    "direct velquin \"Velquin Fax\" \"Velquin Fax (send as fax with Velquin)\"\n";

// The velquin-print program that the device URI names: "velquin:/abs/path" or
// "velquin:///abs/path"; empty for any other URI. The URI is the administrator's
// (printers.conf), never the job's.
std::string PrintProgram(const char *uri);

// Prints one job: deviceUri as DEVICE_URI gives it, userName the job's owner as CUPS names it,
// dataFile the job's data, or null for standard input. Returns the exit status for CUPS; every
// failure is reported on standard error as CUPS shows it in the job's state.
int PrintJob(const char *deviceUri, const char *userName, const char *dataFile);

} // namespace CupsBackend
