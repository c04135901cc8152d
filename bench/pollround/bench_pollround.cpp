// Times one status poll round as the cabinet runs it: a register of 100,000 rows, 200 of them
// still open, the fax list shown in a tree view, and the local service (velquin-fax-sim, its own
// process on 127.0.0.1) answering every query. For each round it prints the round's duration,
// the longest gap between two turns of the UI thread's event loop while the round ran (a 5 ms
// watchdog timer that notes how late it comes), and how often the register file was written.
//
//   bench_pollround [--rows N] [--open N] [--silent-faxes N] [--only ROUND,...]
//
// Rounds: open-plain, open-tls (the service answers "still open", so nothing is written),
// final-plain, final-tls (a final status for each fax) and silent.
#include "cabinet/faxlistmodel.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayballoons.h"
#include "registerrows.h"
#include "sending/statusclient.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

class CountingBalloons : public TrayBalloons
{
public:
    void ShowTrayBalloon(const QString &, const QString &) override { ++shown; }
    int shown = 0;
};

// One velquin-fax-sim process, plain and TLS, records in its own folder.
class Service
{
public:
    Service(const QString &folder, const QStringList &options)
    {
        QDir().mkpath(folder);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QCoreApplication::applicationDirPath() + u"/velquin-fax-sim",
                        QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--ssl-port"), QStringLiteral("0"),
                                    QStringLiteral("--records"), folder} +
                            options);
        if (!m_process.waitForStarted(10000))
            qFatal("velquin-fax-sim does not start: %s", qPrintable(m_process.errorString()));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            while (m_process.canReadLine()) {
                const QStringList words =
                    QString::fromUtf8(m_process.readLine()).trimmed().split(u' ');
                if (words[0] == u"plain-port")
                    plainPort = words.value(1).toUShort();
                else if (words[0] == u"ssl-port")
                    sslPort = words.value(1).toUShort();
                else if (words[0] == u"ca-file")
                    caFile = words.value(1);
                else if (words[0] == u"listening")
                    return;
            }
            m_process.waitForReadyRead(1000);
        }
        qFatal("velquin-fax-sim does not listen");
    }
    ~Service()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The service's CPU time so far, user and system, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // The fields after the command's closing parenthesis; utime and stime are the 12th and
        // 13th of them, in clock ticks.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
               double(sysconf(_SC_CLK_TCK));
    }

    ConnectionSettings settings(bool tls) const
    {
        ConnectionSettings s;
        s.useSSL = tls;
        s.port = plainPort;
        s.sslPort = sslPort;
        s.caFile = caFile;
        return s;
    }

    quint16 plainPort = 0;
    quint16 sslPort = 0;
    QString caFile;

private:
    QProcess m_process;
};

// Counts the times the register file is replaced or written in place, from the folder's inotify
// events, read only between rounds so that counting costs the UI thread nothing meanwhile.
class WriteCounter
{
public:
    WriteCounter(const QString &folder, const QString &name) : m_name(name.toUtf8())
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            qFatal("cannot watch %s", qPrintable(folder));
    }
    ~WriteCounter() { close(m_fd); }

    // The writes since the last call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return writes;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++writes;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};

// The client process's CPU time so far, user and system, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Round
{
    double seconds = 0;
    double cpuSeconds = 0;
    double serviceCpuSeconds = 0;
    double longestGapMs = 0;
    int writes = 0;
    int balloons = 0;
    int stillOpen = 0;
};

// A register of rows rows of which open, spread evenly from the oldest to the newest, are still
// open at the service and every other is settled.
RegisterData registerWithOpenFaxes(int rows, int open, const QString &host)
{
    RegisterData data = makeRegister(rows);
    const int step = std::max(1, rows / std::max(1, open));
    int opened = 0;
    for (int i = 0; i < rows; ++i) {
        RegisterRow &row = data.rows[size_t(i)];
        if (i % step == 0 && opened < open) {
            FaxRecord record = row.record();
            record.status = 1888;
            record.serverip = host;
            const quint64 id = row.id;
            row = RegisterRow(record, row.extra());
            row.id = id;
            ++opened;
        } else if (row.status() == 1888) {
            row.setStatus(1);
        }
    }
    return data;
}

