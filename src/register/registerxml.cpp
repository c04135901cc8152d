#include "registerxml.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <cstdlib>

namespace RegisterXml {
namespace {

constexpr qsizetype KnownFieldCount = qsizetype(RegisterFields.size());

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

class Reader
{
public:
    explicit Reader(const QByteArray &xml) : fXml(xml) {}

    ReadResult run()
    {
        if (readDocument())
            return {std::move(fData), QString()};
        return {RegisterData(), fError};
    }

private:
    bool fail(const QString &message)
    {
        fError = QStringLiteral("line %1: %2").arg(fXml.lineNumber()).arg(message);
        return false;
    }

    // The XML reader's own error when there is one (a file cut short ends here), else ours.
    bool failUnlessXmlError(const QString &message)
    {
        return fail(fXml.hasError() ? fXml.errorString() : message);
    }

    bool enterChild(QStringView expected)
    {
        if (!fXml.readNextStartElement())
            return failUnlessXmlError(QStringLiteral("<%1> is missing").arg(expected));
        if (fXml.name() != expected)
            return fail(QStringLiteral("<%1> found where <%2> belongs")
                            .arg(fXml.name().toString(), expected.toString()));
        return true;
    }

    bool readDocument()
    {
        if (!fXml.readNextStartElement())
            return failUnlessXmlError(QStringLiteral("the file holds no XML element"));
        if (fXml.name() != u"faxregister")
            return fail(QStringLiteral("not a fax register: the document is <%1>")
                            .arg(fXml.name().toString()));
        const QString version = fXml.attributes().value(QLatin1String("version")).toString();
        if (version != QString::number(Version))
            return fail(
                QStringLiteral("fax register version \"%1\" is not supported").arg(version));
        if (!enterChild(u"fields") || !readFields())
            return false;
        if (!enterChild(u"rows") || !readRows())
            return false;
        if (fXml.readNextStartElement())
            return fail(
                QStringLiteral("unexpected <%1> after the rows").arg(fXml.name().toString()));
        while (!fXml.atEnd())
            fXml.readNext();
        if (fXml.hasError())
            return fail(fXml.errorString());
        return true;
    }

    bool readFields()
    {
        QSet<QString> names;
        std::array<bool, RegisterFields.size()> defined{};
        while (fXml.readNextStartElement()) {
            if (fXml.name() != u"field")
                return fail(QStringLiteral("<%1> found among the field definitions")
                                .arg(fXml.name().toString()));
            const QXmlStreamAttributes attributes = fXml.attributes();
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
                fColumns.push_back(known);
            } else {
                if (qsizetype(fData.extraFields.size()) == MaxExtraFields)
                    return fail(QStringLiteral("the file defines more than %1 fields this client "
                                               "does not know")
                                    .arg(MaxExtraFields));
                fData.extraFields.push_back(
                    {name, type, attributes.value(QLatin1String("size")).toString()});
                fColumns.push_back(KnownFieldCount + qsizetype(fData.extraFields.size()) - 1);
            }
            fXml.skipCurrentElement();
        }
        if (fXml.hasError())
            return fail(fXml.errorString());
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
        return n >= 1 && n <= qsizetype(fColumns.size()) ? n - 1 : -1;
    }

    bool readRows()
    {
        std::vector<bool> given(fColumns.size());
        while (fXml.readNextStartElement()) {
            const qsizetype rowNumber = qsizetype(fData.rows.size()) + 1;
            if (fXml.name() != u"r")
                return fail(
                    QStringLiteral("<%1> found among the rows").arg(fXml.name().toString()));
            RegisterRow row;
            std::fill(given.begin(), given.end(), false);
            const QXmlStreamAttributes attributes = fXml.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const qsizetype column = columnOf(attribute.name());
                if (column < 0)
                    return fail(QStringLiteral("row %1 has a value \"%2\" for no field")
                                    .arg(rowNumber)
                                    .arg(attribute.name().toString()));
                given[column] = true;
                if (!store(row, fColumns[column], attribute.value(), rowNumber))
                    return false;
            }
            // A missing string or date is empty; a number has no such value.
            for (qsizetype column = 0; column < qsizetype(fColumns.size()); ++column) {
                const qsizetype field = fColumns[column];
                if (!given[column] && field < KnownFieldCount &&
                    RegisterFields[field].type == FieldType::Int32)
                    return fail(QStringLiteral("row %1 has no value for \"%2\"")
                                    .arg(rowNumber)
                                    .arg(RegisterFields[field].name.toString()));
            }
            if (fXml.readNextStartElement())
                return fail(QStringLiteral("<%1> found in row %2")
                                .arg(fXml.name().toString())
                                .arg(rowNumber));
            if (fXml.hasError())
                return fail(fXml.errorString());
            fData.rows.push_back(std::move(row));
        }
        if (fXml.hasError())
            return fail(fXml.errorString());
        return true;
    }

