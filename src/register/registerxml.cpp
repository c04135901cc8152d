/*
 * Reads and writes the fax register as XML: a root <faxregister> with a version, a <fields> list
 * of field definitions, then a <rows> list of <r> elements whose attributes c1, c2, … hold each
 * row's values by the position of their definition. Reader streams from a device and checks the
 * structure step by step. It maps each definition to a known field or to an extra field kept as
 * read, and fills a RegisterRowBuilder per row. The builder packs the row's strings into one byte
 * block of zero-ended UTF-8 values. write puts the known fields first, then the extra ones, so
 * values of unknown fields are written back. Dates use one fixed-length form that is both
 * formatted and parsed by hand.
 */
#include "registerxml.h"

#include <QBuffer>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// A value in the row's text block: UTF-8 and ended by a zero byte. Nearly every value is ASCII,
// which is copied without the general encoder.
void appendText(QByteArray &texts, QStringView value)
{
    // Scans only up to the first code unit at or above 0x80; one such character sends the whole
    // value through the UTF-8 encoder.
    bool ascii = true;
    for (const QChar c : value) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII path: the block grows by exactly value.size() bytes and each code unit becomes one
    // byte, so "abc" adds 3 bytes, 4 with the terminator.
    if (ascii) {
        const qsizetype at = texts.size();
        texts.resize(at + value.size());
        char *out = texts.data() + at;
        for (const QChar c : value)
            *out++ = char(c.unicode());
    } else {
        // A non-ASCII character takes 2 or 3 bytes, and a surrogate pair takes 4, so this path may
        // grow the block past what build reserved.
        texts.append(value.toUtf8());
    }
    // The zero byte separates values: text(), extra() and extraCount() find a value by counting
    // terminators, so every value, even an empty one, must end with exactly one.
    texts.append('\0');
}

} // namespace

// Gathers a row's values in any order and makes the row.
class RegisterRowBuilder
{
public:
    // The Reader reuses one builder for every row, so views of the previous row must not survive;
    // m_row is reset because build left it moved from.
    void clear()
    {
        for (QStringView &text : m_texts)
            text = {};
        m_extra.clear();
        m_row = RegisterRow();
    }
    // The setters keep views, not copies: the text they point to must stay alive until build has
    // copied it into the block.
    void setCorrelation(QStringView value) { m_texts[RegisterRow::CorrelationText] = value; }
    void setRecip(QStringView value) { m_texts[RegisterRow::RecipText] = value; }
    void setSubject(QStringView value) { m_texts[RegisterRow::SubjectText] = value; }
    void setServer(QStringView value) { m_texts[RegisterRow::ServerText] = value; }
    // count is the number of extra fields in the register and index must be below it; values not
    // given stay empty views and still get their own zero byte.
    void setExtra(qsizetype index, qsizetype count, QStringView value)
    {
        // Room for the unknown fields only in rows that have values for them.
        if (m_extra.empty())
            m_extra.resize(count);
        m_extra[index] = value;
    }
    void setSubmitted(qint64 ms, qint32 offsetSeconds)
    {
        m_row.m_submittedMs = ms;
        m_row.m_offsetSeconds = offsetSeconds;
    }
    void setNumbers(qint32 status, qint32 coverPage, qint32 driver)
    {
        m_row.m_status = status;
        m_row.m_coverPage = coverPage;
        m_row.m_driver = driver;
    }
    // The Reader parses numbers straight into the row through these references.
    qint32 &status() { return m_row.m_status; }
    qint32 &coverPage() { return m_row.m_coverPage; }
    qint32 &driver() { return m_row.m_driver; }

    // Sums the sizes in UTF-16 units plus one terminator each. For ASCII this is the exact byte
    // count; for other text the block grows while appending, and squeeze returns the spare room
    // afterwards. Known values come first, in index order, then the extras; text(index) and
    // extra() rely on this layout. Every row therefore holds at least KnownTexts terminators, even
    // when all its values are empty.
    RegisterRow build()
    {
        qsizetype size = 0;
        for (const QStringView text : m_texts)
            size += text.size() + 1;
        for (const QStringView text : m_extra)
            size += text.size() + 1;
        QByteArray &texts = m_row.m_texts;
        texts.reserve(size);
        for (const QStringView text : m_texts)
            appendText(texts, text);
        for (const QStringView text : m_extra)
            appendText(texts, text);
        if (texts.capacity() > texts.size())
            texts.squeeze();
        // The row is moved out, so clear must run before the builder is used again.
        return std::move(m_row);
    }

private:
    std::array<QStringView, RegisterRow::KnownTexts> m_texts;
    std::vector<QStringView> m_extra;
    RegisterRow m_row;
};

