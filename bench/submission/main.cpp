// Sends a fax of generated pages to the local fax service (velquin-fax-sim, started here on
// loopback), plain and over TLS with the certificate checked, and reports per run: pages per
// second, the client's CPU time per page, and the longest time the event loop was held (a 1 ms
// timer that measures its own lateness).
#include "sending/connectionsettings.h"
#include "sending/submissionclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

struct Sim
{
    QProcess process;
    quint16 plainPort = 0;
    quint16 sslPort = 0;
    QString caFile;

    bool start(const QString &program, const QString &records)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, {QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--ssl-port"), QStringLiteral("0"),
                                QStringLiteral("--records"), records,
                                QStringLiteral("--discard-blocks")});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process.waitForReadyRead(1000)) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                const QString value = line.section(u' ', 1);
                if (line.startsWith(u"plain-port "))
                    plainPort = static_cast<quint16>(value.toInt());
                else if (line.startsWith(u"ssl-port "))
                    sslPort = static_cast<quint16>(value.toInt());
                else if (line.startsWith(u"ca-file "))
                    caFile = value;
                else if (line == u"listening")
                    return true;
            }
        }
        return false;
    }
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

struct Figures
{
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double maxStallMs = 0;
    qint64 bytes = 0;
};

QByteArray makePage(int index, qsizetype size)
{
    QByteArray page(size, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint32>(index);
    for (char &c : page) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return page;
}

Figures sendOnce(const ConnectionSettings &settings, const QList<QByteArray> &pages)
{
    SubmissionRequest request;
    request.settings = settings;
    request.username = QStringLiteral("bench");
    request.password = QStringLiteral("bench");
    request.subject = QStringLiteral("benchmark");
    request.entries = {QStringLiteral("15550100123@Bench")};
    request.correlation = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    request.pageCount = static_cast<int>(pages.size());
    request.pages = [&pages](int i) { return PageResult{true, pages.at(i), {}}; };

    Figures figures;
    bool done = false;
    SubmissionClient client;
    QObject::connect(&client, &SubmissionClient::finished, [&](const SubmissionResult &r) {
        figures.ok = r.outcome == SubmissionResult::Outcome::Submitted && r.blocksSent == pages.size();
        if (!figures.ok)
            std::fprintf(stderr, "submission failed: %s\n", qPrintable(r.errorMessage));
        figures.bytes = r.bytesSent;
        done = true;
    });

    // The watchdog: a 1 ms timer whose lateness is the time the loop spent elsewhere.
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QElapsedTimer sinceTick;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        figures.maxStallMs =
            std::max(figures.maxStallMs, sinceTick.nsecsElapsed() / 1e6 - 1.0);
        sinceTick.restart();
    });

    QElapsedTimer wall;
    const std::clock_t cpuStart = std::clock();
    wall.start();
    sinceTick.start();
    watchdog.start();
    client.start(std::move(request));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watchdog.stop();
    figures.wallMs = wall.nsecsElapsed() / 1e6;
    figures.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Submission benchmark against velquin-fax-sim"));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pages"), QStringLiteral("Pages per fax."), QStringLiteral("n"),
         QStringLiteral("100")},
        {QStringLiteral("page-size"), QStringLiteral("Bytes per page block."), QStringLiteral("n"),
         QStringLiteral("50000")},
        {QStringLiteral("runs"), QStringLiteral("Runs per mode."), QStringLiteral("n"),
         QStringLiteral("3")},
    });
    parser.process(app);
    const int pageCount = std::max(1, parser.value(QStringLiteral("pages")).toInt());
    const qsizetype pageSize = std::max(1, parser.value(QStringLiteral("page-size")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir work;
    Sim sim;
    const QString program = QCoreApplication::applicationDirPath() + u"/velquin-fax-sim";
    if (!sim.start(program, work.filePath(QStringLiteral("records")))) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }

    QList<QByteArray> pages;
    for (int i = 0; i < pageCount; ++i)
        pages << makePage(i, pageSize);

    std::printf("%d pages of %lld bytes, %d runs per mode\n", pageCount,
                static_cast<long long>(pageSize), runs);
    std::printf("%-6s %4s %9s %9s %12s %13s\n", "mode", "run", "wall ms", "pages/s",
                "CPU ms/page", "max stall ms");
    int failures = 0;
    for (const bool tls : {false, true}) {
        const QString programDir = work.filePath(tls ? QStringLiteral("tls") : QStringLiteral("plain"));
        QDir().mkpath(programDir + u"/ini");
        QFile ini(programDir + u"/ini/params.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=" + QByteArray(tls ? "1" : "0")
                  + "\r\nPORT=" + QByteArray::number(sim.plainPort)
                  + "\r\nSSLPORT=" + QByteArray::number(sim.sslPort)
                  + "\r\nCAFILE=" + sim.caFile.toUtf8() + "\r\nVERIFYPEER=1\r\n");
        ini.close();
        const ConnectionSettings settings = ReadConnectionSettings(programDir);
        for (int run = 1; run <= runs; ++run) {
            const Figures f = sendOnce(settings, pages);
            if (!f.ok)
                ++failures;
            std::printf("%-6s %4d %9.1f %9.1f %12.3f %13.2f\n", tls ? "tls" : "plain", run,
                        f.wallMs, pageCount * 1000.0 / f.wallMs, f.cpuMs / pageCount,
                        f.maxStallMs);
        }
    }
    return failures == 0 ? 0 : 1;
}
