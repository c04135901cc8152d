/*
 * Imports a vCard or CSV file into an address book file, and exports the book to one; the format
 * comes from the file name's suffix. ImportContactsFile reads and parses the whole file first. It
 * then takes LockAddressBook, loads the book when it exists, and passes the parsed contacts to
 * MergeContacts. MergeContacts checks, cleans and deduplicates each contact before appending it as
 * a row. The book is sorted and saved only when at least one contact was added. Each skipped
 * contact leaves one bounded reason free of control characters, and ImportResult::report joins
 * those reasons with the reader's notes.
 */
#include "contactimport.h"

#include "common/clientfile.h"
#include "common/textutil.h"
#include "common/userexport.h"
#include "common/velquinerror.h"

#include <QFileInfo>
#include <QSet>

#include <new>

namespace {

// A reason names the contact and says what is wrong, but a hostile file's field of a million
// characters does not go into a message box whole.
constexpr qsizetype MaxShownName = 80;
// This caps only the problem text; the label put in front of it is bounded separately through
// MaxShownName.
constexpr qsizetype MaxShownReason = 300;

enum class Format
{
    VCard,
    Csv
};

Format formatOf(const QString &fileName)
{
    // The suffix is lowercased, so "List.VCF" counts as vCard. Only the part after the last dot
    // counts, so "a.vcf.csv" is CSV.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard")
        return Format::VCard;
    if (suffix == u"csv")
        return Format::Csv;
    throw VelquinError(QStringLiteral("\"%1\" is neither a vCard file (.vcf) nor a CSV file "
                                      "(.csv). Please choose a file with one of these endings.")
                           .arg(fileName));
}

bool isNumberSpacing(QChar c)
{
    // Dashes of every kind, the minus sign among them.
    static const QString Marks = QString::fromUtf16(u"()[].-\u2212");
    // U+2212 is listed by hand because the minus sign is a math symbol, not a member of the dash
    // punctuation category.
    return c.isSpace() || Marks.contains(c) || c.category() == QChar::Punctuation_Dash;
}

// Names and number: what makes two contacts the same.
QString identity(const Contact &contact)
{
    // The U+001F separator keeps "Ann"/"Lee" apart from "An"/"nLee". The company is left out, so
    // the same names and number under another company still count as a duplicate.
    return contact.firstName + u'\x1f' + contact.lastName + u'\x1f' + contact.faxNumber;
}

QString label(const Contact &c, const QString &where)
{
    // Each name is cut before joining, so a huge field is never copied whole. The joined name can
    // still reach 161 characters, and it is cut again below.
    QString name =
        QString(c.firstName.left(MaxShownName) + u' ' + c.lastName.left(MaxShownName)).trimmed();
    if (name.isEmpty())
        name = (c.company.isEmpty() ? c.faxNumber : c.company).left(MaxShownName + 1);
    // The caller passes the raw contact from the file, so its control characters are removed here,
    // before the name reaches a message.
    name = withoutControls(name);
    if (name.size() > MaxShownName)
        name = name.first(MaxShownName) + u"...";
    // With no name, company or number the label is just the position, "card 3"; otherwise it reads
    // "card 3 (Ann Lee)".
    return name.isEmpty() ? where : QString(where + u" (" + name + u')');
}

// Why a field is too long for the book, or empty.
QString lengthProblem(const Contact &contact)
{
    const std::pair<const QString *, const char *> fields[] = {{&contact.firstName, "first name"},
                                                               {&contact.lastName, "last name"},
                                                               {&contact.company, "company"},
                                                               {&contact.faxNumber, "fax number"}};
    // Only the first field that is too long is reported. This runs on the uncleaned contact, so
    // any control characters count toward the length.
    for (const auto &[text, what] : fields) {
        if (text->size() > MaxImportedFieldLength)
            return QStringLiteral("the %1 is %2 characters long; the address book takes at "
                                  "most %3.")
                .arg(QLatin1String(what))
                .arg(text->size())
                .arg(MaxImportedFieldLength);
    }
    return {};
}

// The contact without control characters; line breaks stay, for ContactStoreError to refuse.
Contact cleaned(const Contact &contact)
{
    static constexpr QStringView LineBreaks = u"\r\n";
    return {withoutControls(contact.firstName, LineBreaks),
            withoutControls(contact.lastName, LineBreaks),
            withoutControls(contact.company, LineBreaks),
            withoutControls(contact.faxNumber, LineBreaks)};
}

// Why the contact cannot go into the book, or empty when it can; its number is put into the
// book's form.
QString problemOf(Contact &contact)
{
    // typed keeps what the file held, so the message quotes the original number (cut to 80
    // characters) rather than the stripped one.
    const QString typed = contact.faxNumber;
    contact.faxNumber = BookFaxNumber(typed);
    // The checks run in order. A number made only of dashes, such as "--", becomes empty and
    // reports "no fax number".
    if (contact.faxNumber.isEmpty())
        return QStringLiteral("it has no fax number.");
    // BookFaxNumber keeps anything it does not strip, such as letters or a "+" after the first
    // character, so such numbers reach this check.
    if (!AllCharsIn(contact.faxNumber, Digits))
        return QStringLiteral("the fax number \"%1\" holds more than digits, blanks, brackets, "
                              "dots, dashes and a leading \"+\".")
            .arg(typed.left(80));
    if (contact.faxNumber.size() > MaxFaxNumberLength)
        return QStringLiteral("the fax number is longer than %1 digits.").arg(MaxFaxNumberLength);
    // An empty result from ContactStoreError means the contact is accepted.
    return ContactStoreError(contact);
}

void loadIfThere(AddressBookFile &book)
{
    // A book file that does not exist is left empty instead of failing.
    if (QFileInfo::exists(book.fileName()))
        book.load();
}

} // namespace

