/*
 * Turns vCard text into contacts and contacts into vCards. ReadVCards decodes the bytes with
 * DecodeForeignFile and joins folded and quoted-printable continuation lines into logical lines.
 * It feeds each logical line to a CardReader, which parses it into a Property. Within a top-level
 * BEGIN/END:VCARD pair, CardReader hands N, FN, ORG and TEL to take(), which fills a Card. When
 * the card ends, contactOf picks the name and the best-scoring TEL. WriteVCards goes the other
 * way: it escapes each value and folds its line with appendFolded.
 */
#include "common/velquinerror.h"
#include "contacts/contactformats.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

struct Property
{
    QString name; // upper case, without its group ("item1.TEL" is "TEL")
    QList<std::pair<QString, QString>> params; // key in upper case, empty for a bare 2.1 value
    QString value;
};

struct Tel
{
    QString number;
    bool fax = false;
    bool preferred = false;
};

struct Card
{
    // This becomes true once any N is seen, even an empty one, and FN is then never used for the
    // name.
    bool hasN = false;
    QString first;
    QString last;
    QString formatted;
    QString company;
    // Every TEL of the card, in file order; contactOf chooses among them.
    QList<Tel> tels;
};

// The parts of a text separated by sep outside double quotes.
QList<QStringView> splitOutsideQuotes(QStringView text, QChar sep)
{
    // The quote characters stay in the parts. There is always at least one part, so empty text
    // gives one empty part, and parseProperty can rely on head.front().
    QList<QStringView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'"')
            quoted = !quoted;
        else if (text[i] == sep && !quoted) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

QStringView unquoted(QStringView text)
{
    // A single quote character alone is returned unchanged.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.sliced(1, text.size() - 2);
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // "=41" becomes the byte 0x41. An "=" followed by something that is not two hex digits,
        // such as "=ZZ" or a short "=4" at the end, is copied literally.
        if (in[i] == '=' && i + 2 < in.size() && hexDigit(in[i + 1]) >= 0 &&
            hexDigit(in[i + 2]) >= 0) {
            out.append(char(hexDigit(in[i + 1]) * 16 + hexDigit(in[i + 2])));
            i += 2;
        } else if (in[i] == '=' && i + 1 == in.size()) {
            // Soft breaks inside a value were already removed when ReadVCards joined the lines;
            // only a trailing "=" remains here.
            break; // a soft line break at the very end
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

QString decodeCharset(const QByteArray &bytes, const QString &charset)
{
    const QString name = charset.toLower();
    // With no CHARSET the bytes are read as UTF-8 when they are valid UTF-8, and as Windows-1252
    // when they are not.
    if (name.isEmpty() || name == u"utf-8" || name == u"utf8")
        return DecodeForeignText(bytes);
    if (name == u"windows-1252" || name == u"cp1252")
        return DecodeWindows1252(bytes);
    QStringDecoder decoder(name.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    // Other charset names go to QStringDecoder; a name it does not know falls back to the default
    // reading.
    return decoder.isValid() ? QString(decoder(bytes)) : DecodeForeignText(bytes);
}

std::optional<Property> parseProperty(QStringView line)
{
    bool quoted = false;
    qsizetype colon = -1;
    // Only the first colon outside quotes splits the line, so "TEL;LABEL="a:b":123" has the value
    // "123".
    for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            colon = i;
    }
    // A line without a colon is not a property and is skipped.
    if (colon < 0)
        return std::nullopt;
    const QList<QStringView> head = splitOutsideQuotes(line.first(colon), u';');
    Property property;
    QStringView name = head.front().trimmed();
    // A group prefix is dropped, so "item1.TEL" is handled as TEL.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name = name.sliced(dot + 1);
    property.name = name.toString().toUpper();
    QString encoding;
    QString charset;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QStringView param = head[i].trimmed();
        const qsizetype eq = param.indexOf(u'=');
        // A 2.1 bare parameter has no "=", so "TEL;FAX;PREF:" yields the pairs ("", "FAX") and
        // ("", "PREF").
        QString key = eq < 0 ? QString() : param.first(eq).trimmed().toString().toUpper();
        const QString value = unquoted(eq < 0 ? param : param.sliced(eq + 1).trimmed()).toString();
        if (key == u"ENCODING" ||
            (key.isEmpty() && (value.compare(u"QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0 ||
                               value.compare(u"BASE64", Qt::CaseInsensitive) == 0)))
            encoding = value.toUpper();
        else if (key == u"CHARSET")
            charset = value;
        // Every parameter is kept, ENCODING and CHARSET included, for telOf to inspect.
        property.params.append({std::move(key), value});
    }
    const QStringView value = line.sliced(colon + 1);
    // The text was already decoded, so it is encoded to bytes again: "=XX" escapes become raw
    // bytes, and the charset then reads them. "B" is the 3.0 spelling of base64.
    if (encoding == u"QUOTED-PRINTABLE")
        property.value = decodeCharset(decodeQuotedPrintable(value.toUtf8()), charset);
    else if (encoding == u"BASE64" || encoding == u"B")
        property.value = decodeCharset(QByteArray::fromBase64(value.toLatin1()), charset);
    else
        property.value = value.toString();
    return property;
}

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.append(text[i]);
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n' || next == u'N')
            out.append(u'\n');
        else if (next == u',' || next == u';' || next == u'\\')
            out.append(next);
        else
            out.append(u'\\').append(next);
    }
    return out;
}