// Goes through the builder so that a row made in memory has the same byte layout as one read from
// the file; an invalid submitted time leaves the date as in a default row.
RegisterRow::RegisterRow(const FaxRecord &record, const QStringList &extra)
{
    RegisterRowBuilder builder;
    builder.setCorrelation(record.correlation);
    builder.setRecip(record.recip);
    builder.setSubject(record.subject);
    builder.setServer(record.serverip);
    for (qsizetype i = 0; i < extra.size(); ++i)
        builder.setExtra(i, extra.size(), extra[i]);
    if (record.submitted.isValid())
        builder.setSubmitted(record.submitted.toMSecsSinceEpoch(),
                             record.submitted.offsetFromUtc());
    builder.setNumbers(record.status, record.cptype, record.driver);
    *this = builder.build();
}

FaxRecord RegisterRow::record() const
{
    return {recip(),       submitted(), subject(),   m_status,
            correlation(), serverIp(),  m_coverPage, m_driver};
}

QDateTime RegisterRow::submitted() const
{
    // NoDate in the offset marks a row without a date; the millisecond value is then not used.
    if (m_offsetSeconds == NoDate)
        return {};
    return QDateTime::fromMSecsSinceEpoch(m_submittedMs, Qt::OffsetFromUTC, m_offsetSeconds);
}

// Walks past index terminators from the start, so text(2) skips two values; the cost grows with
// the index. An index past the stored values gives an empty string, and strlen stops at the
// value's own zero byte.
QString RegisterRow::text(int index) const
{
    const char *at = m_texts.constData();
    const char *end = at + m_texts.size();
    for (int i = 0; i < index && at < end; ++i)
        at = static_cast<const char *>(std::memchr(at, 0, end - at)) + 1;
    if (at >= end)
        return {};
    return QString::fromUtf8(at, qsizetype(std::strlen(at)));
}

bool RegisterRow::hasCorrelation(QByteArrayView utf8) const
{
    // Compares the key's bytes with the start of the block and requires a zero byte right after
    // them. A key "ab" therefore matches a first value "ab" but not "abc". No string is decoded.
    return m_texts.size() > utf8.size() && m_texts.at(utf8.size()) == '\0' &&
           std::memcmp(m_texts.constData(), utf8.data(), size_t(utf8.size())) == 0;
}

qsizetype RegisterRow::extraCount() const
{
    // Each value ends with one zero byte, so terminators past the KnownTexts known ones count the
    // extras; max guards a block with fewer.
    return std::max<qsizetype>(0, m_texts.count('\0') - KnownTexts);
}

QStringList RegisterRow::extra() const
{
    QStringList values;
    const char *at = m_texts.constData();
    const char *end = at + m_texts.size();
    // Collects every value from position KnownTexts on, in stored order.
    for (int i = 0; at < end; ++i) {
        const char *stop = static_cast<const char *>(std::memchr(at, 0, end - at));
        if (i >= KnownTexts)
            values.append(QString::fromUtf8(at, stop - at));
        at = stop + 1;
    }
    return values;
}

std::vector<const RegisterRow *> orderedBySubmitted(const std::vector<RegisterRow> &rows)
{
    // The key is computed once per row rather than in every comparison; stable_sort keeps stored
    // order among equal keys. The pointers are valid only while the vector is unchanged.
    std::vector<std::pair<qint64, const RegisterRow *>> keyed;
    keyed.reserve(rows.size());
    for (const RegisterRow &row : rows)
        keyed.emplace_back(row.submittedOrder(), &row);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const RegisterRow *> ordered;
    ordered.reserve(keyed.size());
    for (const auto &entry : keyed)
        ordered.push_back(entry.second);
    return ordered;
}

namespace RegisterXml {
namespace {

constexpr qsizetype KnownFieldCount = qsizetype(RegisterFields.size());

// Gives an empty string for a value outside the three types.
QString typeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::Int32:
        return QStringLiteral("int32");
    }
    return {};
}

qsizetype knownFieldIndex(QStringView name)
{
    for (qsizetype i = 0; i < KnownFieldCount; ++i) {
        if (RegisterFields[i].name == name)
            return i;
    }
    return -1;
}

