#pragma once

#include "common/faxrecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

// Register files and rows for the cabinet tests.
namespace RegisterTestData {

// The field definitions of a register file as the client writes them.
inline const QByteArray EightFields = "<field name=\"recip\" type=\"string\" size=\"255\"/>\n"
                                      "<field name=\"submitted\" type=\"datetime\"/>\n"
                                      "<field name=\"subject\" type=\"string\" size=\"30\"/>\n"
                                      "<field name=\"status\" type=\"int32\"/>\n"
                                      "<field name=\"correlation\" type=\"string\" size=\"100\"/>\n"
                                      "<field name=\"serverip\" type=\"string\" size=\"40\"/>\n"
                                      "<field name=\"cptype\" type=\"int32\"/>\n"
                                      "<field name=\"driver\" type=\"int32\"/>\n";

inline const QByteArray GoodRow =
    "<r c1=\"15550100123@Anna\" c2=\"2024-05-01T10:05:07.000+02:00\" c3=\"Report\" c4=\"1888\" "
    "c5=\"0123456789ABCDEF0123456789ABCDEF\" c6=\"fax.example\" c7=\"2\" c8=\"1\"/>\n";

inline QByteArray registerFile(const QByteArray &fields, const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<faxregister version=\"1\">\n<fields>\n" +
           fields + "</fields>\n<rows>\n" + rows + "</rows>\n</faxregister>\n";
}

// A well-formed correlation key made from a number.
inline QString key(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QChar(u'0')).toUpper();
}

inline FaxRecord record(const QString &correlation, qint32 status = FaxStatus::InProgress,
                        const QDateTime &submitted = QDateTime(QDate(2024, 5, 1), QTime(10, 0)))
{
    return {QStringLiteral("15550100123@Anna"),
            submitted,
            QStringLiteral("Report"),
            status,
            correlation,
            QStringLiteral("fax.example"),
            1,
            1};
}

// Which file is at a path, and when it was last written. The register is saved by replacing its
// file with a new one, so a save shows as another inode whatever the clock's resolution.
struct FileIdentity
{
    ino_t inode = 0;
    qint64 modifiedNs = 0;

    static FileIdentity of(const QString &path)
    {
        struct stat st = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

} // namespace RegisterTestData

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