class Bench
{
public:
    Bench(const QString &folder, int rows) : m_folder(folder), m_rows(rows)
    {
        QDir().mkpath(folder + u"/fax");
        m_statusIni = folder + u"/Status.ini";
        QFile ini(m_statusIni);
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(m_statusIni));
        ini.write("[*]\r\nCaption=Unknown\r\nImageIndex=0\r\n[1888]\r\nCaption=In progress\r\n"
                  "ImageIndex=1\r\n[0]\r\nCaption=Completed\r\nImageIndex=2\r\n[1]\r\n"
                  "Caption=Delivered\r\nImageIndex=2\r\n");
        ini.close();
        m_registerPath = folder + u"/fax/faxdata.xml";
        FaxRegister(m_registerPath).CreateFaxDataFile();
        m_faxData = std::make_unique<FaxRegister>(m_registerPath);
        m_list = std::make_unique<FaxListModel>(*m_faxData, m_statusIni);
        m_poll = std::make_unique<StatusPoll>(*m_faxData, m_balloons, m_statusIni,
                                              [this] { return m_settings; });
        m_view.setUniformRowHeights(true);
        m_view.setRootIsDecorated(false);
        m_view.setModel(m_list.get());
        m_view.resize(800, 600);
        m_view.show();
        m_writes = std::make_unique<WriteCounter>(folder + u"/fax", QStringLiteral("faxdata.xml"));
    }

    // One round over a fresh register whose open faxes went to host, asking with settings.
    Round run(int open, const QString &host, const Service &service, bool tls)
    {
        const ConnectionSettings settings = service.settings(tls);
        writeRegister(m_registerPath, registerWithOpenFaxes(m_rows, open, host));
        m_faxData->LoadFaxData();
        QCoreApplication::processEvents();
        settle();
        m_settings = settings;
        m_balloons.shown = 0;

        Round round;
        QElapsedTimer sinceTick;
        QTimer watchdog;
        watchdog.setTimerType(Qt::PreciseTimer);
        watchdog.setInterval(5);
        QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
            round.longestGapMs =
                std::max(round.longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.start();
        });
        bool finished = false;
        const QMetaObject::Connection done = QObject::connect(
            m_poll.get(), &StatusPoll::finished, m_poll.get(), [&] { finished = true; });

        const double cpuBefore = cpuSeconds();
        const double serviceCpuBefore = service.cpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        sinceTick.start();
        watchdog.start();
        if (!m_poll->start())
            qFatal("the poll does not start");
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        round.seconds = double(elapsed.nsecsElapsed()) / 1e9;
        round.cpuSeconds = cpuSeconds() - cpuBefore;
        round.serviceCpuSeconds = service.cpuSeconds() - serviceCpuBefore;
        watchdog.stop();
        QObject::disconnect(done);

        round.writes = settle();
        round.balloons = m_balloons.shown;
        for (const RegisterRow &row : m_faxData->rows())
            round.stillOpen += row.status() == 1888 ? 1 : 0;
        return round;
    }