// A date and time as a moment and its offset from UTC. The form this client writes is read by
// hand, as a file holds one per row; anything else ISO 8601 through the general parser.
bool parseDateTime(QStringView text, qint64 *ms, qint32 *offsetSeconds)
{
    if (text.size() == DateTimeLength) {
        int value[9] = {};
        static constexpr int starts[9] = {0, 5, 8, 11, 14, 17, 20, 24, 27};
        static constexpr int widths[9] = {4, 2, 2, 2, 2, 2, 3, 2, 2};
        bool digits = true;
        // Values are built alongside the digit check; they are used only when every position held
        // a digit.
        for (int f = 0; f < 9 && digits; ++f) {
            for (int i = starts[f]; i < starts[f] + widths[f]; ++i) {
                const char16_t c = text[i].unicode();
                digits = digits && c >= u'0' && c <= u'9';
                value[f] = value[f] * 10 + (c - u'0');
            }
        }
        const char16_t sign = text[23].unicode();
        if (digits && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' && text[13] == u':' &&
            text[16] == u':' && text[19] == u'.' && (sign == u'+' || sign == u'-') &&
            text[26] == u':') {
            const QDate date(value[0], value[1], value[2]);
            // QDate and QTime reject values such as month 13 or hour 25; the offset may be at most
            // 23 hours and 59 minutes.
            if (!date.isValid() || !QTime::isValid(value[3], value[4], value[5], value[6]) ||
                value[8] > 59 || value[7] > 23)
                return false;
            // An offset "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
            const qint32 offset = (sign == u'-' ? -1 : 1) * (value[7] * 3600 + value[8] * 60);
            // The Julian day number of the Unix epoch: days since the epoch times MsPerDay, plus
            // the time of day, minus the offset, give UTC milliseconds. For example, 01:00:00.000
            // at +01:00 on the epoch's day gives 3,600,000 − 3,600,000 = 0.
            constexpr qint64 UnixEpochJulianDay = 2440588;
            constexpr qint64 MsPerDay = 86400000;
            *ms = (date.toJulianDay() - UnixEpochJulianDay) * MsPerDay +
                  ((value[3] * 60 + value[4]) * 60 + value[5]) * qint64(1000) + value[6] -
                  offset * qint64(1000);
            *offsetSeconds = offset;
            return true;
        }
    }
    // Any other length or form goes to the general parser, which must accept it as ISO 8601 with
    // optional milliseconds.
    QDateTime value = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!value.isValid())
        return false;
    // A time without an offset is the local time of this machine; it is kept with its offset
    // like every other.
    *ms = value.toMSecsSinceEpoch();
    *offsetSeconds = value.offsetFromUtc();
    return true;
}

// Used once: run moves the rows out.
class Reader
{
public:
    // From a device, the XML reader decodes the text a piece at a time; given the bytes whole it
    // would first decode all of them, twice the file's size in memory.
    explicit Reader(QIODevice &xml) : m_xml(&xml), m_size(xml.size()) {}

    // On failure the data is empty and only the message is returned.
    ReadResult run()
    {
        if (readDocument())
            return {std::move(m_data), QString()};
        return {RegisterData(), m_error};
    }

private:
    // Prefixes the reader's current line and always returns false, so a check can end with "return
    // fail(...)".
    bool fail(const QString &message)
    {
        m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(message);
        return false;
    }

    // The XML reader's own error when there is one (a file cut short ends here), else ours.
    bool failUnlessXmlError(const QString &message)
    {
        return fail(m_xml.hasError() ? m_xml.errorString() : message);
    }

    // readNextStartElement returns false when the parent element ends first or the XML is broken;
    // the next child must carry the expected name.
    bool enterChild(QStringView expected)
    {
        if (!m_xml.readNextStartElement())
            return failUnlessXmlError(QStringLiteral("<%1> is missing").arg(expected));
        if (m_xml.name() != expected)
            return fail(QStringLiteral("<%1> found where <%2> belongs")
                            .arg(m_xml.name().toString(), expected.toString()));
        return true;
    }

