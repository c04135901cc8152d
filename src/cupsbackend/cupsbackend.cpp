#include "cupsbackend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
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

// A paper name longer than this is no paper of the printer's; it is cut, and velquin-print
// refuses it.
constexpr std::size_t MaxPaperName = 64;

// The value of the option name in CUPS's option string: "name=value" pairs apart by spaces, a
// value quoted with ' or " in parts, a backslash taking the next character as it is. Empty when
// the option is not there.
std::string OptionValue(const char *options, const char *name)
{
    std::string found;
    const char *at = options ? options : "";
    while (*at) {
        while (*at == ' ' || *at == '\t')
            ++at;
        const char *nameStart = at;
        while (*at && *at != '=' && *at != ' ' && *at != '\t')
            ++at;
        const std::string option(nameStart, at);
        std::string value;
        if (*at == '=') {
            ++at;
            char quote = 0;
            while (*at && (quote || (*at != ' ' && *at != '\t'))) {
                if (*at == '\\' && at[1]) {
                    value += at[1];
                    at += 2;
                } else if (quote && *at == quote) {
                    quote = 0;
                    ++at;
                } else if (!quote && (*at == '\'' || *at == '"')) {
                    quote = *at++;
                } else {
                    value += *at++;
                }
            }
        }
        if (!option.empty() && ::strcasecmp(option.c_str(), name) == 0)
            found = value;
    }
    return found;
}

// The queue's default paper: the PPD's *DefaultPageSize; empty when the file names none.
std::string PpdDefaultPaper(const char *ppdPath)
{
    if (!ppdPath || !*ppdPath)
        return {};
    std::FILE *ppd = std::fopen(ppdPath, "re");
    if (!ppd)
        return {};
    constexpr char Key[] = "*DefaultPageSize:";
    std::string paper;
    char line[1024];
    // A PPD names its defaults near the top; a few thousand lines are far more than any has.
    for (int lines = 0; lines < 20000 && std::fgets(line, sizeof line, ppd); ++lines) {
        if (std::strncmp(line, Key, sizeof(Key) - 1) != 0)
            continue;
        const char *value = line + sizeof(Key) - 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        const char *end = value;
        while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            ++end;
        paper.assign(value, end);
        break;
    }
    std::fclose(ppd);
    return paper;
}

// The user CUPS authenticated as the job's sender, from AUTH_UID's decimal number; false when
// it names none.
bool AuthenticatedUid(const char *text, uid_t &uid)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value >= static_cast<unsigned long long>(uid_t(-1)))
        return false;
    uid = static_cast<uid_t>(value);
    return true;
}

} // namespace

std::string JobPaper(const char *options, const char *ppdPath)
{
    std::string paper = OptionValue(options, "PageSize");
    if (paper.empty()) {
        // media may list a size, a type and a source; velquin-print finds the size among them.
        paper = OptionValue(options, "media");
    }
    if (paper.empty())
        paper = PpdDefaultPaper(ppdPath);
    if (paper.size() > MaxPaperName)
        paper.resize(MaxPaperName);
    return paper;
}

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

int PrintJob(const Job &job)
{
    const std::string program = PrintProgram(job.deviceUri);
    if (program.empty())
        return Fail("The printer's device URI must be velquin:/path/to/velquin-print; add the "
                    "printer again with velquin-add-printer.");

    // The user as CUPS names the job's owner. Root's jobs are refused: Velquin is a program of
    // the desktop user, and a fax printer should not run anything as root.
    const char *userName = job.userName ? job.userName : "";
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

    // The user name is what the client said; any local user can name another (lp -U). Only a
    // sender CUPS checked reaches a user's Velquin.
    uid_t sender = 0;
    if (!AuthenticatedUid(job.authUid, sender))
        return Fail("CUPS did not authenticate the sender of this job as \"" + name +
                    "\", so it is not given to that user's Velquin. Set the queue up so that "
                    "CUPS authenticates who prints: lpadmin -p QUEUE -o "
                    "printer-op-policy=authenticated (velquin-add-printer does).");
    if (sender != user.pw_uid)
        return Fail("The job names the user \"" + name +
                    "\", but CUPS authenticated another user (uid " + std::to_string(sender) +
                    ") as its sender; the fax was not taken.");
    const std::string paper = JobPaper(job.options, job.ppd);

    // The job's data, opened now while the backend may still read CUPS's spool file.
    int input = STDIN_FILENO;
    const char *dataFile = job.dataFile;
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
        std::vector<std::string> argStrings = {program, "--cups"};
        if (!paper.empty()) {
            argStrings.emplace_back("--paper");
            argStrings.push_back(paper);
        }
        argStrings.emplace_back("-");
        std::vector<char *> args;
        for (std::string &arg : argStrings)
            args.push_back(arg.data());
        args.push_back(nullptr);
        ::execve(program.c_str(), args.data(), envp.data());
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
