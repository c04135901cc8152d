#pragma once

#include "common/inidocument.h"
#include "platform/codepage.h"

#include <QString>

// One ini file of the client, read whole when the object is made and written back whole
// and atomically by save(). Reading follows the Windows ini conventions the client files were
// written for:
//  - a missing or unreadable file, section or key gives the default (the file is read as
//    ClientFile reads it: a pipe or a device in its place is unreadable, and never waited on);
//  - a string is read up to 2047 characters;
//  - an integer is decimal, or hexadecimal after "0x" (any case) or "$"; anything else gives
//    the default;
//  - a boolean is an integer: 0 is false, any other integer true;
//  - an integer is written as its decimal text.
// The file keeps the encoding it was read in (code page, or UTF-8/UTF-16 with a byte-order
// mark); a new file is written in the code page.
class IniFile
{
public:
    static constexpr int MaxStringLength = 2047;

    explicit IniFile(const QString &fileName);

    const QString &fileName() const { return m_fileName; }
    // Why a file that exists could not be read ("is a pipe"); empty when it was read or is
    // missing. Such a file is never written over.
    const QString &readError() const { return m_readError; }

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    int readInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // True when the section holds the key, also with an empty value.
    bool valueExists(const QString &section, const QString &key) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // Removes the key, with every copy of it in sections of the same name.
    void deleteKey(const QString &section, const QString &key);

    enum class Access
    {
        Unchanged, // a new file gets the usual permissions, an existing one keeps its own
        OwnerOnly, // only the file's owner may read or write it (for a file holding a secret)
    };

    // Writes the file through a temporary file and a rename, so a failure leaves the old file
    // whole. Throws VelquinError "Unable to write to <path>" when it cannot. With OwnerOnly the
    // text is never readable by others, not even for a moment while it is written.
    void save(Access access = Access::Unchanged) const;

    // The conversion rule of readInteger, for values read some other way.
    static std::optional<int> parseInteger(QStringView text);

private:
    QString m_fileName;
    IniDocument m_document;
    CodePage::TextEncoding m_encoding = CodePage::TextEncoding::Ansi;
    QString m_readError;
};

// One operation on one file per call: open, read or write, close. The write throws
// VelquinError "Unable to write to <path>" when the file cannot be written.
int IniReadInteger(const QString &fileName, const QString &section, const QString &key);
QString IniReadString(const QString &fileName, const QString &section, const QString &key);
void IniWriteInteger(const QString &fileName, const QString &section, const QString &key,
                     int value);
void IniWriteString(const QString &fileName, const QString &section, const QString &key,
                    const QString &value);
