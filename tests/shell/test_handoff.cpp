// The hand-off across real processes: a probe (same shell library) is the server instance, the
// later starts are the real program.
#include "common/printspool.h"
#include "faxfixture.h"
#include "manualclock.h"
#include "platform/singleinstance.h"
#include "shell/handoff.h"
#include "shell/sharednametable.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <thread>

using namespace Qt::StringLiterals;

// Readable failure messages for the probe's lines.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Bounds a wait for output that must come; no test measures time.
constexpr int OutputWaitMs = 60000;

const QString ProgramPath = QStringLiteral(VELQUIN_PROGRAM);
const QString ProbePath = QStringLiteral(HANDOFF_PROBE);

struct Ended
{
    int exitCode = -1;
    QString errorOutput;
};

class Probe
{
public:
    Probe(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(ProbePath, arguments);
    }
    ~Probe()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next line of output, or "<no output>" when none comes.
    QString nextLine()
    {
        const QDeadlineTimer deadline(OutputWaitMs);
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return QStringLiteral("<no output>");
        }
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }
    QStringList lines(int count)
    {
        QStringList lines;
        while (lines.size() < count)
            lines.append(nextLine());
        return lines;
    }

    void signal(int signal) { ::kill(static_cast<pid_t>(m_process.processId()), signal); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Ends the probe through its standard input, as the program ends through "Exit".
    int quit()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(OutputWaitMs);
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

class HandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Own objects per test, so that tests and parallel runs never meet.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QByteArray tag = QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                               QByteArray(info->name()).left(40);
        qputenv("VELQUIN_INSTANCE_TAG", tag);
        // The lock files go to the test's own runtime folder.
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        m_environment = QProcessEnvironment::systemEnvironment();
        // A later start that fails shows an error box where there is a display; only the tests
        // of that box give it one.
        m_environment.remove(u"DISPLAY"_s);
        m_environment.remove(u"WAYLAND_DISPLAY"_s);
    }

    std::unique_ptr<Probe> serve(const QStringList &arguments = {})
    {
        auto probe = std::make_unique<Probe>(m_environment, QStringList{u"serve"_s} + arguments);
        EXPECT_EQ(probe->nextLine(), u"SERVER");
        return probe;
    }

    // A round trip: afterwards the receiving thread has consumed every signal so far and waits.
    void settle(Probe &server)
    {
        ASSERT_EQ(runLaterStart({u"/settle"_s}).exitCode, 0);
        ASSERT_EQ(server.lines(2), QStringList({u"OPEN /settle"_s, u"RESTORE 1"_s}));
    }

    std::unique_ptr<QProcess> startLater(const QStringList &arguments,
                                         const QProcessEnvironment &environment,
                                         const QString &workingFolder = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(workingFolder);
        process->start(ProgramPath, arguments);
        return process;
    }
    static Ended finish(QProcess &process)
    {
        if (!process.waitForFinished(OutputWaitMs))
            return {};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    Ended runLaterStart(const QStringList &arguments)
    {
        return runLaterStart(arguments, m_environment);
    }
    Ended runLaterStart(const QStringList &arguments, const QProcessEnvironment &environment,
                        const QString &workingFolder = {})
    {
        return finish(*startLater(arguments, environment, workingFolder));
    }

    // Starts that each hand over "/s<start>-n<name>" for name = 0 .. namesPerStart - 1.
    std::vector<std::unique_ptr<QProcess>> startMany(int starts, int namesPerStart)
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int s = 0; s < starts; ++s) {
            QStringList names;
            for (int n = 0; n < namesPerStart; ++n)
                names.append(QStringLiteral("/s%1-n%2").arg(s).arg(n));
            processes.push_back(startLater(names, m_environment));
        }
        return processes;
    }
    // Reads the deliveries of startMany: every name once, each start's names in their order.
    static void expectEveryNameOnceInOrder(Probe &server, int starts, int namesPerStart)
    {
        QHash<int, int> nextOfStart;
        for (int delivered = 0; delivered < starts * namesPerStart;) {
            const QString line = server.nextLine();
            if (line.startsWith(u"RESTORE "))
                continue;
            ASSERT_TRUE(line.startsWith(u"OPEN /s")) << line.toStdString();
            const QStringList parts = line.mid(7).split(u"-n"_s);
            EXPECT_EQ(parts[1].toInt(), nextOfStart[parts[0].toInt()]++) << line.toStdString();
            ++delivered;
        }
        for (int s = 0; s < starts; ++s)
            EXPECT_EQ(nextOfStart[s], namesPerStart) << "start " << s;
    }

    // What a later start left for the server instance: names waiting and signals not yet taken.
    static int tableCount()
    {
        try {
            const auto table = SingleInstance::SharedMemory::open(
                SingleInstance::objectName(u"Brambleway.Loomwright shared file"),
                TSharedNameTable::Size);
            return TSharedNameTable(table->data()).Count();
        } catch (const std::runtime_error &) {
            return -1;
        }
    }
    static int pendingSignals()
    {
        try {
            const auto event = SingleInstance::NamedEvent::open(
                SingleInstance::objectName(u"Brambleway.Loomwright event"));
            return int(event->isSet());
        } catch (const std::runtime_error &) {
            return -1;
        }
    }

    QProcessEnvironment m_environment;
};

