/*
 * Reads, edits and writes the address book as a list of text lines, and converts between a line
 * and its four contact fields. A change follows a fixed order, as SaveAddressToFile shows:
 * LockAddressBook, then load when the file exists, then append or remove, then save. Holding the
 * lock across these steps keeps concurrent writers from losing each other's lines. load records
 * the file's encoding so that save writes it back the same way, switching to UTF-8 when the code
 * page would lose characters. Both directions are held to MaxFileSize.
 */
#include "addressbookfile.h"

#include "common/folders.h"
#include "common/privatefile.h"
#include "common/savefile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "platform/regularfile.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <new>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const QString Separator = QStringLiteral("$@#");
// Far beyond any real address book (100,000 contacts of 300 characters), small enough that a
// damaged or foreign file cannot exhaust memory.
constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

// The text before the next separator, which is taken off the front of rest with it; the whole
// rest when there is no separator.
QStringView takeField(QStringView &rest)
{
    // For example, rest "Ann$@#Lee$@#Acme$@#123" gives "Ann" and leaves "Lee$@#Acme$@#123".
    const qsizetype at = rest.indexOf(Separator);
    if (at < 0) {
        const QStringView field = rest;
        rest = {};
        return field;
    }
    const QStringView field = rest.first(at);
    rest = rest.sliced(at + Separator.size());
    return field;
}

// Puts lines in the order of their keys; equal keys keep their order.
template <typename Key, typename Less>
void sortByKeys(QStringList &lines, const std::vector<Key> &keys, Less less)
{
    // Sorting indices rather than lines keeps each key tied to its line. stable_sort leaves lines
    // with equal keys in their former order.
    std::vector<qsizetype> order(size_t(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys, &less](qsizetype a, qsizetype b) {
        return less(keys[size_t(a)], keys[size_t(b)]);
    });
    QStringList sorted;
    sorted.reserve(lines.size());
    for (const qsizetype i : order)
        sorted.append(lines[i]);
    lines = std::move(sorted);
}

// The cabinet makes the folder at start-up; one removed since must not cost the contact.
void makeFolderOf(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).path();
    // Only the last folder level is made, with owner-only rights. A failure here is not reported;
    // the lock or file open that follows fails with its own message.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder, PrivateFile::FolderMode);
}

} // namespace

QString AddressBookFileName()
{
    return Folders::DataDir() + u"address/addrs.lst";
}

bool Contact::isEmpty() const
{
    return firstName.isEmpty() && lastName.isEmpty() && company.isEmpty() && faxNumber.isEmpty();
}

Contact ReadOneRow(QStringView line)
{
    Contact contact;
    contact.firstName = takeField(line).toString();
    contact.lastName = takeField(line).toString();
    contact.company = takeField(line).toString();
    // The fax number is the whole remainder, separators included, so a line with five fields keeps
    // the last two together. A line with no separator gives only a first name.
    contact.faxNumber = line.first(std::min(line.size(), MaxFaxNumberLength)).toString();
    return contact;
}

QString WriteOneRow(const QString &fname, const QString &lname, const QString &company,
                    const QString &faxnr)
{
    return fname + Separator + lname + Separator + company + Separator + faxnr;
}

QString WriteOneRow(const Contact &contact)
{
    return WriteOneRow(contact.firstName, contact.lastName, contact.company, contact.faxNumber);
}

QString RecipientOf(const Contact &contact)
{
    // For example, Ann Lee with fax number 123 gives "123@Ann Lee".
    return contact.faxNumber + u'@' + contact.firstName + u' ' + contact.lastName;
}

QString ContactStoreError(const Contact &contact)
{
    const std::pair<const QString *, const char *> fields[] = {{&contact.firstName, "first name"},
                                                               {&contact.lastName, "last name"},
                                                               {&contact.company, "company"},
                                                               {&contact.faxNumber, "fax number"}};
    for (const auto &[text, what] : fields) {
        // Fields are checked in their stored order, and the first problem found is the one
        // reported.
        if (text->contains(Separator))
            return QStringLiteral("The %1 \"%2\" contains \"$@#\", which the address book uses "
                                  "to separate its fields. Please remove it.")
                .arg(QLatin1String(what), *text);
        if (text->contains(u'\r') || text->contains(u'\n'))
            return QStringLiteral("The %1 contains a line break, which the address book cannot "
                                  "store. Please remove it.")
                .arg(QLatin1String(what));
    }
    return {};
}

AddressBookFile::AddressBookFile(QString fileName) : m_fileName(std::move(fileName)) {}

