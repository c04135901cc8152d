// velquin-report: the transmission report of one sent fax, for scripts and archiving.
//   velquin-report --key KEY --output FILE.pdf
// Reads the user's register and the fax's kept image from the data folder the program uses;
// nothing goes over the network, and nothing of the user's files is changed: a register that
// cannot be read is reported, never set aside or replaced as the program does. Exit status 0
// when the report is written, 1 when it cannot be (an unknown key, a register that cannot be
// read, an image no longer kept, a file that cannot be written), with one line on stderr, 2 for
// a wrong command line.
#include "common/folders.h"
#include "common/velquinerror.h"
#include "platform/platform.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"
#include "report/transmissionreport.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr char Usage[] = "usage: velquin-report --key KEY --output FILE.pdf\n";

int failWith(const QString &message)
{
    std::fprintf(stderr, "velquin-report: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage(const char *problem)
{
    std::fprintf(stderr, "velquin-report: %s\n%s", problem, Usage);
    return 2;
}

// Image readers may warn through Qt about damaged input; the failure line says what matters. A
// fatal one (Qt cannot start its drawing, as under a memory limit too small for its libraries)
// would abort: it ends the tool with its first line and exit status 1 instead.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg)
        return;
    std::fputs("velquin-report: Qt cannot start, perhaps for want of memory: ", stderr);
    try {
        std::fputs(message.section(u'\n', 0, 0).toLocal8Bit().constData(), stderr);
    } catch (const std::bad_alloc &) {
        std::fputs("not enough memory", stderr);
    }
    std::fputs("\n", stderr);
    std::_Exit(1);
}

// The program folder: where "velquin" beside this tool really is (bin/velquin links to the
// installed program folder), else this tool's own folder, as in the build tree.
QString programFolder()
{
    const QString beside = QCoreApplication::applicationDirPath() + u"/velquin";
    const QString program = QFileInfo(beside).canonicalFilePath();
    return program.isEmpty() ? QCoreApplication::applicationDirPath()
                             : QFileInfo(program).absolutePath();
}

int run(int argc, char **argv)
{
    // The report is drawn, never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    // fontconfig crashes when it runs out of memory while it reads its configuration, which it
    // does when Qt's font database starts (the first text drawn): it starts here, and only once
    // there has been room for many times what it needs (a memory limit that leaves less fails
    // here, with the message of main).
    {
        constexpr qsizetype FontStartRoom = qsizetype(16) << 20;
        const QByteArray room(FontStartRoom, Qt::Uninitialized);
    }
    (void)QFontDatabase::families();

    const QStringList args = QCoreApplication::arguments().mid(1);
    QString key;
    QString output;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage("an option without its value");
        QString *value = args[i] == u"--key" ? &key : args[i] == u"--output" ? &output : nullptr;
        if (!value)
            return usage("unknown option");
        if (!value->isEmpty() || args[i + 1].isEmpty())
            return usage("each option once, with a value");
        *value = args[i + 1];
    }
    if (key.isEmpty() || output.isEmpty())
        return usage("both --key and --output are needed");

    try {
        Folders::runStartupSteps(programFolder(), Platform::documentsFolder());
        FaxRegister faxData(faxDataFilePath());
        // A missing register is not made here: there is no fax to report on.
        if (!QFileInfo::exists(faxData.fileName()))
            return failWith(
                QStringLiteral("No fax with the key \"%1\": there is no register at %2.")
                    .arg(key, QDir::toNativeSeparators(faxData.fileName())));
        faxData.openForReading();
        const TransmissionReport report = TransmissionReport::forFax(
            faxData, key, Folders::DataDir(), StatusCaptions(statusIniPath()));
        report.write(output);
    } catch (const std::exception &error) {
        return failWith(failureMessage(error));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    // Out of memory anywhere, the application's start included (a memory limit, as cron and
    // services set), ends in this line: the message is made without allocating.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("velquin-report: There is not enough memory to write the report.\n", stderr);
        return 1;
    }
}