TEST_F(HandOffTest, TwoArgumentsArriveInOrderInOnePassOnTheMainThread)
{
    auto server = serve();
    const Ended later = runLaterStart({u"/home/u/jobs/a.ini"_s, u"/home/u/b.ini"_s});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput.toStdString();
    EXPECT_EQ(server->lines(3),
              QStringList({u"OPEN /home/u/jobs/a.ini"_s, u"OPEN /home/u/b.ini"_s, u"RESTORE 2"_s}));
    EXPECT_EQ(server->quit(), 0);
}

TEST_F(HandOffTest, ServerInstanceReceivesItsOwnArgumentsOnceItServes)
{
    auto server = serve({u"own1"_s, u"own2"_s});
    EXPECT_EQ(server->lines(3), QStringList({u"OPEN own1"_s, u"OPEN own2"_s, u"RESTORE 2"_s}));

    // A second would-be server while one runs is a later start.
    Probe second(m_environment, {u"serve"_s, u"own3"_s});
    EXPECT_EQ(second.nextLine(), u"CLIENT");
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN own3"_s, u"RESTORE 1"_s}));
}

TEST_F(HandOffTest, ServerInstanceWithMoreArgumentsThanTheTableHoldsStartsAndDeliversThemAll)
{
    // The receiving thread empties the table before the event loop runs; otherwise this start
    // would wait for itself.
    QStringList names;
    for (int n = 0; n < 2 * TSharedNameTable::Capacity + 44; ++n)
        names.append(QStringLiteral("/s0-n%1").arg(n));
    auto server = serve(names);
    expectEveryNameOnceInOrder(*server, 1, static_cast<int>(names.size()));
}

TEST_F(HandOffTest, BurstOfLaterStartsDeliversEveryNameOnceInArgumentOrder)
{
    auto server = serve();
    const auto starts = startMany(24, 3);
    for (const auto &start : starts)
        EXPECT_EQ(finish(*start).exitCode, 0);
    expectEveryNameOnceInOrder(*server, 24, 3);
}

TEST_F(HandOffTest, StartWithoutArgumentsAsksTheServerToShowItsCabinet)
{
    auto server = serve();
    settle(*server);
    // A stopped server takes nothing, so whatever a start leaves stays visible.
    server->signal(SIGSTOP);
    const Ended empty = runLaterStart({});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(tableCount(), 1);
    EXPECT_EQ(pendingSignals(), 1);

    EXPECT_EQ(runLaterStart({u"/x"_s}).exitCode, 0);
    EXPECT_EQ(tableCount(), 2);

    server->signal(SIGCONT);
    EXPECT_EQ(server->lines(3), QStringList({u"SHOW"_s, u"OPEN /x"_s, u"RESTORE 2"_s}));
}