// The parts of a structured value (N, ORG), split at each ";" without a backslash before it.
QStringList components(QStringView value)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Skipping the character after a backslash stops "\;" from splitting; that part is
        // unescaped afterwards.
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == u';') {
            parts.append(unescape(value.sliced(start, i - start)));
            start = i + 1;
        }
    }
    // "Lee;Ann;Marie" gives "Lee", "Ann", "Marie". A trailing ";" gives a final empty part.
    parts.append(unescape(value.sliced(std::min(start, value.size()))));
    return parts;
}

Tel telOf(const Property &property)
{
    Tel tel;
    tel.number = unescape(property.value).trimmed();
    // This strips the "tel:" URI prefix that 4.0 numbers may carry.
    if (tel.number.startsWith(u"tel:", Qt::CaseInsensitive))
        tel.number.remove(0, 4);
    for (const auto &[key, value] : property.params) {
        // A PREF parameter (4.0 "PREF=1") marks the number as preferred, whatever its value.
        if (key == u"PREF") {
            tel.preferred = true;
            continue;
        }
        // Only TYPE and bare 2.1 parameters are read, and their values may be lists such as
        // "TYPE=work,fax".
        if (!key.isEmpty() && key != u"TYPE")
            continue;
        for (const QStringView type : QStringView(value).split(u',')) {
            if (type.trimmed().compare(u"fax", Qt::CaseInsensitive) == 0)
                tel.fax = true;
            else if (type.trimmed().compare(u"pref", Qt::CaseInsensitive) == 0)
                tel.preferred = true;
        }
    }
    return tel;
}

void take(Card &card, const Property &property)
{
    if (property.name == u"N") {
        const QStringList parts = components(property.value);
        card.hasN = true;
        card.last = parts.value(0);
        card.first = parts.value(1);
        const QString additional = parts.value(2);
        // "N:Lee;Ann;Marie" gives the first name "Ann Marie" and the last name "Lee". A later N
        // replaces an earlier one.
        if (!additional.isEmpty())
            card.first = card.first.isEmpty() ? additional : card.first + u' ' + additional;
    } else if (property.name == u"FN") {
        card.formatted = unescape(property.value);
    } else if (property.name == u"ORG") {
        // Only the organisation's first part is kept: "ORG:Acme;Sales" gives "Acme".
        card.company = components(property.value).value(0);
    } else if (property.name == u"TEL") {
        card.tels.append(telOf(property));
    }
}

Contact contactOf(const Card &card)
{
    Contact contact;
    // Without N, the whole FN goes into the first name and the last name stays empty.
    contact.firstName = card.hasN ? card.first : card.formatted;
    contact.lastName = card.last;
    contact.company = card.company;
    int bestScore = -1;
    for (const Tel &tel : card.tels) {
        // A fax scores 2 and preference adds 1, so any fax beats a preferred voice number. Because
        // the comparison is strict, the first TEL wins a tie. With no TEL the number stays empty.
        const int score = (tel.fax ? 2 : 0) + (tel.preferred ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            contact.faxNumber = tel.number;
        }
    }
    return contact;
}

// Reads the logical lines of a vCard text and hands each card's properties to the cards.
class CardReader
{
public:
    QList<ForeignContact> cards;
    bool sawCard = false;

    void line(QStringView logical)
    {
        const std::optional<Property> property = parseProperty(logical);
        if (!property)
            return;
        if (property->name == u"BEGIN" &&
            property->value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            // A card inside a card (a 2.1 AGENT) belongs to its property, not to the file.
            if (m_depth++ == 0) {
                m_card = Card();
                sawCard = true;
            }
        } else if (property->name == u"END" &&
                   property->value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            // An END with no open card is ignored.
            if (m_depth > 0 && --m_depth == 0)
                finish();
        } else if (m_depth == 1) {
            take(m_card, *property);
        }
    }
    void end()
    {
        // A card left unclosed at the end of the text is still kept.
        if (m_depth > 0)
            finish();
    }

private:
    void finish()
    {
        m_depth = 0;
        // Cards are numbered from 1, in the order they are kept.
        cards.append({contactOf(m_card), QStringLiteral("card %1").arg(cards.size() + 1)});
    }

