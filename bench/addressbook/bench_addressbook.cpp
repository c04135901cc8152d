// Times the address book at 1,000, 5,000 and 50,000 contacts: reading and sorting the file,
// opening the dialog until its rows are shown, the rewrite that Edit and Delete do, and the
// contact appended after a fax. Then, at 50,000 contacts, the longest the UI thread goes without
// running its events while the dialog opens and while New, Edit and Delete change the book; and
// the import of 50,000 contacts from vCard and CSV into an empty book, their export, and the UI
// thread's longest wait while the dialog imports them. Prints the median of several runs.
#include "common/folders.h"
#include "contacts/addressbookfile.h"
#include "contacts/contactimport.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmaddcontact.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "mediantime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

struct UiGap
{
    double totalMs = 0;   // from the action until it has ended
    double longestMs = 0; // the longest the UI thread went without running its events
};

// Runs act on the UI thread and then its events until ended() holds, while a 1 ms timer there
// notes the longest time between two of its turns.
UiGap watchUiThread(const std::function<void()> &act, const std::function<bool()> &ended)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    act();
    while (!ended())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 total = clock.nsecsElapsed();
    longest = std::max(longest, total - last);
    return {double(total) / 1e6, double(longest) / 1e6};
}

UiGap medianGap(std::vector<UiGap> gaps)
{
    std::sort(gaps.begin(), gaps.end(),
              [](const UiGap &a, const UiGap &b) { return a.longestMs < b.longestMs; });
    UiGap median = gaps[gaps.size() / 2];
    std::sort(gaps.begin(), gaps.end(),
              [](const UiGap &a, const UiGap &b) { return a.totalMs < b.totalMs; });
    median.totalMs = gaps[gaps.size() / 2].totalMs;
    return median;
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

// The dialog has no work running: New can be pressed again.
bool idle(QWidget *dialog)
{
    return button(dialog, "NewButton")->isEnabled();
}

// Fills the contact dialog that the next click opens, and presses OK; Cancel when the entry
// is refused.
void fillNextContactDialog(QObject *context, const QString &firstName, const QString &number)
{
    QTimer::singleShot(0, context, [firstName, number] {
        auto *entry = qobject_cast<TfrmAddContact *>(QApplication::activeModalWidget());
        if (!entry)
            qFatal("no contact dialog");
        if (!firstName.isEmpty())
            entry->findChild<QLineEdit *>(QStringLiteral("FirstNameEdit"))->setText(firstName);
        if (!number.isEmpty())
            entry->findChild<QLineEdit *>(QStringLiteral("NumberEdit"))->setText(number);
        button(entry, "btnOK")->click();
        if (entry->isVisible()) {
            std::fprintf(stderr, "the contact was refused\n");
            button(entry, "btnCancel")->click();
        }
    });
}

// Opening the dialog until the book's rows are shown, then New, Edit and Delete, each from
// the click until the grid shows the changed book. The book is the one on disk.
void measureCommands()
{
    MessageDlgSeam::setResponder([](const MessageRequest &request) {
        if (request.type == MsgDlgType::Error)
            qFatal("%s", qPrintable(request.text));
        return QMessageBox::Ok;
    });
    std::vector<UiGap> open, added, edited, deleted;
    for (int run = 0; run < 5; ++run) {
        std::unique_ptr<TfrmABook> dialog;
        open.push_back(watchUiThread(
            [&dialog] {
                dialog = std::make_unique<TfrmABook>();
                dialog->show();
            },
            [&dialog] { return idle(dialog.get()); }));
        QTableView *grid = dialog->findChild<QTableView *>(QStringLiteral("StringGrid1"));

        added.push_back(watchUiThread(
            [&dialog, run] {
                fillNextContactDialog(dialog.get(), QStringLiteral("New%1").arg(run),
                                      QStringLiteral("5550100"));
                button(dialog.get(), "NewButton")->click();
            },
            [&dialog] { return idle(dialog.get()); }));

        grid->selectRow(100 + run);
        edited.push_back(watchUiThread(
            [&dialog, run] {
                fillNextContactDialog(dialog.get(), QStringLiteral("Edited%1").arg(run), {});
                button(dialog.get(), "EditButton")->click();
            },
            [&dialog] { return idle(dialog.get()); }));

        grid->selectRow(200 + run);
        deleted.push_back(
            watchUiThread([&dialog] { button(dialog.get(), "DeleteButton")->click(); },
                          [&dialog] { return idle(dialog.get()); }));
    }
    MessageDlgSeam::setResponder({});
    std::printf("%10s %10s %14s %16s\n", "contacts", "command", "until shown ms",
                "UI thread gap ms");
    const std::pair<const char *, UiGap> rows[] = {{"open", medianGap(open)},
                                                   {"new", medianGap(added)},
                                                   {"edit", medianGap(edited)},
                                                   {"delete", medianGap(deleted)}};
    for (const auto &[command, gap] : rows)
        std::printf("%10d %10s %14.1f %16.1f\n", 50000, command, gap.totalMs, gap.longestMs);
}

// The longest time the UI thread spends without its events while the dialog imports the file
// into an empty book, from the click to the result message.
double longestUiGapMs(const QString &fileName)
{
    QFile::remove(AddressBookFileName());
    TfrmABook dialog;
    dialog.show();
    while (!idle(&dialog))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ShellSeams::setOpenFileName([&fileName](const QString &, const QString &) { return fileName; });
    bool answered = false;
    MessageDlgSeam::setResponder([&answered](const MessageRequest &) {
        answered = true;
        return QMessageBox::Ok;
    });
    const UiGap gap = watchUiThread([&dialog] { button(&dialog, "ImportButton")->click(); },
                                    [&answered] { return answered; });
    ShellSeams::setOpenFileName({});
    MessageDlgSeam::setResponder({});
    return gap.longestMs;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("program")));
    Folders::runStartupSteps(dir.filePath(QStringLiteral("program")),
                             dir.filePath(QStringLiteral("docs")));
    Folders::checkDataFolders();

    std::printf("%10s %14s %14s %14s %14s\n", "contacts", "read+sort ms", "rows shown ms",
                "rewrite ms", "append ms");
    for (const int contacts : {1000, 5000, 50000}) {
        writeAddressFile(contacts);
        const double readSort = medianMs([] {
            AddressBookFile book(AddressBookFileName());
            book.load();
            book.sort();
        });
        const double open = medianMs([] {
            TfrmABook dialog;
            dialog.show();
            while (!idle(&dialog))
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        AddressBookFile book(AddressBookFileName());
        book.load();
        const double rewrite = medianMs([&book] {
            book.sort();
            book.save();
        });
        // As a fax's recipient is kept; each run adds one more.
        const double append = medianMs([] {
            SaveAddressToFile(QStringLiteral("Zoe"), QString(), QString(),
                              QStringLiteral("15550100777"));
        });
        std::printf("%10d %14.1f %14.1f %14.1f %14.1f\n", contacts, readSort, open, rewrite,
                    append);
    }
    std::printf("\n");
    measureCommands();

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