TEST_F(HandOffTest, LaterStartHandsOverAbsolutePathsByteExactAndRefusesWhatDoesNotFit)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString folder = QFileInfo(elsewhere.path()).canonicalFilePath();
    // 255 bytes fit a slot, 256 do not: in UTF-8 each Cyrillic letter takes two.
    const QString cyrillic = u"/tmp/Факсы/задание.ini"_s;
    const QString fits = u"/tmp/"_s + QString(125, u'Ж');
    const QString tooLong = fits + u'x';
    ASSERT_EQ(fits.toUtf8().size(), 255);
    ASSERT_EQ(tooLong.toUtf8().size(), 256);

    struct Case
    {
        const char *what;
        QStringList arguments;
        QString workingFolder;
        QStringList delivered;
        QStringList refused;
    };
    const Case cases[] = {
        {"relative paths are made absolute in the later start's working folder",
         {u"job.ini"_s, u"sub/../other.ini"_s},
         folder,
         {folder + u"/job.ini"_s, folder + u"/sub/../other.ini"_s},
         {}},
        {"a Cyrillic path arrives as it was given", {cyrillic}, {}, {cyrillic}, {}},
        {"a path of exactly 255 bytes arrives whole", {fits}, {}, {fits}, {}},
        {"a path longer than a slot is refused, the others are handed over",
         {u"/a.ini"_s, tooLong, u"/b.ini"_s},
         {},
         {u"/a.ini"_s, u"/b.ini"_s},
         {tooLong}},
        {"a start with only a path that does not fit hands over nothing",
         {tooLong},
         {},
         {},
         {tooLong}},
    };
    auto server = serve();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Ended later = runLaterStart(c.arguments, m_environment, c.workingFolder);
        EXPECT_EQ(later.exitCode, c.refused.isEmpty() ? 0 : 1);
        for (const QString &path : c.refused) {
            EXPECT_TRUE(later.errorOutput.contains(u"cannot be handed"_s) &&
                        later.errorOutput.contains(path))
                << later.errorOutput.toStdString();
        }
        if (c.delivered.isEmpty())
            continue;
        QStringList expected;
        for (const QString &path : c.delivered)
            expected.append(u"OPEN "_s + path);
        expected.append(QStringLiteral("RESTORE %1").arg(c.delivered.size()));
        EXPECT_EQ(server->lines(static_cast<int>(expected.size())), expected);
    }
    // Nothing of the refused start came through.
    settle(*server);
}

TEST_F(HandOffTest, ServerInstanceShowsItsOwnPathThatDoesNotFitAndServesTheOthers)
{
    const QString tooLong = u"/"_s + QString(300, u'x');
    auto server = serve({tooLong, u"/own.ini"_s});
    const QString error = server->nextLine();
    EXPECT_TRUE(error.startsWith(u"ERROR The print job \""_s + tooLong)) << error.toStdString();
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN /own.ini"_s, u"RESTORE 1"_s}));
}

TEST_F(HandOffTest, LaterStartErrorIsShownInTheErrorBoxWhereThereIsADisplay)
{
    const QString tooLong = u"/"_s + QString(300, u'x');
    struct Case
    {
        const char *what;
        QHash<QString, QString> variables;
        bool shown;
    };
    const Case cases[] = {
        {"X11 display", {{u"DISPLAY"_s, u":9876"_s}}, true},
        {"Wayland display", {{u"WAYLAND_DISPLAY"_s, u"wayland-9876"_s}}, true},
        {"no display: the error output only", {}, false},
        // The box cannot open; the start still ends with its message instead of a crash.
        {"display that cannot be reached",
         {{u"DISPLAY"_s, u":9876"_s}, {u"QT_QPA_PLATFORM"_s, u"xcb"_s}},
         false},
    };
    auto server = serve();
    QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString record = records.filePath(QString::number(++n));
        QProcessEnvironment environment = m_environment;
        environment.insert(u"VELQUIN_START_ERROR_RECORD"_s, record);
        for (auto it = c.variables.cbegin(); it != c.variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        const Ended later = runLaterStart({tooLong}, environment);
        EXPECT_EQ(later.exitCode, 1);
        EXPECT_TRUE(later.errorOutput.contains(tooLong)) << later.errorOutput.toStdString();
        QFile shown(record);
        EXPECT_EQ(shown.exists(), c.shown);
        if (c.shown && shown.open(QIODevice::ReadOnly)) {
            const QString box = QString::fromUtf8(shown.readAll());
            EXPECT_TRUE(box.startsWith(u"Fax File Cabinet\nThe print job \""_s + tooLong))
                << box.toStdString();
        }
    }
}