    Card m_card;
    int m_depth = 0;
};

bool isQuotedPrintable(QStringView logical)
{
    const qsizetype colon = logical.indexOf(u':');
    // This tests the head before the first colon, case-insensitively. It matches both
    // "ENCODING=QUOTED-PRINTABLE" and the bare 2.1 form.
    return colon > 0 && logical.first(colon).contains(u"QUOTED-PRINTABLE", Qt::CaseInsensitive);
}

QByteArray escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            out.append(u'\\').append(c);
        else if (c == u'\n')
            out.append(u"\\n");
        else if (c != u'\r')
            out.append(c);
    }
    return out.toUtf8();
}

// A content line folded so that no physical line is longer than 75 bytes; a fold never splits
// a UTF-8 character.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    constexpr qsizetype Width = 75;
    qsizetype start = 0;
    qsizetype room = Width;
    // The first physical line holds 75 bytes; each later one holds 74, because its leading space
    // counts toward the width.
    while (line.size() - start > room) {
        qsizetype end = start + room;
        while (end > start + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        out.append(line.constData() + start, end - start).append("\r\n ");
        start = end;
        room = Width - 1;
    }
    out.append(line.constData() + start, line.size() - start).append("\r\n");
}

} // namespace

ForeignContacts ReadVCards(const QByteArray &bytes)
{
    // The file's encoding notes are passed through with the cards.
    const ForeignText decoded = DecodeForeignFile(bytes);
    const QString &text = decoded.text;
    CardReader reader;
    QString logical;
    bool quotedPrintable = false;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        // CR LF, a bare LF or a bare CR each end a line.
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView raw = QStringView(text).sliced(at, end - at);
        at = end;
        if (at < text.size() && text[at] == u'\r')
            ++at;
        if (at < text.size() && text[at] == u'\n')
            ++at;

        // A leading blank or tab continues the previous line, and only that one character is
        // dropped.
        if (!raw.isEmpty() && (raw.front() == u' ' || raw.front() == u'\t')) {
            logical.append(raw.sliced(1));
        } else if (quotedPrintable && logical.endsWith(u'=')) {
            // A quoted-printable soft line break: the value goes on in the next line.
            logical.chop(1);
            logical.append(raw);
        } else {
            // Blank lines never reach the reader.
            if (!logical.isEmpty())
                reader.line(logical);
            logical = raw.toString();
            quotedPrintable = isQuotedPrintable(logical);
        }
    }
    if (!logical.isEmpty())
        reader.line(logical);
    reader.end();
    // Zero bytes in text that held no card point to a UTF-16 or UTF-32 file that was not detected.
    if (!reader.sawCard && text.contains(QChar(0)))
        throw VelquinError(QStringLiteral(
            "The file holds no vCard that can be read: it holds zero bytes, as UTF-16 or UTF-32 "
            "text does, but not in a form that was recognised. Please save it as UTF-8."));
    if (!reader.sawCard)
        throw VelquinError(
            QStringLiteral("The file holds no vCard: no line \"BEGIN:VCARD\" was found."));
    return {reader.cards, decoded.notes};
}

QByteArray WriteVCards(const QList<Contact> &contacts, VCardVersion version)
{
    QByteArray out;
    for (const Contact &contact : contacts) {
        // FN is "First Last", either name alone, or else the company, or else the number.
        QString formatted = contact.firstName;
        if (!contact.lastName.isEmpty())
            formatted += (formatted.isEmpty() ? QString() : QStringLiteral(" ")) + contact.lastName;
        if (formatted.isEmpty())
            formatted = contact.company.isEmpty() ? contact.faxNumber : contact.company;

        out.append("BEGIN:VCARD\r\n");
        out.append(version == VCardVersion::V3 ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n");
        appendFolded(out,
                     "N:" + escaped(contact.lastName) + ';' + escaped(contact.firstName) + ";;;");
        appendFolded(out, "FN:" + escaped(formatted));
        if (!contact.company.isEmpty())
            appendFolded(out, "ORG:" + escaped(contact.company));
        if (!contact.faxNumber.isEmpty())
            appendFolded(
                out, (version == VCardVersion::V3 ? "TEL;TYPE=FAX:" : "TEL;VALUE=text;TYPE=fax:") +
                         escaped(contact.faxNumber));
        out.append("END:VCARD\r\n");
    }
    return out;
}
