// Sends a fax of generated pages to the local fax service (velquin-fax-sim, started here on
// loopback), plain and over TLS with the certificate checked, and reports per run: pages per
// second, the client's CPU time per page, and the longest time the event loop was held (a 1 ms
// timer that measures its own lateness). The pages come from a generated fax image through the
// client's own page reader (extraction into a temporary file), or, with --blocks, from blocks
// held in memory.
#include "imaging/faxpages.h"
#include "sending/connectionsettings.h"
#include "sending/submissionclient.h"

#include <tiffio.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Starts the fax simulator as a child process and reads, from its standard output, the two ports
// and the CA file it will serve with; the destructor stops it, and since main declares it after
// the temporary directory it goes before that directory is removed.
struct Sim
{
    // Its standard output is the only channel read; the plain and TLS ports stay 0 and the CA file
    // empty until the simulator reports them.
    QProcess process;
    quint16 plainPort = 0;
    quint16 sslPort = 0;
    QString caFile;

    bool start(const QString &program, const QString &records)
    {
        // Standard error goes to the null device, so nothing the simulator logs there has to be
        // read for it to keep running.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program,
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ssl-port"),
                       QStringLiteral("0"), QStringLiteral("--records"), records,
                       QStringLiteral("--discard-blocks")});
        // Gives up after 10 s in all, or after any single second with no new output; either way
        // start returns false.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process.waitForReadyRead(1000)) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                // The text after the first space, as in "plain-port 5000" giving "5000"; a value
                // that is not a number reads as port 0.
                const QString value = line.section(u' ', 1);
                // Lines may come in any order; only "listening" ends the wait, so every value
                // printed before it has been taken.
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
    // Asks the simulator to stop, waits up to 5 s, then kills it and waits again, so it is not
    // left running after the benchmark.
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// One run's results: ok only when the fax was submitted with every page sent, wall and CPU time in
// milliseconds, and the bytes the client reports sending.
struct Figures
{
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double maxStallMs = 0; // longest wait between two ticks of the 1 ms timer, beyond 1 ms
    double maxBusyMs = 0;  // most CPU time the process used between two ticks
    qint64 bytes = 0;
};

// A block of pseudo-random bytes from a 32-bit xorshift, one byte per step (its low 8 bits); the
// seed moves with the index, so each page differs and is the same on every run.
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