TEST_F(HandOffTest, LockHeldTooLongOrAbandonedIsReportedAndLaterStartsWorkAgain)
{
    auto server = serve();
    settle(*server);
    {
        Probe holder(m_environment, {u"hold"_s});
        ASSERT_EQ(holder.nextLine(), u"LOCKED");
        // The holder hangs: a later start (this process, on a clock the test moves) gives up
        // once 10 seconds have passed and hands nothing over.
        ManualClock clock;
        HandOff::InitServer({}, clock);
        ASSERT_FALSE(HandOff::IsServer());
        std::atomic<bool> done = false;
        QString message;
        std::thread later([&] {
            try {
                HandOff::SendParamsToServer({u"w"_s});
            } catch (const HandOff::ServerLockError &error) {
                message = error.message();
            }
            done = true;
        });
        // The wait has fixed its deadline once it has read the clock.
        ASSERT_TRUE(TestSupport::waitFor([&] { return clock.reads() > 0; }));
        clock.advance(std::chrono::milliseconds(HandOff::ServerLockTimeoutMs - 1));
        // Each pass of the lock wait reads the clock twice (its slice, its deadline check), so
        // three more reads mean a whole pass has seen the new time and gone on waiting.
        const int seen = clock.reads();
        ASSERT_TRUE(TestSupport::waitFor([&] { return clock.reads() >= seen + 3; }));
        EXPECT_FALSE(done);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
        later.join();
        HandOff::FinalizeServer();
        EXPECT_EQ(message, QString::fromUtf16(HandOff::NotRespondingText));
        EXPECT_EQ(tableCount(), 0);
        // The holder is killed while holding the lock.
        holder.kill();
    }
    const Ended found = runLaterStart({u"/y"_s});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_TRUE(found.errorOutput.contains(QString::fromUtf16(HandOff::DiedText)))
        << found.errorOutput.toStdString();

    // Recovered: the next start works, and nothing of the failed ones arrives.
    const Ended next = runLaterStart({u"/z"_s});
    EXPECT_EQ(next.exitCode, 0) << next.errorOutput.toStdString();
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN /z"_s, u"RESTORE 1"_s}));
}

TEST_F(HandOffTest, FullTableMakesLaterStartsWaitAndDropsNothing)
{
    // A slow cabinet, and more names per start than the table holds.
    auto server = serve({u"--delay-ms"_s, u"2"_s});
    constexpr int NamesPerStart = TSharedNameTable::Capacity + 22;
    const auto starts = startMany(3, NamesPerStart);
    expectEveryNameOnceInOrder(*server, 3, NamesPerStart);
    for (const auto &start : starts)
        EXPECT_EQ(finish(*start).exitCode, 0);
}

TEST_F(HandOffTest, CrashedServerLeavesNothingThatMisleadsTheNextStart)
{
    {
        auto crashed = serve();
        settle(*crashed);
        // A name handed over but never taken, and the lock abandoned by a killed start.
        crashed->signal(SIGSTOP);
        ASSERT_EQ(runLaterStart({u"/stale"_s}).exitCode, 0);
        Probe holder(m_environment, {u"hold"_s});
        ASSERT_EQ(holder.nextLine(), u"LOCKED");
        holder.kill();
        crashed->kill();
    }
    ASSERT_EQ(tableCount(), 1);

    auto server = serve({u"fresh"_s});
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN fresh"_s, u"RESTORE 1"_s}));
    EXPECT_EQ(runLaterStart({u"/after"_s}).exitCode, 0);
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN /after"_s, u"RESTORE 1"_s}));

    // A server that ends normally takes its objects with it.
    EXPECT_EQ(server->quit(), 0);
    EXPECT_EQ(tableCount(), -1);
    EXPECT_EQ(pendingSignals(), -1);
}

