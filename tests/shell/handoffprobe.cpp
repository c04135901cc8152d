// Stands in for the program in the hand-off tests, with the same shell library.
//   handoffprobe serve [--delay-ms N] [NAME...]
//       Becomes the server instance (prints "CLIENT" and ends with 2 when one already runs),
//       hands itself NAME... and prints one line per delivery on standard output:
//       "OPEN <name>" (or "OPEN-OFF-MAIN <name>" when not on the main thread), "SHOW" for an
//       empty name (a start without files), "RESTORE <n>"
//       with the number of names of the pass, "ERROR <message>". A name whose last part starts
//       with "fail:" makes ReceivedBIFile raise. Prints "SERVER" once it serves; ends cleanly when
//       its standard input closes.
//   handoffprobe hold
//       A later start without files that takes the server lock, prints "LOCKED" and keeps it
//       until it is killed.
#include "common/velquinerror.h"
#include "shell/handoff.h"
#include "shell/serverthread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

void Print(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class ProbeReceiver : public HandOffReceiver
{
public:
    explicit ProbeReceiver(int delayMs) : m_delayMs(delayMs) {}

    void ReceivedBIFile(const QString &fileName) override
    {
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        Print((onMain ? QStringLiteral("OPEN ") : QStringLiteral("OPEN-OFF-MAIN ")) + fileName);
        if (m_delayMs > 0)
            QThread::msleep(m_delayMs);
        if (QFileInfo(fileName).fileName().startsWith(u"fail:"))
            throw VelquinError(QStringLiteral("Cannot take %1").arg(fileName));
    }
    void RestoreWindow() override
    {
        Print(QStringLiteral("RESTORE %1").arg(HandOff::ServerThread()->FileNames().size()));
    }
    void showCabinet() override { Print(QStringLiteral("SHOW")); }
    void showError(const QString &message) override { Print(u"ERROR " + message); }

private:
    int m_delayMs;
};

int Serve(int argc, char **argv)
{
    int delayMs = 0;
    QStringList names;
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc)
            delayMs = QByteArray(argv[++i]).toInt();
        else
            names.append(QString::fromLocal8Bit(argv[i]));
    }
    // Like the program: the hand-off runs before any application object exists.
    try {
        HandOff::InitServer(names);
    } catch (const VelquinError &e) {
        Print(u"INIT-ERROR " + e.message());
        HandOff::FinalizeServer();
        return 1;
    }
    if (!HandOff::IsServer()) {
        Print(QStringLiteral("CLIENT"));
        HandOff::FinalizeServer();
        return 2;
    }
    QCoreApplication app(argc, argv);
    ProbeReceiver receiver(delayMs);
    HandOff::ServerThread()->SetReceiver(&receiver);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    Print(QStringLiteral("SERVER"));
    const int exitCode = app.exec();
    HandOff::FinalizeServer();
    return exitCode;
}

int Hold()
{
    try {
        HandOff::InitServer({});
        if (HandOff::IsServer()) {
            Print(QStringLiteral("SERVER"));
            return 2;
        }
        HandOff::AcquireServerLock();
    } catch (const VelquinError &e) {
        Print(u"INIT-ERROR " + e.message());
        return 1;
    }
    Print(QStringLiteral("LOCKED"));
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "serve") == 0)
        return Serve(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "hold") == 0)
        return Hold();
    std::fprintf(stderr, "usage: handoffprobe serve [--delay-ms N] [NAME...] | hold\n");
    return 64;
}
