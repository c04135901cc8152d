#include "cupsbackend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CupsBackend {

namespace {

constexpr char Scheme[] = "velquin:";

int Fail(const std::string &message)
{
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return Failed;
}

// The user's own runtime folder, where the user's running Velquin keeps its objects; empty when
// the system has none for the user.
std::string RuntimeFolder(uid_t uid)
{
    const std::string folder = "/run/user/" + std::to_string(uid);
    struct stat info
    {
    };
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
        return {};
    return folder;
}

// Becomes the user for good: groups, group, then user; fails unless root cannot come back.
bool BecomeUser(const passwd &user)
{
    if (::geteuid() != 0)
        return ::getuid() == user.pw_uid;
    if (::initgroups(user.pw_name, user.pw_gid) != 0 || ::setgid(user.pw_gid) != 0 ||
        ::setuid(user.pw_uid) != 0)
        return false;
    return ::setuid(0) != 0 && ::getuid() == user.pw_uid && ::geteuid() == user.pw_uid;
}

} // namespace

std::string PrintProgram(const char *uri)
{
    if (!uri || std::strncmp(uri, Scheme, sizeof(Scheme) - 1) != 0)
        return {};
    std::string path = uri + sizeof(Scheme) - 1;
    if (path.rfind("//", 0) == 0)
        path.erase(0, 2);
    if (path.empty() || path[0] != '/')
        return {};
    return path;
}

int PrintJob(const char *deviceUri, const char *userName, const char *dataFile)
{
    const std::string program = PrintProgram(deviceUri);
    if (program.empty())
        return Fail("The printer's device URI must be velquin:/path/to/velquin-print; add the "
                    "printer again with velquin-add-printer.");

    // The user as CUPS names the job's owner. Root's jobs are refused: Velquin is a program of
    // the desktop user, and a fax printer should not run anything as root.
    errno = 0;
    const passwd *found = ::getpwnam(userName);
    if (!found)
        return Fail(std::string("The user who printed, \"") + userName +
                    "\", is not known on this computer; the fax was not taken.");
    if (found->pw_uid == 0)
        return Fail("Jobs printed by root are not faxed; print as the user who runs Velquin.");
    const passwd user = *found;
    const std::string name = user.pw_name;
    const std::string home = user.pw_dir ? user.pw_dir : "";
    if (home.empty() || home[0] != '/')
        return Fail("The user \"" + name + "\" has no home folder for the print spool.");

    // The job's data, opened now while the backend may still read CUPS's spool file.
    int input = STDIN_FILENO;
    if (dataFile) {
        // O_NONBLOCK: a FIFO in the data's place must not hold the backend before it is refused.
        input = ::open(dataFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (input < 0) {
            // Kept at once: building the message may change errno.
            const int error = errno;
            return Fail(std::string("Cannot read the job's data ") + dataFile + ": " +
                        std::strerror(error));
        }
        struct stat info
        {
        };
        if (::fstat(input, &info) != 0) {
            const int error = errno;
            ::close(input);
            return Fail(std::string("Cannot read the job's data ") + dataFile + ": " +
                        std::strerror(error));
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(input);
            return Fail(std::string("Cannot read the job's data ") + dataFile +
                        ": it is not a regular file.");
        }
        ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK);
    }

    std::fprintf(stderr, "INFO: Rendering the fax pages for %s\n", name.c_str());
    const pid_t child = ::fork();
    if (child < 0)
        return Fail(std::string("Cannot start velquin-print: ") + std::strerror(errno));
    if (child == 0) {
        if (input != STDIN_FILENO && ::dup2(input, STDIN_FILENO) < 0)
            _exit(Failed);
        if (!BecomeUser(user)) {
            std::fprintf(stderr,
                         "ERROR: Cannot act as the user \"%s\"; the backend must be "
                         "installed owned by root with mode 0700.\n",
                         name.c_str());
            _exit(Failed);
        }
        if (::chdir(home.c_str()) != 0 && ::chdir("/") != 0)
            _exit(Failed);
        // A fresh environment of the user's: nothing of CUPS's or root's goes along.
        std::vector<std::string> env = {"HOME=" + home, "USER=" + name, "LOGNAME=" + name,
                                        "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
        const std::string runtime = RuntimeFolder(user.pw_uid);
        if (!runtime.empty())
            env.push_back("XDG_RUNTIME_DIR=" + runtime);
        // Gives a test's Velquin its own single-instance objects; a value of the administrator's
        // cupsd configuration.
        if (const char *tag = std::getenv("VELQUIN_INSTANCE_TAG"))
            env.push_back(std::string("VELQUIN_INSTANCE_TAG=") + tag);
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string cups = "--cups";
        std::string dash = "-";
        std::string program0 = program;
        char *args[] = {program0.data(), cups.data(), dash.data(), nullptr};
        ::execve(program.c_str(), args, envp.data());
        std::fprintf(stderr, "ERROR: Cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(Failed);
    }
    if (input != STDIN_FILENO)
        ::close(input);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Fail(std::string("Lost velquin-print: ") + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Ok;
    if (WIFSIGNALED(status))
        return Fail("velquin-print ended with signal " + std::to_string(WTERMSIG(status)) +
                    "; the fax was not taken.");
    // velquin-print has said why on standard error, which CUPS shows as the job's state.
    return Failed;
}

} // namespace CupsBackend
