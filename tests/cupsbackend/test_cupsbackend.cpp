#include "cupsbackend/cupsbackend.h"

#include <gtest/gtest.h>

#include <QFile>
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
        CupsBackend::Job job;
        job.deviceUri = c.uri;
        job.userName = c.user;
        job.authUid = "0";
        testing::internal::CaptureStderr();
        const int status = CupsBackend::PrintJob(job);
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
    const std::string uid = std::to_string(::getpwnam(user.c_str())->pw_uid);
    for (const Case &c : cases) {
        CupsBackend::Job job;
        job.deviceUri = "velquin:/usr/bin/velquin-print";
        job.userName = user.c_str();
        job.dataFile = c.file.c_str();
        job.authUid = uid.c_str();
        testing::internal::CaptureStderr();
        const int status = CupsBackend::PrintJob(job);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, CupsBackend::Failed) << c.file;
        EXPECT_EQ(said, "ERROR: Cannot read the job's data " + c.file + ": " + c.reason + "\n");
    }
}

// The user a job names is the client's claim (lp -U): a job goes ahead only when CUPS
// authenticated that user as its sender, and says why in the job's state otherwise.
TEST(CupsBackend, JobsOfAUserCupsDidNotAuthenticateAreRefused)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user \"nobody\" to print as";
    const std::string other = std::to_string(nobody->pw_uid - 1);
    const std::string notAuthenticated = "ERROR: CUPS did not authenticate the sender of this job "
                                         "as \"nobody\", so it is not given to that user's "
                                         "Velquin.";
    struct Case
    {
        const char *authUid;
        std::string reason;
    };
    const Case cases[] = {
        {nullptr, notAuthenticated},
        {"", notAuthenticated},
        {"65534x", notAuthenticated},
        {"-1", notAuthenticated},
        {"99999999999999999999", notAuthenticated},
        {other.c_str(), "ERROR: The job names the user \"nobody\", but CUPS authenticated another "
                        "user (uid " +
                            other + ") as its sender; the fax was not taken.\n"},
        {"0", "ERROR: The job names the user \"nobody\", but CUPS authenticated another user "
              "(uid 0) as its sender; the fax was not taken.\n"},
    };
    for (const Case &c : cases) {
        CupsBackend::Job job;
        job.deviceUri = "velquin:/usr/bin/velquin-print";
        job.userName = "nobody";
        job.dataFile = "/nonexistent/data";
        job.authUid = c.authUid;
        testing::internal::CaptureStderr();
        const int status = CupsBackend::PrintJob(job);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, CupsBackend::Failed) << (c.authUid ? c.authUid : "(none)");
        EXPECT_EQ(said.rfind(c.reason, 0), 0U) << said;
    }
}

// The paper comes from the job's own choice (PageSize, else media), else the queue's default in
// its PPD; velquin-print decides whether the printer has it.
TEST(CupsBackend, JobPaperIsTheJobsChoiceElseTheQueuesDefault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ppd = dir.filePath(QStringLiteral("queue.ppd"));
    QFile file(ppd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("*PPD-Adobe: \"4.3\"\r\n*OpenUI *PageSize/Page Size: PickOne\r\n"
               "*DefaultPageSize: Legal\r\n*PageSize A4/A4: \"\"\r\n");
    file.close();
    const std::string queue = ppd.toStdString();
    const std::string longName(100, 'x');
    struct Case
    {
        std::string options;
        const char *ppd;
        std::string paper;
    };
    const Case cases[] = {
        {"finishings=3 PageSize=Letter number-up=1", queue.c_str(), "Letter"},
        {"media=na_letter_8.5x11in", queue.c_str(), "na_letter_8.5x11in"},
        {"media=Letter,Manual PageSize=A4", queue.c_str(), "A4"},
        {"pagesize='A4' job-name=\"x y\"", queue.c_str(), "A4"},
        {"job-name='PageSize=Letter' media=a\\ b", nullptr, "a b"},
        {"finishings=3 number-up=1", queue.c_str(), "Legal"},
        {"", "/nonexistent/queue.ppd", ""},
        {"", nullptr, ""},
        {"PageSize=" + longName, nullptr, std::string(64, 'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CupsBackend::JobPaper(c.options.c_str(), c.ppd), c.paper) << c.options;
}
