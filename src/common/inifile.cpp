/*
 * Reads and writes one ini file through IniDocument: the constructor reads the bytes with
 * ClientFile, decodes them with CodePage and keeps the encoding, the read methods look values up
 * by the profile rules and convert them, and the write methods change only the in-memory document.
 * Nothing reaches the disk until save, which re-encodes the whole text in the kept encoding and
 * replaces the file through QSaveFile. The free Ini* functions build one such object per call, so
 * each write reads and rewrites the whole file.
 */
#include "inifile.h"

#include "common/clientfile.h"
#include "common/privatefile.h"
#include "common/savefile.h"
#include "common/velquinerror.h"

#include <QFile>
#include <QSaveFile>

IniFile::IniFile(const QString &fileName) : m_fileName(fileName)
{
    const ClientFile::Contents contents = ClientFile::read(fileName);
    // A missing file leaves m_readError empty so save may create it; any other failure keeps its
    // reason and blocks save.
    if (!contents.bytes) {
        // A missing or unreadable file reads as empty: every value is its default.
        if (!contents.missing)
            m_readError = contents.reason;
        return;
    }
    CodePage::DecodedText decoded = CodePage::decodeText(*contents.bytes);
    m_encoding = decoded.encoding;
    m_document = IniDocument(decoded.text);
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const std::optional<QString> value = m_document.profileValue(section, key);
    if (!value)
        return defaultValue;
    // Longer values are cut to 2047 characters, not refused.
    return value->left(MaxStringLength);
}

std::optional<int> IniFile::parseInteger(QStringView text)
{
    // The sign is taken before the base prefix, so "-$10" gives -16 and "$-10" gives no value.
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text = text.sliced(1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        // Non-ASCII characters are rejected even when Unicode gives them a digit value.
        const int digit = c.unicode() < 128 ? QChar(c).digitValue() : -1;
        int hexDigit = digit;
        if (base == 16 && digit < 0) {
            const char16_t u = c.unicode();
            if (u >= u'a' && u <= u'f')
                hexDigit = 10 + (u - u'a');
            else if (u >= u'A' && u <= u'F')
                hexDigit = 10 + (u - u'A');
        }
        // Any character that is no digit of the base, such as a blank or a second sign, ends with
        // no value.
        if (hexDigit < 0 || hexDigit >= base)
            return std::nullopt;
        value = value * base + hexDigit;
        // Capping at 0xFFFFFFFF keeps value * 16 + 15 far inside qint64 on the next step.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal covers the 32 bits, as "$FFFFFFFF" is -1.
        const auto bits = static_cast<qint32>(static_cast<quint32>(value));
        return negative ? -bits : bits;
    }
    if (negative)
        value = -value;
    // Example: "4294967295" passes the digit loop but is refused here, while "-2147483648" is
    // accepted.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> value = m_document.profileValue(section, key);
    if (!value)
        return defaultValue;
    // A present but unparsable value, such as empty text, gives the default just as a missing one
    // does.
    return parseInteger(*value).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // The default goes in as 1 or 0, so an unparsable value returns the boolean default and "2"
    // reads as true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return m_document.profileValue(section, key).has_value();
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    m_document.setProfileValue(section, key, value);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    m_document.removeKey(section, key);
}

void IniFile::save(Access access) const
{
    const auto failed = [this] {
        return VelquinError(QStringLiteral("Unable to write to %1").arg(m_fileName));
    };
    if (!m_readError.isEmpty()) // writing would replace the entries we could not read
        throw failed();

    // The temporary file takes the permissions of the file it replaces. Restricting (or
    // creating) that file first means the temporary file is owner-only from its creation on.
    constexpr QFile::Permissions ownerOnly = PrivateFile::FileMode;
    bool createdEmpty = false;
    if (access == Access::OwnerOnly) {
        QFile target(m_fileName);
        if (target.exists()) {
            if (!target.setPermissions(ownerOnly))
                throw failed();
        } else {
            // NewOnly fails when the file appeared after the exists check, rather than truncating
            // it.
            if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
                throw failed();
            target.close();
            createdEmpty = true;
        }
    }

    QSaveFile file(m_fileName);
    // The encoding found on reading is reused; a file that was missing keeps the Ansi default of
    // m_encoding.
    const QByteArray bytes = CodePage::encodeText(m_document.toText(), m_encoding);
    if (!file.open(QIODevice::WriteOnly) || !SaveFile::write(file, bytes) ||
        !SaveFile::commit(file)) {
        // The empty file made above is removed again, so a failed save adds no file; an existing
        // file keeps the owner-only permissions already set.
        if (createdEmpty)
            QFile::remove(m_fileName);
        throw failed();
    }
}

int IniReadInteger(const QString &fileName, const QString &section, const QString &key)
{
    return IniFile(fileName).readInteger(section, key);
}

QString IniReadString(const QString &fileName, const QString &section, const QString &key)
{
    return IniFile(fileName).readString(section, key);
}

void IniWriteInteger(const QString &fileName, const QString &section, const QString &key, int value)
{
    // The file is read first so all its other entries survive; save runs with Unchanged access.
    IniFile file(fileName);
    file.writeInteger(section, key, value);
    file.save();
}

void IniWriteString(const QString &fileName, const QString &section, const QString &key,
                    const QString &value)
{
    IniFile file(fileName);
    file.writeString(section, key, value);
    file.save();
}
