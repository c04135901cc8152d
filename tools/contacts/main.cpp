// velquin-contacts: the address book's contacts in and out of vCard and CSV files.
//   velquin-contacts import FILE   add the contacts of FILE (.vcf or .csv) to the address book
//   velquin-contacts export FILE   write every contact of the address book to FILE
// The address book is the user's, found as the program finds it. An import prints
// "N imported, M skipped", what it noticed about the file's encoding and the reason for each
// skipped contact. Exit status 0 on success, 1 when the operation fails (one line on stderr), 2
// for a wrong command line.
#include "common/folders.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "contacts/contactimport.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// Names and numbers come from files of others: a control character among them (an escape
// sequence) would reach the terminal, so none is printed.
int failWith(const QString &message)
{
    std::fprintf(stderr, "velquin-contacts: %s\n",
                 withoutControls(message).toLocal8Bit().constData());
    return 1;
}

void print(const QString &line)
{
    std::printf("%s\n", withoutControls(line).toLocal8Bit().constData());
}

// The program folder: where the program beside this command lives (the installed command's
// "velquin" is a link into it), else this command's own folder, as in the build tree.
QString programFolder()
{
    const QString beside = QCoreApplication::applicationDirPath() + u"/velquin";
    const QFileInfo program(beside);
    return program.exists() ? QFileInfo(program.canonicalFilePath()).absolutePath()
                            : QCoreApplication::applicationDirPath();
}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 2 || (args[0] != u"import" && args[0] != u"export")) {
        std::fputs("usage: velquin-contacts import FILE\n"
                   "       velquin-contacts export FILE\n"
                   "FILE ends in .vcf (vCard) or .csv\n",
                   stderr);
        return 2;
    }
    Folders::runStartupSteps(programFolder(), Platform::documentsFolder());
    try {
        if (args[0] == u"import") {
            const ImportResult result = ImportContactsFile(args[1], AddressBookFileName());
            print(result.summary());
            for (const QString &note : result.notes)
                print(note);
            for (const QString &reason : result.reasons)
                print(reason);
        } else {
            const qsizetype count = ExportContactsFile(args[1], AddressBookFileName());
            print(QStringLiteral("%1 exported").arg(count));
        }
    } catch (const std::exception &error) {
        return failWith(failureMessage(error));
    }
    return 0;
}
