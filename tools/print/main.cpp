// velquin-print: the fax printer for the command line, and the part of the CUPS printer that
// runs as the printing user. Each document (PDF, PostScript or a picture) becomes fax pages and
// a print job file in the user's print spool, and goes to the user's running Velquin; with none
// running it waits there for Velquin's next start.
//
//   velquin-print [--paper NAME] FILE...      print files
//   velquin-print [--cups] [--paper NAME] -   print the document on standard input ("--cups":
//                                             messages in the form the printer service shows in
//                                             the job's state)
//   velquin-print --system-paper              print the system's default paper's name
//
// --paper: A4, Letter or Legal (or a PWG media name) that PDF and PostScript are rendered on;
// the system's default paper without it.
//
// Exit status 0 when every document is in Velquin or waits for it, 1 when one failed (it was not
// printed; the others were) or the paper is not one of the printer's, 2 for a wrong command
// line.
#include "common/velquinerror.h"
#include "platform/platform.h"
#include "printer/faxpaper.h"
#include "printer/faxprinter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

bool cupsMessages = false;

void say(const char *level, const QString &message)
{
    if (cupsMessages)
        std::fprintf(stderr, "%s: %s\n", level, message.toUtf8().constData());
    else
        std::fprintf(stderr, "velquin-print: %s\n", message.toLocal8Bit().constData());
}

// Prints one document and says where it went; false when it could not be printed.
template <typename Print> bool printAndReport(const FaxPrinter &printer, Print print)
{
    try {
        switch (print()) {
        case FaxPrinter::Outcome::HandedOver:
            say("INFO", printer.message());
            return true;
        case FaxPrinter::Outcome::Waiting:
            say(cupsMessages ? "INFO" : "WARNING", printer.message());
            return true;
        }
    } catch (const std::exception &error) {
        say("ERROR", failureMessage(error));
    }
    return false;
}

// A paper name from the job's options, fit for a message: printable ASCII only, bounded.
QString shownName(const QString &name)
{
    QString shown;
    for (const QChar c : name.left(64)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            shown += c;
    }
    return shown;
}

// Image readers may warn through Qt about damaged input; the failure line says what matters.
void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList(QStringLiteral("--system-paper"))) {
        std::printf("%s\n", FaxPapers::systemDefault().name);
        return 0;
    }
    cupsMessages = !args.isEmpty() && args.first() == u"--cups";
    if (cupsMessages)
        args.removeFirst();
    const bool paperGiven = args.size() >= 2 && args.first() == u"--paper";
    const QString paperName = paperGiven ? args.at(1) : QString();
    if (paperGiven)
        args.remove(0, 2);
    const bool fromInput = args == QStringList(QStringLiteral("-"));
    if (args.isEmpty() || (cupsMessages && !fromInput)) {
        std::fputs("usage: velquin-print [--paper NAME] FILE...\n"
                   "       velquin-print [--cups] [--paper NAME] -\n"
                   "       velquin-print --system-paper\n",
                   stderr);
        return 2;
    }

    FaxPrinter printer(QCoreApplication::applicationDirPath() + u"/velquin");
    if (paperGiven) {
        const FaxPaper *paper = FaxPapers::find(paperName);
        if (!paper) {
            say("ERROR", QStringLiteral("The paper \"%1\" is not one the fax printer has; choose "
                                        "%2.")
                             .arg(shownName(paperName), FaxPapers::names()));
            return 1;
        }
        printer.setPaper(*paper);
    }
    if (fromInput) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            say("ERROR", u"Cannot read the printed document: " + input.errorString());
            return 1;
        }
        return printAndReport(printer, [&] { return printer.printStream(input); }) ? 0 : 1;
    }
    bool allPrinted = true;
    for (const QString &file : std::as_const(args))
        allPrinted = printAndReport(printer, [&] { return printer.printFile(file); }) && allPrinted;
    return allPrinted ? 0 : 1;
}
