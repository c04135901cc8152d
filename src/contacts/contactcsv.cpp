/*
 * Imports contacts from another program's CSV file and exports contacts as CSV for spreadsheets.
 * ReadContactsCsv decodes the bytes and picks comma or semicolon from the header line. It then
 * maps headings to contact fields with columnsOf and reads each later record through CsvRecords,
 * one record per call of next. Formula guards are undone on the way in with fromSpreadsheetCell
 * and added on the way out with spreadsheetCell. WriteContactsCsv writes a fixed header and quotes
 * each field where quotedField finds it necessary.
 */
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "contacts/contactformats.h"

#include <QStringList>

#include <initializer_list>

namespace {

// Records of RFC 4180 text: fields separated by the separator, records by line breaks; a field
// in double quotes may hold separators, line breaks and doubled quotes.
class CsvRecords
{
public:
    CsvRecords(QStringView text, QChar separator) : m_text(text), m_separator(separator) {}

    // atEnd is true once the position reaches the end of the text, so a text ending in a line
    // break has no empty record after it.
    bool atEnd() const { return m_at >= m_text.size(); }
    // The line the next record starts on, from 1.
    int line() const { return m_line; }

    // Reads one record from the current position and leaves the position after that record's line
    // break. For example, with ',' the text a,"b,""c""",d gives a, b,"c" and d.
    QStringList next()
    {
        QStringList record;
        QString field;
        bool inQuotes = false;
        bool wasQuoted = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (inQuotes) {
                if (c == u'"') {
                    // Inside quotes, a doubled quote is one literal quote. A single quote closes
                    // the quotes, and any text after it joins the same field.
                    if (m_at + 1 < m_text.size() && m_text[m_at + 1] == u'"') {
                        field.append(u'"');
                        m_at += 2;
                    } else {
                        inQuotes = false;
                        ++m_at;
                    }
                    continue;
                }
                // A line break inside quotes stays in the field but still advances the line count.
                // CR LF counts once, at its LF.
                if (c == u'\n' ||
                    (c == u'\r' && !(m_at + 1 < m_text.size() && m_text[m_at + 1] == u'\n')))
                    ++m_line;
                field.append(c);
                ++m_at;
            } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
                inQuotes = wasQuoted = true;
                ++m_at;
            } else if (c == m_separator) {
                record.append(field);
                field.clear();
                wasQuoted = false;
                ++m_at;
            } else if (c == u'\r' || c == u'\n') {
                // CR, LF or CR LF ends the record, and the pair counts as one line break.
                ++m_at;
                if (c == u'\r' && m_at < m_text.size() && m_text[m_at] == u'\n')
                    ++m_at;
                ++m_line;
                break;
            } else {
                field.append(c);
                ++m_at;
            }
        }
        // The last field is always appended, so an empty line gives a record of one empty field.
        record.append(field);
        return record;
    }

private:
    QStringView m_text;
    QChar m_separator;
    qsizetype m_at = 0;
    int m_line = 1;
};

// The separator a spreadsheet chose: the one the header row holds more of.
QChar separatorOf(QStringView text)
{
    // Quotes toggle a flag so that separators inside quoted headings do not count, and the scan
    // stops at the first line break outside quotes. A tie, including none of either, means comma.
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\r' || c == u'\n'))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    return semicolons > commas ? u';' : u',';
}

// A heading in lower case with letters and digits only: "Business Fax" is "businessfax".
QString headingKey(const QString &heading)
{
    // For example, "E-mail Address" becomes "emailaddress". Letters and digits of any script are
    // kept.
    QString key;
    for (const QChar c : heading)
        if (c.isLetterOrNumber())
            key.append(c.toLower());
    return key;
}

struct Columns
{
    int first = -1;
    int middle = -1;
    int last = -1;
    int full = -1;
    int company = -1;
    QList<int> fax;
    QList<int> phone;

    bool any() const
    {
        return first >= 0 || last >= 0 || full >= 0 || company >= 0 || !fax.isEmpty() ||
               !phone.isEmpty();
    }
};