    // The checks run in the file's order: root name, then the version, which must equal
    // QString::number(Version) exactly, so "01" is refused. Then come fields, rows, nothing more
    // inside the root, and finally the rest of the document.
    bool readDocument()
    {
        if (!m_xml.readNextStartElement())
            return failUnlessXmlError(QStringLiteral("the file holds no XML element"));
        if (m_xml.name() != u"faxregister")
            return fail(QStringLiteral("not a fax register: the document is <%1>")
                            .arg(m_xml.name().toString()));
        const QString version = m_xml.attributes().value(QLatin1String("version")).toString();
        if (version != QString::number(Version))
            return fail(
                QStringLiteral("fax register version \"%1\" is not supported").arg(version));
        if (!enterChild(u"fields") || !readFields())
            return false;
        if (!enterChild(u"rows") || !readRows())
            return false;
        // After readRows the reader stands at </rows>; another child of the root is refused.
        if (m_xml.readNextStartElement())
            return fail(
                QStringLiteral("unexpected <%1> after the rows").arg(m_xml.name().toString()));
        // Draining to the end catches errors after the root element, such as a cut-off file or
        // trailing text.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        return true;
    }

    // Definitions may come in any order: each one takes the next value position in m_columns. If
    // "status" is defined first, for example, c1 of every row is stored as the status. Known names
    // must carry their expected type; unknown ones keep their type and size text as read, up to
    // MaxExtraFields. Every known field must be defined, and no name may appear twice.
    bool readFields()
    {
        QSet<QString> names;
        std::array<bool, RegisterFields.size()> defined{};
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"field")
                return fail(QStringLiteral("<%1> found among the field definitions")
                                .arg(m_xml.name().toString()));
            const QXmlStreamAttributes attributes = m_xml.attributes();
            const QString name = attributes.value(QLatin1String("name")).toString();
            const QString type = attributes.value(QLatin1String("type")).toString();
            if (name.isEmpty())
                return fail(QStringLiteral("a field definition without a name"));
            if (names.contains(name))
                return fail(QStringLiteral("field \"%1\" is defined twice").arg(name));
            names.insert(name);
            const qsizetype known = knownFieldIndex(name);
            if (known >= 0) {
                const QString expected = typeName(RegisterFields[known].type);
                if (type != expected)
                    return fail(QStringLiteral("field \"%1\" has type \"%2\"; \"%3\" expected")
                                    .arg(name, type, expected));
                defined[known] = true;
                m_columns.push_back(known);
            } else {
                if (qsizetype(m_data.extraFields.size()) == MaxExtraFields)
                    return fail(QStringLiteral("the file defines more than %1 fields this client "
                                               "does not know")
                                    .arg(MaxExtraFields));
                m_data.extraFields.push_back(
                    {name, type, attributes.value(QLatin1String("size")).toString()});
                // The first unknown field maps to KnownFieldCount + 0, the next to + 1, and so on;
                // store tells them apart from known fields by this range.
                m_columns.push_back(KnownFieldCount + qsizetype(m_data.extraFields.size()) - 1);
            }
            // Anything inside a <field> element is skipped unread.
            m_xml.skipCurrentElement();
        }
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        for (qsizetype i = 0; i < KnownFieldCount; ++i) {
            if (!defined[i])
                return fail(QStringLiteral("field \"%1\" is not defined")
                                .arg(RegisterFields[i].name.toString()));
        }
        return true;
    }

    // "c<n>": the value of the n-th field definition (from 1); -1 for any other name.
    qsizetype columnOf(QStringView name) const
    {
        if (name.size() < 2 || name.size() > 10 || name[0] != u'c' || name[1] == u'0')
            return -1;
        qsizetype n = 0;
        for (const QChar c : name.sliced(1)) {
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c.unicode() - u'0');
        }
        return n >= 1 && n <= qsizetype(m_columns.size()) ? n - 1 : -1;
    }

    bool readRows()
    {
        std::vector<bool> given(m_columns.size());
        // A row of a client's file takes about 160 bytes of it.
        m_data.rows.reserve(size_t(m_size / 160));
        while (m_xml.readNextStartElement()) {
            // Rows are counted from 1 for the messages.
            const qsizetype rowNumber = qsizetype(m_data.rows.size()) + 1;
            if (m_xml.name() != u"r")
                return fail(
                    QStringLiteral("<%1> found among the rows").arg(m_xml.name().toString()));
            m_row.clear();
            std::fill(given.begin(), given.end(), false);
            const QXmlStreamAttributes attributes = m_xml.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const qsizetype column = columnOf(attribute.name());
                if (column < 0)
                    return fail(QStringLiteral("row %1 has a value \"%2\" for no field")
                                    .arg(rowNumber)
                                    .arg(attribute.name().toString()));
                given[column] = true;
                if (!store(m_columns[column], attribute.value(), rowNumber))
                    return false;
            }
            // A missing string or date is empty; a number has no such value.
            for (qsizetype column = 0; column < qsizetype(m_columns.size()); ++column) {
                const qsizetype field = m_columns[column];
                if (!given[column] && field < KnownFieldCount &&
                    RegisterFields[field].type == FieldType::Int32)
                    return fail(QStringLiteral("row %1 has no value for \"%2\"")
                                    .arg(rowNumber)
                                    .arg(RegisterFields[field].name.toString()));
            }
            // An <r> must be empty: a child element is refused, and false here means </r> has been
            // read.
            if (m_xml.readNextStartElement())
                return fail(QStringLiteral("<%1> found in row %2")
                                .arg(m_xml.name().toString())
                                .arg(rowNumber));
            if (m_xml.hasError())
                return fail(m_xml.errorString());
            // The views in the builder point into attributes, which lives until this point of the
            // loop.
            m_data.rows.push_back(m_row.build());
        }
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        // Shrinks only when more than a quarter is spare: 100,000 reserved for 70,000 rows is
        // above 87,500, so the vector is shrunk.
        if (m_data.rows.capacity() > m_data.rows.size() + m_data.rows.size() / 4)
            m_data.rows.shrink_to_fit();
        return true;
    }

    bool store(qsizetype target, QStringView text, qsizetype rowNumber)
    {
        if (target >= KnownFieldCount) {
            m_row.setExtra(target - KnownFieldCount, qsizetype(m_data.extraFields.size()), text);
            return true;
        }
        // The cases follow the order of RegisterFields, the same order write uses for c1 to c8.
        switch (target) {
        case 0:
            m_row.setRecip(text);
            return true;
        case 1:
            return readDateTime(text, rowNumber);
        case 2:
            m_row.setSubject(text);
            return true;
        case 3:
            return readInt32(text, target, m_row.status(), rowNumber);
        case 4:
            m_row.setCorrelation(text);
            return true;
        case 5:
            m_row.setServer(text);
            return true;
        case 6:
            return readInt32(text, target, m_row.coverPage(), rowNumber);
        case 7:
            return readInt32(text, target, m_row.driver(), rowNumber);
        }
        // Reached only by a known index outside the cases.
        return false;
    }

    bool readInt32(QStringView text, qsizetype field, qint32 &value, qsizetype rowNumber)
    {
        bool ok = false;
        // Refuses text that is not a base-10 number or does not fit 32 bits; the value written on
        // failure is abandoned with the whole read.
        value = text.toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("row %1: \"%2\" is not a 32-bit integer: \"%3\"")
                            .arg(rowNumber)
                            .arg(RegisterFields[field].name.toString(), text.toString()));
        return true;
    }

    bool readDateTime(QStringView text, qsizetype rowNumber)
    {
        // An empty value is read as no date, like a missing attribute.
        if (text.isEmpty())
            return true;
        qint64 ms = 0;
        qint32 offset = 0;
        if (!parseDateTime(text, &ms, &offset))
            return fail(
                QStringLiteral("row %1: \"submitted\" is not an ISO 8601 date and time: \"%2\"")
                    .arg(rowNumber)
                    .arg(text.toString()));
        m_row.setSubmitted(ms, offset);
        return true;
    }

    QXmlStreamReader m_xml;
    qsizetype m_size;
    RegisterRowBuilder m_row;
    std::vector<qsizetype>
        m_columns; // per value position: known field index, or past them an extra
    RegisterData m_data;
    QString m_error;
};

