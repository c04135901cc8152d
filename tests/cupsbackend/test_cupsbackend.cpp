#include "cupsbackend/cupsbackend.h"

#include <gtest/gtest.h>

#include <string>

TEST(CupsBackend, DeviceUriNamesAnAbsoluteProgram)
{
    struct Case
    {
        const char *uri;
        const char *program;
    };
    const Case cases[] = {
        {"velquin:/usr/bin/velquin-print", "/usr/bin/velquin-print"},
        {"velquin:///usr/bin/velquin-print", "/usr/bin/velquin-print"},
        {"velquin:bin/velquin-print", ""},   // relative: it would depend on the working folder
        {"velquin://bin/velquin-print", ""}, // a host part is no path
        {"velquin:", ""},
        {"ipp://printer/velquin-print", ""},
        {"VELQUIN:/usr/bin/velquin-print", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CupsBackend::PrintProgram(c.uri), c.program) << (c.uri ? c.uri : "(none)");
}

// Jobs that cannot be printed end before anything runs, with a reason CUPS shows in the job's
// state.
TEST(CupsBackend, RefusedJobsSayWhy)
{
    struct Case
    {
        const char *uri;
        const char *user;
        const char *reason;
    };
    const Case cases[] = {
        {"socket://127.0.0.1", "root", "ERROR: The printer's device URI must be velquin:"},
        {nullptr, "root", "ERROR: The printer's device URI must be velquin:"},
        {"velquin:/usr/bin/velquin-print", "root", "ERROR: Jobs printed by root are not faxed"},
        {"velquin:/usr/bin/velquin-print", "no-such-user-vq",
         "ERROR: The user who printed, "
         "\"no-such-user-vq\", is not known"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        const int status = CupsBackend::PrintJob(c.uri, c.user, nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, CupsBackend::Failed) << c.reason;
        EXPECT_EQ(said.rfind(c.reason, 0), 0U) << said;
    }
}