private:
    // Runs the event loop until the register file has not been written for two seconds, so a
    // write still under way counts for the round that made it.
    int settle()
    {
        QElapsedTimer quiet;
        quiet.start();
        int seen = 0;
        while (quiet.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (const int more = m_writes->take(); more > 0) {
                seen += more;
                quiet.start();
            }
        }
        return seen;
    }

    QString m_folder;
    int m_rows;
    QString m_statusIni;
    QString m_registerPath;
    ConnectionSettings m_settings;
    CountingBalloons m_balloons;
    std::unique_ptr<FaxRegister> m_faxData;
    std::unique_ptr<FaxListModel> m_list;
    std::unique_ptr<StatusPoll> m_poll;
    QTreeView m_view;
    std::unique_ptr<WriteCounter> m_writes;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("rows"), QStringLiteral("Rows in the register."), QStringLiteral("n"),
         QStringLiteral("100000")},
        {QStringLiteral("open"), QStringLiteral("Open faxes asked about."), QStringLiteral("n"),
         QStringLiteral("200")},
        {QStringLiteral("silent-faxes"), QStringLiteral("Open faxes at the silent service."),
         QStringLiteral("n"), QStringLiteral("200")},
        {QStringLiteral("only"), QStringLiteral("The rounds to run, separated by commas."),
         QStringLiteral("rounds"),
         QStringLiteral("open-plain,open-tls,final-plain,final-tls,silent")},
    });
    parser.addHelpOption();
    parser.process(app);
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    const int open = parser.value(QStringLiteral("open")).toInt();
    const int silentFaxes = parser.value(QStringLiteral("silent-faxes")).toInt();
    const QStringList only = parser.value(QStringLiteral("only")).split(u',');

    QTemporaryDir dir;
    const Service stillOpen(dir.filePath(QStringLiteral("sim-open")), {});
    const Service finalCodes(dir.filePath(QStringLiteral("sim-final")),
                             {QStringLiteral("--status-code"), QStringLiteral("0")});
    const Service silent(dir.filePath(QStringLiteral("sim-silent")),
                         {QStringLiteral("--status-silent")});
    const QString host = QStringLiteral("127.0.0.1");
    Bench bench(dir.filePath(QStringLiteral("cabinet")), rows);

    std::printf("register: %d rows, %d open; the service in its own process on %s\n\n", rows, open,
                qPrintable(host));
    std::printf("%-36s %7s %6s %6s %6s %8s %7s %7s %5s\n", "round", "s", "goal", "CPU s", "svc s",
                "gap ms", "goal", "written", "open");
    const auto print = [](const QString &name, const Round &r, const char *goalSeconds) {
        std::printf("%-36s %7.2f %6s %6.2f %6.2f %8.1f %7s %7d %5d\n", qPrintable(name), r.seconds,
                    goalSeconds, r.cpuSeconds, r.serviceCpuSeconds, r.longestGapMs, "50", r.writes,
                    r.stillOpen);
        std::fflush(stdout);
    };
    const struct
    {
        QString id;
        QString name;
        int faxes;
        const Service &service;
        bool tls;
        const char *goalSeconds;
    } rounds[] = {
        {QStringLiteral("open-plain"), QStringLiteral("plain TCP, every fax still open"), open,
         stillOpen, false, "5"},
        {QStringLiteral("open-tls"), QStringLiteral("TLS, every fax still open"), open, stillOpen,
         true, "5"},
        {QStringLiteral("final-plain"), QStringLiteral("plain TCP, a final status for each"), open,
         finalCodes, false, "5"},
        {QStringLiteral("final-tls"), QStringLiteral("TLS, a final status for each"), open,
         finalCodes, true, "5"},
        {QStringLiteral("silent"), QStringLiteral("silent host, %1 faxes").arg(silentFaxes),
         silentFaxes, silent, false, "~5"},
    };
    for (const auto &r : rounds) {
        if (only.contains(r.id))
            print(r.name, bench.run(r.faxes, host, r.service, r.tls), r.goalSeconds);
    }
    std::printf("\ns: the round from its start to its end; CPU s: the client's own; svc s: the "
                "service's\nprocess; gap ms: the longest gap between two turns of the UI "
                "thread's event loop;\nwritten: the register file's writes for the round; "
                "silent host: the service takes each\nconnection and never answers, one bound "
                "being the answer's wait of %d ms.\n",
                StatusClient::AnswerTimeoutMs);
    return 0;
}
