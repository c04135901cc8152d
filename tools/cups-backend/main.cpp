// velquin-cups-backend, installed as the CUPS backend "velquin" (src/cupsbackend/cupsbackend.h).
#include "cupsbackend/cupsbackend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Called with no arguments, a CUPS backend reports its device, so only the device line is
    // printed.
    if (argc == 1) {
        std::fputs(CupsBackend::DeviceLine, stdout);
        return CupsBackend::Ok;
    }
    // Five job arguments follow the program name, and an optional file name comes seventh.
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: velquin JOB-ID USER TITLE COPIES OPTIONS [FILE]\n");
        return CupsBackend::Failed;
    }
    // A write to a closed connection then fails instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    CupsBackend::Job job;
    job.deviceUri = std::getenv("DEVICE_URI");
    job.userName = argv[2];
    job.options = argv[5];
    job.dataFile = argc == 7 ? argv[6] : nullptr;
    job.authUid = std::getenv("AUTH_UID");
    job.ppd = std::getenv("PPD");
    return CupsBackend::PrintJob(job);
}
