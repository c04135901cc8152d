#include "cupsbackend/cupsbackend.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Job data the backend cannot use is refused with the reason of the call that failed, before
// anything runs as the user; a FIFO in its place does not hold the backend.
TEST(CupsBackend, JobDataThatCannotBeReadIsRefusedWithItsReason)
{
    // Any user but root passes the checks before the data is opened.
    const passwd *self = ::getpwuid(::getuid());
    const std::string user = ::getuid() != 0 && self ? self->pw_name : "nobody";
    if (!::getpwnam(user.c_str()))
        GTEST_SKIP() << "no user but root to print as";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (base + "/link").c_str()), 0);
    struct Case
    {
        std::string file;
        const char *reason;
    };
    const Case cases[] = {
        {base + "/missing", "No such file or directory"},
        {base + "/link", "Too many levels of symbolic links"},
        {base, "it is not a regular file."},
        {base + "/fifo", "it is not a regular file."},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        const int status =
            CupsBackend::PrintJob("velquin:/usr/bin/velquin-print", user.c_str(), c.file.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, CupsBackend::Failed) << c.file;
        EXPECT_EQ(said, "ERROR: Cannot read the job's data " + c.file + ": " + c.reason + "\n");
    }
}
