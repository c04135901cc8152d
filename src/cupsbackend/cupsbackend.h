#pragma once

#include <string>

// The CUPS backend of the "Velquin Fax" printer, installed as <cups>/backend/velquin, mode 0700
// so that CUPS runs it as root. CUPS calls it as
//   velquin JOB-ID USER TITLE COPIES OPTIONS [FILE]
// with the device URI "velquin:/path/to/velquin-print" in DEVICE_URI, and without arguments to
// list the device. It opens the job's data as root, then becomes the printing user for good and
// runs velquin-print with the data on standard input: the pages and the job file are made by and
// belong to the user who printed, in that user's own print spool, and a job never reaches anyone
// else's. The user a job names is only what the client claimed: a job goes ahead only when CUPS
// authenticated that very user (AUTH_UID, which CUPS sets for a job whose sender it checked,
// e.g. by the peer credentials of its local socket). Nothing of the job (title, user name,
// options) ever becomes part of a command line: programs are run with argument vectors.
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

// The paper a job prints on, as CUPS gives it: the job's PageSize or media option from options
// (CUPS's "name=value ..." string), else the queue's default from the PPD file at ppdPath; empty
// when neither names one (velquin-print then takes the system's paper). velquin-print decides
// whether the fax printer has that paper.
std::string JobPaper(const char *options, const char *ppdPath);

// One job as CUPS hands it to the backend; every member may be null.
struct Job
{
    const char *deviceUri = nullptr; // DEVICE_URI
    const char *userName = nullptr;  // the job's owner as CUPS names it
    const char *options = nullptr;   // the job's options
    const char *dataFile = nullptr;  // the job's data, or null for standard input
    const char *authUid = nullptr;   // AUTH_UID: the user CUPS authenticated as the sender
    const char *ppd = nullptr;       // PPD: the queue's PPD file
};

// Prints one job. Returns the exit status for CUPS; every failure is reported on standard error
// as CUPS shows it in the job's state.
int PrintJob(const Job &job);

} // namespace CupsBackend