void AddressBookFile::load()
{
    RegularFile file;
    if (!file.open(m_fileName, RegularFile::FinalLink::Follow))
        throw VelquinError(QStringLiteral("Cannot open the address book \"%1\". The file %2.")
                               .arg(m_fileName, file.reason()));
    try {
        // readAll gives nothing either when reading fails or when the limit is passed. The size
        // check below tells the two cases apart, so a file that is too large gets its own message.
        const std::optional<QByteArray> bytes = file.readAll(MaxFileSize);
        if (!bytes) {
            if (QFileInfo(m_fileName).size() > MaxFileSize)
                throw VelquinError(
                    QStringLiteral("The address book \"%1\" is larger than %2 MB and is not "
                                   "read; it is not an address book of this program.")
                        .arg(m_fileName)
                        .arg(MaxFileSize / (1024 * 1024)));
            throw VelquinError(QStringLiteral("Cannot read the address book \"%1\". The file %2.")
                                   .arg(m_fileName, file.reason()));
        }
        const CodePage::DecodedText content = CodePage::decodeText(*bytes);
        m_encoding = content.encoding;
        m_lines = textLines(content.text);
        // Only lines with no character at all are dropped. A line of blanks stays.
        m_lines.removeAll(QString());
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            QStringLiteral("Not enough memory to read the address book \"%1\".").arg(m_fileName));
    }
}

void AddressBookFile::sort()
{
    SortAddressLines(m_lines);
}

void AddressBookFile::append(const QString &line)
{
    m_lines.append(line);
}

bool AddressBookFile::remove(const QString &line)
{
    return m_lines.removeOne(line);
}

void AddressBookFile::save() const
{
    makeFolderOf(m_fileName);

    QString text;
    qsizetype size = 0;
    // Each line takes two more characters for CR LF, so a single reserve fits the whole text.
    for (const QString &line : m_lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : m_lines)
        text += line + u"\r\n";

    QByteArray bytes = CodePage::encodeText(text, m_encoding);
    // Encoding to the code page and decoding back shows whether any character was lost. If a name
    // in a script the code page lacks comes back different, the whole file is written as UTF-8
    // instead.
    if (m_encoding == CodePage::TextEncoding::Ansi && CodePage::toUnicode(bytes) != text)
        bytes = CodePage::encodeText(text, CodePage::TextEncoding::Utf8);
    // The limit is checked on the encoded bytes, the same measure load applies when reading.
    if (bytes.size() > MaxFileSize)
        throw VelquinError(QStringLiteral("The address book \"%1\" would be larger than %2 MB, "
                                          "which the program does not read. It was not changed.")
                               .arg(m_fileName)
                               .arg(MaxFileSize / (1024 * 1024)));
    QSaveFile file(m_fileName);
    // Each step runs only when the previous one succeeded. On any failure the QSaveFile is dropped
    // uncommitted, and errorString gives the system's reason.
    if (!PrivateFile::openForWriting(file) || !SaveFile::write(file, bytes) ||
        !SaveFile::commit(file))
        throw VelquinError(QStringLiteral("Cannot write the address book \"%1\". %2")
                               .arg(m_fileName, SaveFile::errorString(file)));
}

FileLock LockAddressBook(const QString &bookFileName)
{
    makeFolderOf(bookFileName);
    try {
        // The lock is a separate file beside the book, so QSaveFile's rename can replace the book
        // while the lock is held.
        return FileLock(bookFileName + u".lock", AddressBookLockWait);
    } catch (const std::runtime_error &error) {
        throw VelquinError(QStringLiteral("Cannot change the address book \"%1\": %2. Please try "
                                          "again when the other change has ended.")
                               .arg(bookFileName, failureMessage(error)));
    }
}

void SortAddressLines(QStringList &lines)
{
    // The C locale has no collation of its own: there letters compare by code point, and
    // case folding makes "bob" come before "Carol" all the same.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Only the C locale takes the case-folded code-point path. Every other locale compares
    // collator sort keys, each computed once per line rather than at every comparison.
    if (collator.locale().language() == QLocale::C) {
        std::vector<QString> keys;
        keys.reserve(size_t(lines.size()));
        for (const QString &line : lines)
            keys.push_back(line.toCaseFolded());
        // For example, the folded keys "bob" and "carol" put Bob before Carol, where plain code
        // points would put "Carol" first.
        sortByKeys(lines, keys, [](const QString &a, const QString &b) { return a < b; });
    } else {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(lines.size()));
        for (const QString &line : lines)
            keys.push_back(collator.sortKey(line));
        sortByKeys(lines, keys, [](const QCollatorSortKey &a, const QCollatorSortKey &b) {
            return a.compare(b) < 0;
        });
    }
}

AddressBookFile SaveAddressToFile(const QString &fname, const QString &lname,
                                  const QString &company, const QString &faxnr)
{
    const Contact contact{fname, lname, company, faxnr};
    // The fields are checked before the lock is taken, so a contact that cannot be stored never
    // touches the file.
    if (const QString error = ContactStoreError(contact); !error.isEmpty())
        throw VelquinError(QStringLiteral("The contact was not saved. ") + error);
    AddressBookFile book(AddressBookFileName());
    // The lock lives until the function returns, after save has written the file.
    const auto lock = LockAddressBook(book.fileName());
    // A missing file is not loaded, so the book starts empty and save creates it in the default
    // ANSI encoding.
    if (QFileInfo::exists(book.fileName()))
        book.load();
    book.append(WriteOneRow(contact));
    book.save();
    return book;
}