TEST_F(HandOffTest, FailingReceivedBIFileIsShownAndTheThreadGoesOnServing)
{
    auto server = serve();
    EXPECT_EQ(runLaterStart({u"/fail:one"_s, u"/two"_s}).exitCode, 0);
    EXPECT_EQ(server->lines(4), QStringList({u"OPEN /fail:one"_s, u"ERROR Cannot take /fail:one"_s,
                                             u"OPEN /two"_s, u"RESTORE 2"_s}));
    EXPECT_EQ(runLaterStart({u"/three"_s}).exitCode, 0);
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN /three"_s, u"RESTORE 1"_s}));
}

TEST_F(HandOffTest, LaterStartNeverConnectsToTheDisplay)
{
    auto server = serve();
    // A display that does not exist: any application object on xcb would end the start.
    QProcessEnvironment environment = m_environment;
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"DISPLAY"_s, u":9876"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    const Ended later = runLaterStart({u"/d"_s}, environment);
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput.toStdString();
    EXPECT_EQ(server->lines(2), QStringList({u"OPEN /d"_s, u"RESTORE 1"_s}));
}

TEST_F(HandOffTest, LaterStartWritesTheRegistryEntryAndGoesOnWhenItCannot)
{
    auto server = serve();
    const QString configFolder = QDir::homePath() + u"/.config/Velquin"_s;
    QDir(configFolder).removeRecursively();
    EXPECT_EQ(runLaterStart({u"/r"_s}).exitCode, 0);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Velquin"_s,
                       u"Application"_s);
    EXPECT_EQ(settings.value(u"Postconverter/Executable File"_s).toString(),
              QFileInfo(ProgramPath).canonicalFilePath());

    // A file where the settings folder should be: the entry cannot be written.
    QDir(configFolder).removeRecursively();
    TestSupport::writeFile(configFolder, "not a folder");
    const Ended later = runLaterStart({u"/s"_s});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput.toStdString();
    EXPECT_EQ(server->lines(4),
              QStringList({u"OPEN /r"_s, u"RESTORE 1"_s, u"OPEN /s"_s, u"RESTORE 1"_s}));
    QFile::remove(configFolder);
}

} // namespace

namespace {

// A printed document and its job file, as the printer driver leaves them.
QString PrintJob(const QString &folder, const QString &name)
{
    FaxFixture::Picture page = FaxFixture::Picture::bilevel(1728, 200);
    page.scatter(7, 2);
    const QString tiff = folder + u'/' + name + u".tif"_s;
    EXPECT_TRUE(FaxFixture::writeTiff(tiff, {page}));
    const QString job = folder + u'/' + name + u".job"_s;
    TestSupport::writeFile(job, "[TIFF]\r\nFile0=" + tiff.toUtf8() + "\r\n");
    return job;
}

TEST_F(HandOffTest, ProgramTakesInItsOwnAndLaterStartsJobsAndEndsCleanlyWhenTheSessionEnds)
{
    // The user's own spool, where the printer leaves a job for the program to take and delete.
    ASSERT_NO_THROW(PrintSpool::prepare());
    const QString spool = PrintSpool::folder();
    const QString faxImages =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Velquin/temp"_s;
    QDir(faxImages).removeRecursively();
    const auto taken = [&](const QString &job) {
        return !QFileInfo::exists(job) && !QFileInfo::exists(job.chopped(4) + u".tif"_s);
    };
    const auto imageCount = [&] {
        return QDir(faxImages).entryList({u"*.TIF"_s}, QDir::Files).size();
    };

    const QString own = PrintJob(spool, u"own"_s);
    QProcess program;
    program.setProcessEnvironment(m_environment);
    program.start(ProgramPath, {own});
    ASSERT_TRUE(TestSupport::waitFor([&] { return taken(own); }, OutputWaitMs));

    // A later start while it runs: no second instance, the job reaches the running one.
    const QString later = PrintJob(spool, u"later"_s);
    EXPECT_EQ(runLaterStart({later}).exitCode, 0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return taken(later); }, OutputWaitMs));
    EXPECT_TRUE(TestSupport::waitFor([&] { return imageCount() == 2; }, OutputWaitMs));
    EXPECT_EQ(runLaterStart({}).exitCode, 0);
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(OutputWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // The objects went with it.
    EXPECT_EQ(tableCount(), -1);
}

} // namespace
