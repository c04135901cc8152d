// The hand-off benchmark's helper, with the program's own shell library.
//   bench_handoff server
//       Becomes the server instance (with a QApplication, like the program) and receives until
//       its standard input closes, then prints a report: delivery latencies, and for names
//       "s<start>-n<index>" whether every name came exactly once and in order within its start.
//   bench_handoff signal COUNT PAUSE_MS
//       A later start that hands over COUNT names one at a time, PAUSE_MS apart, each carrying
//       the monotonic clock read right before the hand-off ("sig:<ns>").
//   bench_handoff launch PROGRAM
//       Reads the monotonic clock and replaces itself with PROGRAM "launch:<ns>": the latency
//       of a whole later start, from its launch to the delivery.
#include "common/velquinerror.h"
#include "shell/handoff.h"
#include "shell/serverthread.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

qint64 MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class BenchReceiver : public HandOffReceiver
{
public:
    void ReceivedBIFile(const QString &path) override
    {
        const qint64 now = MonotonicNs();
        // The program hands over absolute paths; the name carries what the benchmark measures.
        const QString fileName = QFileInfo(path).fileName();
        if (fileName.startsWith(u"sig:"))
            m_signal.push_back(now - fileName.mid(4).toLongLong());
        else if (fileName.startsWith(u"launch:"))
            m_launch.push_back(now - fileName.mid(7).toLongLong());
        else if (fileName.startsWith(u's') && fileName.contains(u"-n"))
            burst(fileName);
        else
            ++m_other;
    }
    void RestoreWindow() override {}
    void showCabinet() override {}
    void showError(const QString &message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        ++m_errors;
    }

    void report()
    {
        printLatency("signal -> ReceivedBIFile", m_signal);
        printLatency("launch of a later start -> ReceivedBIFile", m_launch);
        qint64 names = 0;
        int fewest = m_next.isEmpty() ? 0 : INT_MAX;
        int most = 0;
        for (const int count : std::as_const(m_next)) {
            names += count;
            fewest = std::min(fewest, count);
            most = std::max(most, count);
        }
        std::printf("burst: %lld starts, %lld names (%d to %d per start), %d duplicate or out of "
                    "order, %d errors\n",
                    static_cast<long long>(m_next.size()), static_cast<long long>(names), fewest,
                    most, m_outOfOrder, m_errors);
        std::printf("other names received: %lld\n", static_cast<long long>(m_other));
        std::fflush(stdout);
    }

private:
    void burst(const QString &name)
    {
        const qsizetype dash = name.indexOf(u"-n");
        const int start = name.mid(1, dash - 1).toInt();
        const int index = name.mid(dash + 2).toInt();
        int &next = m_next[start];
        if (index != next)
            ++m_outOfOrder;
        next = index + 1;
    }

    static void printLatency(const char *what, std::vector<qint64> samples)
    {
        if (samples.empty())
            return;
        std::sort(samples.begin(), samples.end());
        const auto at = [&](double q) {
            return samples[std::min(samples.size() - 1, size_t(q * samples.size()))] / 1e6;
        };
        std::printf("%s: n=%zu median %.3f ms, p90 %.3f ms, max %.3f ms\n", what, samples.size(),
                    at(0.5), at(0.9), samples.back() / 1e6);
    }

    std::vector<qint64> m_signal;
    std::vector<qint64> m_launch;
    QHash<int, int> m_next;
    qint64 m_other = 0;
    int m_outOfOrder = 0;
    int m_errors = 0;
};

int Server(int argc, char **argv)
{
    try {
        HandOff::InitServer({});
    } catch (const VelquinError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    if (!HandOff::IsServer()) {
        std::fprintf(stderr, "a server instance runs already\n");
        HandOff::FinalizeServer();
        return 1;
    }
    QApplication app(argc, argv);
    BenchReceiver receiver;
    HandOff::ServerThread()->SetReceiver(&receiver);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    app.exec();
    HandOff::FinalizeServer();
    receiver.report();
    return 0;
}

int Signal(int count, int pauseMs)
{
    try {
        HandOff::InitServer({});
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            HandOff::SendParamsToServer({QStringLiteral("sig:%1").arg(MonotonicNs())});
        }
    } catch (const VelquinError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    HandOff::FinalizeServer();
    return 0;
}

int Launch(char *program)
{
    const QByteArray name = "launch:" + QByteArray::number(MonotonicNs());
    char *arguments[] = {program, const_cast<char *>(name.constData()), nullptr};
    execv(program, arguments);
    std::perror("execv");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "server") == 0)
        return Server(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "signal") == 0)
        return Signal(atoi(argv[2]), atoi(argv[3]));
    if (argc == 3 && qstrcmp(argv[1], "launch") == 0)
        return Launch(argv[2]);
    std::fprintf(stderr, "usage: bench_handoff server | signal COUNT PAUSE_MS | launch PROGRAM\n");
    return 64;
}
