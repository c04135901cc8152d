// Times the address book at 1,000, 5,000 and 50,000 contacts: reading and sorting the file,
// opening the dialog (read, sort and fill the grid), and the rewrite that Edit and Delete do.
// Then the import of 50,000 contacts from vCard and CSV into an empty book and their export,
// and the longest the UI thread goes without running its events while the dialog imports
// them. Prints the median of several runs.
#include "common/addressbookfile.h"
#include "common/contactimport.h"
#include "common/folders.h"
#include "dialogs/frmabook.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "mediantime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Contacts with names in several scripts, as a phone's export holds them.
QList<Contact> foreignContacts(int count)
{
    static const char16_t *const names[] = {u"Anna",
                                            u"J\u00F6rg",
                                            u"\u0418\u0432\u0430\u043D",
                                            u"\u5C71\u7530",
                                            u"\u0645\u062D\u0645\u062F",
                                            u"O'Brien, Jr."};
    QRandomGenerator random(7);
    QList<Contact> contacts;
    for (int i = 0; i < count; ++i)
        contacts.append({QString::fromUtf16(names[random.bounded(6)]) + QString::number(i),
                         QString::fromUtf16(names[random.bounded(6)]),
                         i % 3 ? QString() : QStringLiteral("Acme %1").arg(i % 97),
                         QStringLiteral("+49 (30) %1-%2").arg(random.bounded(10000)).arg(i)});
    return contacts;
}

void writeTo(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
}

// The longest time the UI thread spends without its events while the dialog imports the file
// into an empty book, from the click to the result message.
double longestUiGapMs(const QString &fileName)
{
    QFile::remove(AddressBookFileName());
    TfrmABook dialog;
    dialog.show();
    QApplication::processEvents();
    ShellSeams::setOpenFileName([&fileName](const QString &, const QString &) { return fileName; });
    bool answered = false;
    MessageDlgSeam::setResponder([&answered](const MessageRequest &) {
        answered = true;
        return QMessageBox::Ok;
    });
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    dialog.findChild<QPushButton *>(QStringLiteral("ImportButton"))->click();
    while (!answered)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    ShellSeams::setOpenFileName({});
    MessageDlgSeam::setResponder({});
    return double(longest) / 1e6;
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

    constexpr int Imported = 50000;
    const QList<Contact> contacts = foreignContacts(Imported);
    const QString cards = dir.filePath(QStringLiteral("contacts.vcf"));
    const QString table = dir.filePath(QStringLiteral("contacts.csv"));
    writeTo(cards, WriteVCards(contacts));
    writeTo(table, WriteContactsCsv(contacts));
    std::printf("\n%10s %8s %10s %10s %16s\n", "contacts", "format", "import ms", "export ms",
                "UI thread gap ms");
    for (const QString &file : {cards, table}) {
        const double import = medianMs([&file] {
            QFile::remove(AddressBookFileName());
            if (ImportContactsFile(file, AddressBookFileName()).imported != Imported)
                qFatal("not every contact was imported");
        });
        const QString out = dir.filePath(QStringLiteral("out.") + QFileInfo(file).suffix());
        const double exportMs =
            medianMs([&out] { ExportContactsFile(out, AddressBookFileName()); });
        std::vector<double> gaps;
        for (int run = 0; run < 5; ++run)
            gaps.push_back(longestUiGapMs(file));
        std::sort(gaps.begin(), gaps.end());
        std::printf("%10d %8s %10.1f %10.1f %16.1f\n", Imported,
                    qPrintable(QFileInfo(file).suffix()), import, exportMs, gaps[2]);
    }
    return 0;
}
