// velquin-cups-backend, installed as the CUPS backend "velquin" (src/cupsbackend/cupsbackend.h).
#include "cupsbackend/cupsbackend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc == 1) {
        std::fputs(CupsBackend::DeviceLine, stdout);
        return CupsBackend::Ok;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: velquin JOB-ID USER TITLE COPIES OPTIONS [FILE]\n");
        return CupsBackend::Failed;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return CupsBackend::PrintJob(std::getenv("DEVICE_URI"), argv[2], argc == 7 ? argv[6] : nullptr);
}