Columns columnsOf(const QStringList &header)
{
    const auto isOneOf = [](const QString &key, std::initializer_list<const char16_t *> names) {
        for (const char16_t *name : names)
            if (key == QStringView(name))
                return true;
        return false;
    };
    // Only the first heading of each name kind counts; a later duplicate is ignored.
    const auto setOnce = [](int &column, int index) {
        if (column < 0)
            column = index;
    };
    Columns columns;
    for (int i = 0; i < header.size(); ++i) {
        const QString key = headingKey(header[i]);
        // Any heading containing "fax" is a fax column, tested before the name headings, so
        // "Business Fax" and "Fax Number" both qualify. Fax and phone columns collect in header
        // order.
        if (key.contains(u"fax"))
            columns.fax.append(i);
        else if (isOneOf(key, {u"firstname", u"givenname", u"first", u"forename"}))
            setOnce(columns.first, i);
        else if (isOneOf(key, {u"middlename", u"additionalname"}))
            setOnce(columns.middle, i);
        else if (isOneOf(key, {u"lastname", u"familyname", u"surname", u"last"}))
            setOnce(columns.last, i);
        else if (isOneOf(key, {u"name", u"fullname", u"displayname"}))
            setOnce(columns.full, i);
        else if (isOneOf(key, {u"company", u"companyname", u"organization", u"organisation",
                               u"organization1name"}))
            setOnce(columns.company, i);
        else if ((key.contains(u"phone") || key.contains(u"mobile") || key == u"tel" ||
                  key == u"telephone") &&
                 !key.endsWith(u"type") && !key.endsWith(u"label"))
            columns.phone.append(i);
    }
    return columns;
}

QString quotedField(const QString &text)
{
    static const QString Special = QStringLiteral(",;\"\r\n");
    // The formula guard is added first, so the quote test sees the final text.
    const QString field = spreadsheetCell(text);
    bool needsQuotes = false;
    for (const QChar c : field)
        needsQuotes = needsQuotes || Special.contains(c);
    if (!needsQuotes)
        return field;
    QString quoted = field;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

ForeignContacts ReadContactsCsv(const QByteArray &bytes)
{
    const ForeignText decoded = DecodeForeignFile(bytes);
    const QString &text = decoded.text;
    CsvRecords records(text, separatorOf(text));
    // The first record is the header. An empty text gives a header of one empty field, which names
    // no column, so it throws.
    const Columns columns = columnsOf(records.next());
    if (!columns.any())
        throw VelquinError(QStringLiteral(
            "The first line of the file names no column of a contact. A contacts file has a "
            "first line of headings such as First Name, Last Name, Company and Fax Number."));

    QList<ForeignContact> contacts;
    while (!records.atEnd()) {
        const int line = records.line();
        const QStringList record = records.next();
        // A record of one empty field is a blank line and gives no contact.
        if (record.size() == 1 && record.front().isEmpty())
            continue;
        const auto cell = [&record](int column) {
            // QStringList::value gives an empty string for column -1 or a column past the record's
            // end, so missing columns and short records give empty fields.
            return fromSpreadsheetCell(record.value(column));
        };
        Contact contact;
        // A full-name column is used only when there is no first, middle or last column, and then
        // it fills the first name.
        if (columns.first < 0 && columns.last < 0 && columns.middle < 0) {
            contact.firstName = cell(columns.full);
        } else {
            contact.firstName = cell(columns.first);
            const QString middle = cell(columns.middle);
            if (!middle.isEmpty())
                contact.firstName +=
                    (contact.firstName.isEmpty() ? QString() : QStringLiteral(" ")) + middle;
        }
        contact.lastName = cell(columns.last);
        contact.company = cell(columns.company);
        // The columns are in ascending order: a short record ends the search early, so a header
        // of countless number columns costs no more than the records themselves.
        for (const QList<int> *numbers : {&columns.fax, &columns.phone}) {
            for (const int column : *numbers) {
                // The first number that is not empty wins. Fax columns come before phone columns,
                // and a blank fax cell lets the next column be tried.
                if (column >= record.size() || !contact.faxNumber.isEmpty())
                    break;
                contact.faxNumber = cell(column).trimmed();
            }
        }
        // Each contact carries the line its record started on, for messages about that contact.
        contacts.append({contact, QStringLiteral("line %1").arg(line)});
    }
    return {contacts, decoded.notes};
}

QByteArray WriteContactsCsv(const QList<Contact> &contacts)
{
    QString text = QStringLiteral("First Name,Last Name,Company,Fax Number\r\n");
    for (const Contact &contact : contacts) {
        text += quotedField(contact.firstName) + u',' + quotedField(contact.lastName) + u',' +
                quotedField(contact.company) + u',' + quotedField(contact.faxNumber) + u"\r\n";
    }
    // A UTF-8 byte-order mark leads the bytes so that spreadsheets read the text as UTF-8.
    return "\xEF\xBB\xBF" + text.toUtf8();
}
