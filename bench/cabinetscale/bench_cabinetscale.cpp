// The cabinet with years of faxes: a register of 100,000 rows behind the cabinet's core and
// window (offscreen). Measures the time from making the window to its first paint, the longest
// the user's thread is held by each change of the register (the longest gap between the ticks of
// a 5 ms timer while the change and its background work run), how many times the file is written
// for 200 status answers arriving one after another, and the register's share of the peak
// memory (a child process with the register against one with an empty register).
#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/frmqueue.h"
#include "cabinet/trayicon.h"
#include "common/folders.h"
#include "mediantime.h"
#include "register/faxregister.h"
#include "registerrows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int Rows = 100000;
constexpr double HoldGoalMs = 50;

// The process's own peak (VmHWM): getrusage's figure keeps the parent's peak across exec.
qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

qint64 peakKiB()
{
    return statusKiB("VmHWM:");
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Records how late a 5 ms timer ticks: the longest the event loop did not turn.
class Watchdog
{
public:
    Watchdog()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    // The most CPU time the user's thread itself used between two ticks, in ms: the part of a
    // gap its own work caused, the rest being other processes on a shared machine.
    double busiest() const { return double(m_busiest) / 1e6; }
    // Runs start from the event loop, then the loop until done holds; the longest gap in ms.
    double run(const std::function<void()> &start, const std::function<bool()> &done)
    {
        m_longest = 0;
        m_busiest = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
        bool started = false;
        QTimer::singleShot(0, &m_timer, [&] {
            start();
            started = true;
        });
        QElapsedTimer bound;
        bound.start();
        while (!(started && done()) && bound.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // One more tick after the end: a gap that lasts to the end counts too.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_timer.stop();
        tick();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        m_busiest = std::max(m_busiest, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_busiest = 0;
};

void setUpFolders(const QString &root)
{
    Folders::runStartupSteps(root + QStringLiteral("/program"), root + QStringLiteral("/docs"));
    QDir().mkpath(root + QStringLiteral("/program/ini"));
    QFile ini(root + QStringLiteral("/program/ini/Status.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("cannot write Status.ini");
    ini.write("[*]\r\nCaption=Unknown\r\nImageIndex=0\r\n[1888]\r\nCaption=In progress\r\n"
              "ImageIndex=1\r\n[1]\r\nCaption=Delivered\r\nImageIndex=2\r\n");
    Folders::checkDataFolders();
}

bool settled(FaxRegister &faxData)
{
    return !faxData.isSaving() && QThreadPool::globalInstance()->activeThreadCount() == 0;
}

// The child of the memory figure: the cabinet shown over the register in root, one status
// answer stored and saved; prints its peak resident memory in KiB.
int memoryChild(const QString &root)
{
    setUpFolders(root);
    CabinetCore core({}, {}, Clock::system());
    TfrmQueue cabinet(core);
    cabinet.show();
    QCoreApplication::processEvents();
    FaxRegister &faxData = core.cdsfaxdata();
    if (faxData.rowCount() > 0)
        faxData.setStatus(faxData.rows()[faxData.rowCount() / 2].id, 2);
    if (!faxData.flush())
        return 1;
    QCoreApplication::processEvents();
    std::printf("%lld\n", peakKiB());
    return 0;
}

qint64 childPeak(const QString &root)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), root});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        qFatal("the memory child failed: %s", child.readAllStandardError().constData());
    return child.readAllStandardOutput().trimmed().toLongLong();
}

void row(const char *what, double figure, const char *unit, const char *goal, bool met,
         double busy = -1)
{
    std::printf("%-44s %10.1f %-4s %-16s %-7s", what, figure, unit, goal, met ? "met" : "MISSED");
    if (busy >= 0)
        std::printf(" %8.1f", busy);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--memory")
        return memoryChild(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir emptyRoot;
    QTemporaryDir root;
    setUpFolders(emptyRoot.path());
    setUpFolders(root.path());
    const qint64 fileBytes = writeRegister(faxDataFilePath(), makeRegister(Rows));
    const QString exported = root.filePath(QStringLiteral("export.xls"));

    std::printf("%d rows, register file %.1f MB; the cabinet's core and window, offscreen\n\n",
                Rows, double(fileBytes) / 1e6);
    std::printf("%-44s %10s %-4s %-16s %-7s %8s\n", "what", "figure", "", "goal", "", "busy ms");

    // The register's part of the start-up alone, before the cabinet's.
    const double load = medianMs(
        [] {
            FaxRegister faxData(faxDataFilePath());
            faxData.LoadFaxData();
        },
        3);
    QElapsedTimer startUp;
    startUp.start();
    CabinetCore core({}, {}, Clock::system());
    TfrmQueue cabinet(core);
    cabinet.show();
    QCoreApplication::processEvents();
    const double startUpMs = double(startUp.nsecsElapsed()) / 1e6;
    row("start-up: window made to first paint", startUpMs, "ms", "<= 1000 ms", startUpMs <= 1000);
    std::printf("%-44s %10.1f ms\n", "  of it: the register read (median of 3)", load);

    FaxRegister &faxData = core.cdsfaxdata();
    Watchdog watchdog;

    // 200 open faxes answered one after another, each answer on its own turn of the event loop,
    // as the poll stores them.
    std::vector<QString> open;
    for (const RegisterRow *r : faxData.orderedBySubmitted()) {
        if (r->status() == FaxStatus::InProgress && open.size() < 200)
            open.push_back(r->correlation());
    }
    const quint64 savesBefore = faxData.savesStarted();
    size_t answered = 0;
    std::function<void()> answerNext = [&] {
        if (answered == open.size())
            return;
        if (const auto id = faxData.findByCorrelation(open[answered++]))
            faxData.setStatus(*id, 1);
        QTimer::singleShot(0, &cabinet, answerNext);
    };
    const double answers =
        watchdog.run(answerNext, [&] { return answered == open.size() && settled(faxData); });
    const quint64 saves = faxData.savesStarted() - savesBefore;
    row("200 status answers: longest hold", answers, "ms", "<= 50 ms", answers <= HoldGoalMs,
        watchdog.busiest());
    row("200 status answers: file writes", double(saves), "", "a few, not 200", saves <= 20);

    const auto hold = [&](const char *what, const std::function<void()> &change,
                          const std::function<bool()> &done = {}) {
        const double ms =
            watchdog.run(change, [&] { return settled(faxData) && (!done || done()); });
        row(what, ms, "ms", "<= 50 ms", ms <= HoldGoalMs, watchdog.busiest());
    };
    hold("a new fax's record (Resend's alike): hold",
         [&] { core.saveFaxInfo(newFax(), QStringLiteral("Sent")); });
    hold("delete a fax: hold", [&] { core.deleteFax(core.faxList().rowIdAt(5)); });
    bool exportWritten = false;
    QObject::connect(&core, &CabinetCore::exportWritten, &core, [&] { exportWritten = true; });
    hold(
        "export: hold", [&] { core.exportList(exported); }, [&] { return exportWritten; });
    hold("opening the cabinet: hold", [&] {
        cabinet.hide();
        cabinet.ShowFromTray();
    });
    hold("delete all: hold", [&] { core.deleteAll(); });

    const qint64 emptyPeak = childPeak(emptyRoot.path());
    writeRegister(faxDataFilePath(), makeRegister(Rows));
    const qint64 fullPeak = childPeak(root.path());
    const double share = double(fullPeak - emptyPeak) * 1024.0 / double(fileBytes);
    std::printf("\npeak RSS: empty register %.1f MB, %d rows %.1f MB\n", double(emptyPeak) / 1024,
                Rows, double(fullPeak) / 1024);
    row("memory: register's share / file size", share, "x", "<= 3x", share <= 3);
    return 0;
}
