// Times the address book at 1,000, 5,000 and 50,000 contacts: reading and sorting the file,
// opening the dialog (read, sort and fill the grid), and the rewrite that Edit and Delete do.
// Prints the median of several runs.
#include "common/addressbookfile.h"
#include "common/folders.h"
#include "dialogs/frmabook.h"
#include "mediantime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Contacts in no order, with mixed letter case, as a user's file grows.
void writeAddressFile(int contacts)
{
    static const char *const first[] = {"anna", "Bob", "carol", "Dan", "Émile", "frank", "Grace"};
    static const char *const last[] = {"Lee", "smith", "Müller", "", "O'Brien", "king"};
    QRandomGenerator random(42);
    QString text;
    for (int i = 0; i < contacts; ++i) {
        const Contact contact{QString::fromUtf8(first[random.bounded(7)]) + QString::number(i),
                              QString::fromUtf8(last[random.bounded(6)]),
                              i % 3 ? QString() : QStringLiteral("Acme %1").arg(i % 97),
                              QStringLiteral("1555%1").arg(random.bounded(10000000))};
        text += WriteOneRow(contact) + u"\r\n";
    }
    QFile file(AddressBookFileName());
    if (!file.open(QIODevice::WriteOnly) || file.write(CodePage::fromUnicode(text)) < 0)
        qFatal("cannot write the address file");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("program")));
    Folders::RunStartupSteps(dir.filePath(QStringLiteral("program")),
                             dir.filePath(QStringLiteral("docs")));
    Folders::CheckDataFolders();

    std::printf("%10s %14s %14s %14s\n", "contacts", "read+sort ms", "open dialog ms",
                "rewrite ms");
    for (const int contacts : {1000, 5000, 50000}) {
        writeAddressFile(contacts);
        const double readSort = medianMs([] {
            AddressBookFile book(AddressBookFileName());
            book.Load();
            book.Sort();
        });
        const double open = medianMs([] {
            TfrmABook dialog;
            dialog.show();
            QApplication::processEvents();
        });
        AddressBookFile book(AddressBookFileName());
        book.Load();
        const double rewrite = medianMs([&book] {
            book.Sort();
            book.Save();
        });
        std::printf("%10d %14.1f %14.1f %14.1f\n", contacts, readSort, open, rewrite);
    }
    return 0;
}