// A fax image of text-like pages (rows of word-sized black runs), 1728 pixels wide, G3 1-D.
bool writeFaxImage(const QString &path, int pageCount)
{
    // One directory per page is written to a single multi-page file; any failed write stops the
    // remaining rows and pages, and the file is still closed.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    constexpr int Width = 1728;
    constexpr int Height = 2200;
    // One row of 1-bit pixels: 1728 / 8 = 216 bytes.
    std::vector<unsigned char> row(Width / 8);
    quint32 x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    bool ok = true;
    for (int page = 0; page < pageCount && ok; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, Height);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Each page carries its own number and the total, from 0 to pageCount - 1.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, pageCount);
        // Lines of text: 16 rows of ink in every 40, words of 20 to 80 pixels made of letters
        // 10 pixels wide with a 2-pixel stroke and a bar at the top and bottom, about as many
        // black runs per row as printed text has.
        std::vector<std::pair<int, int>> words;
        for (int y = 0; y < Height && ok; ++y) {
            const int band = y % 40;
            const bool ink = y >= 100 && y < Height - 100 && band < 16;
            // A new line of words is drawn at the top of every 40-row band, also in the margins
            // where nothing is inked; words start at x = 120 and are placed while the start is
            // below 1528, each 20 to 79 pixels long with 12 pixels between.
            if (band == 0) {
                words.clear();
                for (int px = 120; px < Width - 200;) {
                    const int len = 20 + int(next() % 60);
                    words.emplace_back(px, len);
                    px += len + 12;
                }
            }
            std::fill(row.begin(), row.end(), 0);
            if (ink) {
                for (const auto &[start, len] : words) {
                    for (int px = start; px < start + len; ++px) {
                        // The first and last inked rows of a band (0 and 15) are solid bars; the
                        // rows between have 2 black pixels in every 10, the strokes of the
                        // letters.
                        if (band == 0 || band == 15 || (px - start) % 10 < 2)
                            row[size_t(px / 8)] |= static_cast<unsigned char>(0x80 >> (px % 8));
                    }
                }
            }
            // With min-is-white a set bit is black: pixel 13 sets bit 0x80 >> 5 = 0x04 of byte 1.
            // The whole page is one strip, written a row at a time.
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(tif) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Submits one fax and runs the event loop until the client reports it finished, timing the
// submission in wall time and CPU time while a 1 ms timer records how long the loop was held.
Figures sendOnce(const ConnectionSettings &settings, int pageCount, const PageProvider &pages)
{
    SubmissionRequest request;
    request.settings = settings;
    request.username = QStringLiteral("bench");
    request.password = QStringLiteral("bench");
    request.subject = QStringLiteral("benchmark");
    request.entries = {QStringLiteral("15550100123@Bench")};
    request.correlation = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    request.pageCount = pageCount;
    request.pages = pages;

    Figures figures;
    bool done = false;
    SubmissionClient client;
    QObject::connect(&client, &SubmissionClient::finished, &client, [&](const SubmissionResult &r) {
        // A run counts only when the outcome is Submitted and the number of blocks sent equals the
        // page count.
        figures.ok = r.outcome == SubmissionResult::Outcome::Submitted && r.blocksSent == pageCount;
        if (!figures.ok)
            std::fprintf(stderr, "submission failed: %s\n", qPrintable(r.errorMessage));
        figures.bytes = r.bytesSent;
        done = true;
    });

    // The watchdog: a 1 ms timer whose lateness is the time the loop spent elsewhere.
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    // A long wait with little CPU used is the machine running something else; CPU time used
    // between two ticks is time the loop was held by this process's own work.
    QElapsedTimer sinceTick;
    std::clock_t cpuAtTick = std::clock();
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        const std::clock_t cpu = std::clock();
        // The interval is 1 ms, so a tick 4.5 ms after the previous one counts as a 3.5 ms stall.
        figures.maxStallMs = std::max(figures.maxStallMs, sinceTick.nsecsElapsed() / 1e6 - 1.0);
        figures.maxBusyMs = std::max(
            figures.maxBusyMs, 1000.0 * static_cast<double>(cpu - cpuAtTick) / CLOCKS_PER_SEC);
        sinceTick.restart();
        cpuAtTick = cpu;
    });

    QElapsedTimer wall;
    const std::clock_t cpuStart = std::clock();
    wall.start();
    sinceTick.start();
    // Both are reset just before the timer and the submission start, so building the request and
    // the client does not count towards the first tick.
    cpuAtTick = std::clock();
    watchdog.start();
    client.start(std::move(request));
    // The finished handler sets done; until then the loop sleeps for events, so every timer tick
    // and socket event is handled here.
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
    parser.setApplicationDescription(
        QStringLiteral("Submission benchmark against velquin-fax-sim"));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pages"), QStringLiteral("Pages per fax."), QStringLiteral("n"),
         QStringLiteral("100")},
        {QStringLiteral("blocks"),
         QStringLiteral("Send blocks held in memory instead of the pages of a fax image.")},
        {QStringLiteral("page-size"), QStringLiteral("Bytes per block with --blocks."),
         QStringLiteral("n"), QStringLiteral("50000")},
        {QStringLiteral("runs"), QStringLiteral("Runs per mode."), QStringLiteral("n"),
         QStringLiteral("3")},
    });
    parser.process(app);
    // An option that is not a number reads as 0 and is raised to 1, as is any value below 1.
    const int pageCount = std::max(1, parser.value(QStringLiteral("pages")).toInt());
    const qsizetype pageSize = std::max(1, parser.value(QStringLiteral("page-size")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // Holds the simulator's records, the fax image and each mode's settings; it is removed when
    // main returns, after the simulator has been stopped.
    QTemporaryDir work;
    Sim sim;
    const QString program = QCoreApplication::applicationDirPath() + u"/velquin-fax-sim";
    if (!sim.start(program, work.filePath(QStringLiteral("records")))) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }

    QList<QByteArray> blocks;
    PageProvider pages;
    QString source;
    if (parser.isSet(QStringLiteral("blocks"))) {
        for (int i = 0; i < pageCount; ++i)
            blocks << makePage(i, pageSize);
        // The provider keeps a reference to blocks, which lives until main returns, so every run
        // reads the same blocks.
        pages = [&blocks](int i) { return blocks.at(i); };
        source = QStringLiteral("blocks of %1 bytes in memory").arg(pageSize);
    } else {
        const QString image = work.filePath(QStringLiteral("fax.tif"));
        if (!writeFaxImage(image, pageCount)) {
            std::fprintf(stderr, "cannot write the fax image\n");
            return 1;
        }
        // The pages are read from the image file by the client's own page reader while the fax is
        // sent.
        pages = FaxImagePages(image);
        source = QStringLiteral("pages of a generated fax image (%1 bytes a page on average), "
                                "each extracted into a temporary file")
                     .arg(QFileInfo(image).size() / pageCount);
    }

    std::printf("%d pages: %s; %d runs per mode\n", pageCount, qPrintable(source), runs);
    std::printf("%-6s %4s %9s %9s %12s %13s %12s\n", "mode", "run", "wall ms", "pages/s",
                "CPU ms/page", "max stall ms", "max busy ms");
    int failures = 0;
    // The plain runs come first, then the TLS runs; both use the same pages and the same
    // simulator.
    for (const bool tls : {false, true}) {
        const QString programDir =
            work.filePath(tls ? QStringLiteral("tls") : QStringLiteral("plain"));
        QDir().mkpath(programDir + u"/ini");
        QFile ini(programDir + u"/ini/params.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        // A settings file like the client's own, with CRLF line ends: both ports are written and
        // SSL picks which one is used, and the peer is checked against the CA file the simulator
        // reported.
        ini.write("[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=" + QByteArray(tls ? "1" : "0") +
                  "\r\nPORT=" + QByteArray::number(sim.plainPort) +
                  "\r\nSSLPORT=" + QByteArray::number(sim.sslPort) +
                  "\r\nCAFILE=" + sim.caFile.toUtf8() + "\r\nVERIFYPEER=1\r\n");
        ini.close();
        // The settings are read back from the mode's folder, the same way the client reads them
        // from its program folder.
        const ConnectionSettings settings = ReadConnectionSettings(programDir);
        for (int run = 1; run <= runs; ++run) {
            const Figures f = sendOnce(settings, pageCount, pages);
            if (!f.ok)
                ++failures;
            // Pages per second come from wall time: 100 pages in 2000 ms give 50.0.
            std::printf("%-6s %4d %9.1f %9.1f %12.3f %13.2f %12.2f\n", tls ? "tls" : "plain", run,
                        f.wallMs, pageCount * 1000.0 / f.wallMs, f.cpuMs / pageCount, f.maxStallMs,
                        f.maxBusyMs);
        }
    }
    // Any failed run makes the exit code 1, even though every run's figures are still printed.
    return failures == 0 ? 0 : 1;
}