    bool store(RegisterRow &row, qsizetype target, QStringView text, qsizetype rowNumber)
    {
        if (target >= KnownFieldCount) {
            // Room for the unknown fields only in rows that have values for them.
            if (row.extra.isEmpty())
                row.extra.resize(qsizetype(fData.extraFields.size()));
            row.extra[target - KnownFieldCount] = text.toString();
            return true;
        }
        FaxRecord &r = row.record;
        switch (target) {
        case 0:
            r.recip = text.toString();
            return true;
        case 1:
            return readDateTime(text, r.submitted, rowNumber);
        case 2:
            r.subject = text.toString();
            return true;
        case 3:
            return readInt32(text, target, r.status, rowNumber);
        case 4:
            r.correlation = text.toString();
            return true;
        case 5:
            r.serverip = text.toString();
            return true;
        case 6:
            return readInt32(text, target, r.cptype, rowNumber);
        case 7:
            return readInt32(text, target, r.driver, rowNumber);
        }
        return false;
    }

    bool readInt32(QStringView text, qsizetype field, qint32 &value, qsizetype rowNumber)
    {
        bool ok = false;
        value = text.toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("row %1: \"%2\" is not a 32-bit integer: \"%3\"")
                            .arg(rowNumber)
                            .arg(RegisterFields[field].name.toString(), text.toString()));
        return true;
    }

    bool readDateTime(QStringView text, QDateTime &value, qsizetype rowNumber)
    {
        if (text.isEmpty()) {
            value = QDateTime();
            return true;
        }
        value = ParseDateTime(text);
        if (!value.isValid())
            return fail(
                QStringLiteral("row %1: \"submitted\" is not an ISO 8601 date and time: \"%2\"")
                    .arg(rowNumber)
                    .arg(text.toString()));
        return true;
    }

    QXmlStreamReader fXml;
    std::vector<qsizetype> fColumns; // per value position: known field index, or past them an extra
    RegisterData fData;
    QString fError;
};

void newLine(QXmlStreamWriter &writer)
{
    writer.writeCharacters(QStringLiteral("\n"));
}

} // namespace

ReadResult Read(const QByteArray &xml)
{
    return Reader(xml).run();
}

QString FileDateTimeText(const QDateTime &dateTime)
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
    return QString(reinterpret_cast<const QChar *>(text.data()), DateTimeLength);
}

QDateTime ParseDateTime(QStringView text)
{
    // The form this client writes, by hand; anything else ISO 8601 through the general parser.
    if (text.size() == DateTimeLength) {
        int value[9] = {};
        static constexpr int starts[9] = {0, 5, 8, 11, 14, 17, 20, 24, 27};
        static constexpr int widths[9] = {4, 2, 2, 2, 2, 2, 3, 2, 2};
        bool digits = true;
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
            const QTime time(value[3], value[4], value[5], value[6]);
            const int offset = (sign == u'-' ? -1 : 1) * (value[7] * 3600 + value[8] * 60);
            if (!date.isValid() || !time.isValid() || value[8] > 59 || value[7] > 23)
                return {};
            return QDateTime(date, time, Qt::OffsetFromUTC, offset);
        }
    }
    QDateTime value = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    // A time without an offset is the local time of this machine; it is kept with its offset
    // like every other.
    if (value.isValid() && value.timeSpec() == Qt::LocalTime)
        value = value.toOffsetFromUtc(value.offsetFromUtc());
    return value;
}

bool Write(QIODevice &device, const RegisterData &data)
{
    QXmlStreamWriter writer(&device);
    writer.writeStartDocument();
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
        const FaxRecord &r = row.record;
        writer.writeEmptyElement(QStringLiteral("r"));
        writer.writeAttribute(names[0], r.recip);
        if (r.submitted.isValid())
            writer.writeAttribute(names[1], FileDateTimeText(r.submitted));
        writer.writeAttribute(names[2], r.subject);
        writer.writeAttribute(names[3], QString::number(r.status));
        writer.writeAttribute(names[4], r.correlation);
        writer.writeAttribute(names[5], r.serverip);
        writer.writeAttribute(names[6], QString::number(r.cptype));
        writer.writeAttribute(names[7], QString::number(r.driver));
        for (qsizetype i = 0; i < qsizetype(data.extraFields.size()); ++i)
            writer.writeAttribute(names[KnownFieldCount + i],
                                  i < row.extra.size() ? row.extra[i] : QString());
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