void newLine(QXmlStreamWriter &writer)
{
    writer.writeCharacters(QStringLiteral("\n"));
}

} // namespace

// Goes through a buffer so that bytes take the same streaming path as a file.
ReadResult read(const QByteArray &xml)
{
    QBuffer device;
    device.setData(xml);
    device.open(QIODevice::ReadOnly);
    return read(device);
}

ReadResult read(QIODevice &xml)
{
    return Reader(xml).run();
}

// Produces the fixed form parseDateTime reads by hand, so dates make the round trip without the
// general parser. Years outside 1 to 9999 do not fit four digits and use the general formatter.
// The offset is written in whole minutes: -19800 seconds gives -330 minutes, written as "-05:30".
QString fileDateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDate d = dateTime.date();
    if (d.year() < 1 || d.year() > 9999)
        return dateTime.toString(Qt::ISODateWithMs);
    // By hand: a save writes one per row, and this is many times faster than the general
    // formatter.
    const QTime t = dateTime.time();
    const int offsetMinutes = dateTime.offsetFromUtc() / 60;
    const int absOffset = std::abs(offsetMinutes);
    std::array<char16_t, DateTimeLength> text{};
    char16_t *out = text.data();
    // Writes digits right to left, padded with zeros: put(7, 3) gives "007".
    const auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
        out += digits;
    };
    const auto mark = [&out](char16_t c) { *out++ = c; };
    put(d.year(), 4);
    mark(u'-');
    put(d.month(), 2);
    mark(u'-');
    put(d.day(), 2);
    mark(u'T');
    put(t.hour(), 2);
    mark(u':');
    put(t.minute(), 2);
    mark(u':');
    put(t.second(), 2);
    mark(u'.');
    put(t.msec(), 3);
    mark(offsetMinutes < 0 ? u'-' : u'+');
    put(absOffset / 60, 2);
    mark(u':');
    put(absOffset % 60, 2);
    // char16_t and QChar share the same 16-bit layout, so the buffer is read as QChar.
    return QString(reinterpret_cast<const QChar *>(text.data()), DateTimeLength);
}