QString BookFaxNumber(QStringView number)
{
    QString digits;
    digits.reserve(number.size());
    // leading turns false after the first character that is not spacing, so only the first "+"
    // goes: "++49" gives "+49", and "0+1" stays "0+1".
    bool leading = true;
    for (const QChar c : number) {
        if (isNumberSpacing(c))
            continue;
        if (!(leading && c == u'+'))
            digits.append(c);
        leading = false;
    }
    return digits;
}

QString ImportResult::summary() const
{
    return QStringLiteral("%1 imported, %2 skipped").arg(imported).arg(skipped);
}

QString ImportResult::report(qsizetype maxReasons) const
{
    QString text = summary();
    for (const QString &note : notes)
        text += u'\n' + note;
    // Notes are always shown in full; only the reasons are capped. A maxReasons of 0 gives the
    // summary, the notes and "... and N more.".
    const qsizetype shown = std::min(maxReasons, reasons.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + reasons[i];
    if (shown < reasons.size())
        text += QStringLiteral("\n... and %1 more.").arg(reasons.size() - shown);
    return text;
}

ImportResult MergeContacts(AddressBookFile &book, const QList<ForeignContact> &contacts)
{
    QSet<QString> inBook;
    inBook.reserve(book.lines().size());
    // Book rows are compared through the same identity as the cleaned, normalised contacts from
    // the file.
    for (const QString &line : book.lines())
        inBook.insert(identity(ReadOneRow(line)));
    // Only accepted contacts enter fromFile. A second copy of a contact already in the book is
    // therefore again reported as "already in the address book", not as "earlier in the file".
    QSet<QString> fromFile;

    ImportResult result;
    for (const ForeignContact &foreign : contacts) {
        QString problem = lengthProblem(foreign.contact);
        // A contact with a field that is too long is neither cleaned nor normalised. problemOf
        // runs only on the cleaned copy, and it rewrites that copy's number, so the key and the
        // stored row use the book's form.
        Contact contact = problem.isEmpty() ? cleaned(foreign.contact) : foreign.contact;
        if (problem.isEmpty())
            problem = problemOf(contact);
        if (problem.isEmpty()) {
            const QString key = identity(contact);
            if (inBook.contains(key))
                problem = QStringLiteral("it is already in the address book.");
            else if (fromFile.contains(key))
                problem = QStringLiteral("the same name and number come earlier in the file.");
            else
                fromFile.insert(key);
        }
        if (!problem.isEmpty()) {
            ++result.skipped;
            if (problem.size() > MaxShownReason)
                problem = problem.first(MaxShownReason) + u"...";
            const QString reason =
                label(foreign.contact, foreign.where) + QStringLiteral(": ") + problem;
            // The problem can quote the typed number, which still holds its line breaks after
            // cleaned(), so the whole reason is stripped again.
            result.reasons.append(withoutControls(reason));
            continue;
        }
        // Rows are appended in file order; the caller sorts the book.
        book.append(WriteOneRow(contact));
        ++result.imported;
    }
    return result;
}

ImportResult ImportContactsFile(const QString &fileName, const QString &bookFileName)
{
    // The temporary book and its loaded lines are discarded once the result is returned.
    AddressBookFile book(bookFileName);
    return ImportContactsFile(fileName, book);
}

ImportResult ImportContactsFile(const QString &fileName, AddressBookFile &book)
{
    // This is outside both try blocks, so an error about a wrong file ending reaches the caller
    // unchanged.
    const Format format = formatOf(fileName);
    try {
        ForeignContacts read;
        try {
            const QByteArray bytes = ClientFile::readExisting(fileName);
            read = format == Format::VCard ? ReadVCards(bytes) : ReadContactsCsv(bytes);
        } catch (const VelquinError &error) {
            // Only read and parse errors get the "Cannot import" prefix. Errors from locking,
            // loading or saving the book pass through as they are.
            throw VelquinError(
                QStringLiteral("Cannot import \"%1\". %2").arg(fileName, error.message()));
        }
        // The lock is taken only after parsing, and it is held until return, covering the load,
        // the merge and the save.
        const auto lock = LockAddressBook(book.fileName());
        loadIfThere(book);
        ImportResult result = MergeContacts(book, read.contacts);
        result.notes = read.notes;
        // When nothing was added the book file is not written, even if it did not exist.
        if (result.imported > 0) {
            book.sort();
            book.save();
        }
        return result;
    } catch (const std::bad_alloc &) {
        throw VelquinError(QStringLiteral("Not enough memory to import \"%1\".").arg(fileName));
    }
}

qsizetype ExportContactsFile(const QString &fileName, const QString &bookFileName)
{
    const Format format = formatOf(fileName);
    AddressBookFile book(bookFileName);
    loadIfThere(book);
    QList<Contact> contacts;
    contacts.reserve(book.lines().size());
    for (const QString &line : book.lines())
        contacts.append(ReadOneRow(line));
    const QByteArray bytes =
        format == Format::VCard ? WriteVCards(contacts) : WriteContactsCsv(contacts);
    // The book is the user's private document, and so is a new copy of it.
    UserExport::write(fileName, QStringLiteral("the contacts"), ExportFile::NewFileMode::Private,
                      bytes);
    // The count is every row read from the book, since every row is written.
    return contacts.size();
}
