// velquin-faxconv: the client's fax image conversion from the command line.
//   velquin-faxconv INPUT OUTPUT            convert an image file into a fax TIFF
//   velquin-faxconv --count FILE            print the number of pages of a TIFF
//   velquin-faxconv --extract FILE PAGE OUT write page PAGE (from 0) of a TIFF to OUT
// Exit status 0 on success, 1 when the operation fails, 2 for a wrong command line; a failure
// prints one line on stderr.
#include "common/velquinerror.h"
#include "imaging/imgconv.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <new>

namespace {

constexpr char Usage[] = "usage: velquin-faxconv INPUT OUTPUT\n"
                         "       velquin-faxconv --count FILE\n"
                         "       velquin-faxconv --extract FILE PAGE OUT\n";

int failWith(const QString &message)
{
    std::fprintf(stderr, "velquin-faxconv: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Image readers may warn through Qt about damaged input; the failure line says what matters.
void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

int usage()
{
    std::fputs(Usage, stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == u"--count") {
            std::printf("%d\n", CountTiffPages(args[1]));
            return 0;
        }
        if (args.size() == 4 && args[0] == u"--extract") {
            bool ok = false;
            const int page = args[2].toInt(&ok);
            if (!ok)
                return usage();
            ExtractTiffPage(args[1], args[3], page);
            return 0;
        }
        if (args.size() == 2 && !args[0].startsWith(u"--")) {
            convertFileToFax(args[0], args[1]);
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return failWith(QStringLiteral("Not enough memory to read %1").arg(args.value(1)));
    } catch (const std::exception &error) {
        return failWith(failureMessage(error));
    }
    return usage();
}