// An invalid QDateTime when the text is not a date and time the reader accepts.
QDateTime parseDateTime(QStringView text)
{
    qint64 ms = 0;
    qint32 offset = 0;
    if (!parseDateTime(text, &ms, &offset))
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

// Known field definitions are always written from RegisterFields, then the extra fields as read.
// The attribute names c1… are built once for all rows. A row without a date gets no c2, which the
// reader takes as no date; the number fields are always written because the reader requires them.
// Returns false when the XML writer reports an error, such as a device that cannot be written.
bool write(QIODevice &device, const RegisterData &data)
{
    QXmlStreamWriter writer(&device);
    writer.writeStartDocument();
    // One element per line; readNextStartElement skips these line breaks when reading.
    newLine(writer);
    writer.writeStartElement(QStringLiteral("faxregister"));
    writer.writeAttribute(QStringLiteral("version"), QString::number(Version));
    newLine(writer);

    writer.writeStartElement(QStringLiteral("fields"));
    newLine(writer);
    for (const FieldDef &field : RegisterFields) {
        writer.writeEmptyElement(QStringLiteral("field"));
        writer.writeAttribute(QStringLiteral("name"), field.name.toString());
        writer.writeAttribute(QStringLiteral("type"), typeName(field.type));
        if (field.size > 0)
            writer.writeAttribute(QStringLiteral("size"), QString::number(field.size));
        newLine(writer);
    }
    for (const ExtraField &field : data.extraFields) {
        writer.writeEmptyElement(QStringLiteral("field"));
        writer.writeAttribute(QStringLiteral("name"), field.name);
        if (!field.type.isEmpty())
            writer.writeAttribute(QStringLiteral("type"), field.type);
        if (!field.size.isEmpty())
            writer.writeAttribute(QStringLiteral("size"), field.size);
        newLine(writer);
    }
    writer.writeEndElement();
    newLine(writer);

    writer.writeStartElement(QStringLiteral("rows"));
    newLine(writer);
    QStringList names;
    for (qsizetype n = 1; n <= KnownFieldCount + qsizetype(data.extraFields.size()); ++n)
        names.append(u'c' + QString::number(n));
    for (const RegisterRow &row : data.rows) {
        writer.writeEmptyElement(QStringLiteral("r"));
        writer.writeAttribute(names[0], row.recip());
        if (const QDateTime submitted = row.submitted(); submitted.isValid())
            writer.writeAttribute(names[1], fileDateTimeText(submitted));
        writer.writeAttribute(names[2], row.subject());
        writer.writeAttribute(names[3], QString::number(row.status()));
        writer.writeAttribute(names[4], row.correlation());
        writer.writeAttribute(names[5], row.serverIp());
        writer.writeAttribute(names[6], QString::number(row.coverPage()));
        writer.writeAttribute(names[7], QString::number(row.driver()));
        // A row with fewer extra values than fields, such as one appended in memory, gets empty
        // strings, so every row has every attribute.
        if (!data.extraFields.empty()) {
            const QStringList extra = row.extra();
            for (qsizetype i = 0; i < qsizetype(data.extraFields.size()); ++i)
                writer.writeAttribute(names[KnownFieldCount + i],
                                      i < extra.size() ? extra[i] : QString());
        }
        newLine(writer);
    }
    writer.writeEndElement();
    newLine(writer);
    writer.writeEndElement();
    newLine(writer);
    writer.writeEndDocument();
    return !writer.hasError();
}

} // namespace RegisterXml
