/*
 * Tests exception reports. reportPath builds a report's file name from the error folder, the
 * program's file name and a time. WriteExceptionReport writes one report for a caught exception
 * into the folder set with setErrorDir, including the stack recorded at the throw while
 * ExceptionTracking runs. The fixture starts tracking and points the folder at a temporary
 * directory; onlyReport reads back the single report and checks its name and line ends.
 */
#include "common/exceptionreport.h"
#include "common/velquinerror.h"
#include "platform/exceptiontracking.h"
#include "platform/platform.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace Thrower {

// Kept out of line so it shows as its own frame in the stack recorded at its throw.
[[gnu::noinline]] void failDeepInside()
{
    throw VelquinError(QStringLiteral("Cannot open 'print.tif': No such file or directory"));
}

} // namespace Thrower

TEST(ExceptionReportPath, IsTheFolderTheProgramFileWithItsExtensionAndTheTime)
{
    // 14:05:07.089 becomes 140507089 in the name: hours, minutes, seconds and three digits of
    // milliseconds.
    const QDateTime time(QDate(2021, 3, 3), QTime(14, 5, 7, 89));
    struct Case
    {
        const char *errorDir;
        const char *program;
        const char *expected;
    };
    // With or without a trailing slash on the folder, the name is joined to it with one slash.
    const Case cases[] = {
        {"/srv/faxsrv/error/", "/opt/fax/fax.exe",
         "/srv/faxsrv/error/fax.exe-2021-03-03-140507089.txt"},
        {"/srv/faxsrv/error", "/usr/lib/velquin/velquin",
         "/srv/faxsrv/error/velquin-2021-03-03-140507089.txt"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExceptionReports::reportPath(QString::fromUtf8(c.errorDir),
                                               QString::fromUtf8(c.program), time),
                  QString::fromUtf8(c.expected));
    }
    // Single-digit fields are zero padded: 09:00:00.005 becomes 090000005.
    EXPECT_EQ(ExceptionReports::reportPath(QStringLiteral("/e/"), QStringLiteral("/p/fax.exe"),
                                           QDateTime(QDate(2021, 12, 31), QTime(9, 0, 0, 5)))
                  .section(u'/', -1),
              QStringLiteral("fax.exe-2021-12-31-090000005.txt"));
}

class ExceptionReportTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Each test throws only after this, so its throw happens while tracking runs.
        ExceptionTracking::start();
        ExceptionReports::setErrorDir(path() + u'/');
    }
    void TearDown() override
    {
        // An empty folder means reports are dropped, as the last test shows, so no later report
        // lands in this directory.
        ExceptionReports::setErrorDir(QString());
        ExceptionTracking::stop();
    }

    // The one report in the error folder, split into lines; fails the test when there is not
    // exactly one.
    QStringList onlyReport() const
    {
        const QStringList reports = QDir(path()).entryList(QDir::Files);
        EXPECT_EQ(reports.size(), 1) << reports.join(u' ').toStdString();
        if (reports.size() != 1)
            return {};
        const QString name = reports.first();
        const QString program = QFileInfo(Platform::executablePath()).fileName();
        // The name must be the program's file name, a dash, the date, the nine-digit time, then
        // .txt.
        const QRegularExpression pattern(u'^' + QRegularExpression::escape(program) +
                                         QStringLiteral("-\\d{4}-\\d\\d-\\d\\d-\\d{9}\\.txt$"));
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        const QByteArray text = TestSupport::readFile(path(name));
        EXPECT_TRUE(text.endsWith("\r\n"));
        // Equal counts mean every line feed follows a carriage return.
        EXPECT_EQ(text.count("\r\n"), text.count('\n'));
        return QString::fromUtf8(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

TEST_F(ExceptionReportTest, NamesTheExceptionThenTheStackOfItsThrow)
{
    try {
        Thrower::failDeepInside();
    } catch (const VelquinError &e) {
        WriteExceptionReport(e, QString());
    }
    const QStringList lines = onlyReport();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0],
              QStringLiteral("VelquinError: Cannot open 'print.tif': No such file or directory"));
    // 28 dashes separate the exception's heading from its stack.
    EXPECT_EQ(lines[1], QStringLiteral("----------------------------"));
    // The first stack line must be the throwing function, not the catch site or the report writer.
    EXPECT_TRUE(lines[2].contains(QLatin1String("Thrower::failDeepInside")))
        << lines.join(u'\n').toStdString();
}

TEST_F(ExceptionReportTest, ACallerTextComesFirstWithItsOwnSeparator)
{
    try {
        throw std::logic_error("bad state");
    } catch (const std::exception &e) {
        WriteExceptionReport(e, QStringLiteral("While printing"));
    }
    const QStringList lines = onlyReport();
    ASSERT_GE(lines.size(), 4);
    // The heading is the exception's type name, a colon and its message, so std::logic_error shows
    // under its standard name.
    EXPECT_EQ(lines.mid(0, 4),
              (QStringList{QStringLiteral("While printing"), QString(28, u'-'),
                           QStringLiteral("std::logic_error: bad state"), QString(28, u'-')}));
}

// A report is a by-product: when it cannot be saved it is dropped and the caller goes on.
TEST_F(ExceptionReportTest, AReportThatCannotBeSavedIsDropped)
{
    TestSupport::writeFile(path(QStringLiteral("a file")), "not a folder");
    const QString folders[] = {path(QStringLiteral("missing/")), path(QStringLiteral("a file/")),
                               QString()};
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        ExceptionReports::setErrorDir(folder);
        try {
            throw std::runtime_error("lost");
        } catch (const std::exception &e) {
            WriteExceptionReport(e, QString());
        }
        // Each folder that cannot take the report leaves only the earlier file, and no missing
        // folder gets created. The loop going on shows WriteExceptionReport let nothing escape.
        EXPECT_EQ(QDir(path()).entryList(QDir::Files), QStringList{QStringLiteral("a file")});
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
    }
}
