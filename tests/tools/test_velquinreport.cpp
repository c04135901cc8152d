#include "faxfixture.h"
#include "pdftext.h"
#include "programrun.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

using RegisterTestData::key;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString err;
};

} // namespace

// velquin-report with a home folder of its own: the register and fax images of that user, the
// status texts of the built program folder.
class VelquinReportTest : public TestSupport::TempDirTest
{
protected:
    QString data() const { return path(QStringLiteral("home/Documents/Velquin/")); }

    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(data() + u"temp"));
    }

    ToolRun report(const QStringList &arguments)
    {
        TestSupport::ProgramOptions options;
        options.environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        options.environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        const TestSupport::ProgramRun run = TestSupport::runProgram(
            TestSupport::toolPath(QStringLiteral("velquin-report")), arguments, options);
        return {run.exitCode, QString::fromLocal8Bit(run.err)};
    }
    // A fax in the user's register, with an image of the given pages unless none.
    void addFax(const QString &correlation, qint32 status, int pages)
    {
        FaxRegister faxData(data() + u"fax/faxdata.xml");
        faxData.LoadFaxData();
        ASSERT_TRUE(faxData.append(RegisterTestData::record(correlation, status)));
        std::vector<FaxFixture::Picture> pictures(size_t(pages),
                                                  FaxFixture::Picture::bilevel(1728, 300));
        if (pages > 0) {
            ASSERT_TRUE(FaxFixture::writeTiff(data() + u"temp/" + correlation + u".TIF", pictures));
        }
    }
    static QStringList arguments(const QString &correlation, const QString &output)
    {
        return {QStringLiteral("--key"), correlation, QStringLiteral("--output"), output};
    }
};

TEST_F(VelquinReportTest, WritesTheReportOfAFaxOfTheUsersRegister)
{
    addFax(key(1), 0, 2);
    const QString pdf = path(QStringLiteral("out/report.pdf"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));

    const ToolRun run = report(arguments(key(1), pdf));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(PdfText::pageCount(pdf), 3);
    const QString text = PdfText::text(pdf, 1, 1);
    // The status text of the program folder's Status.ini.
    for (const QString &expected :
         {QString(u"Correlation key " + key(1)), QStringLiteral("Status Completed"),
          QStringLiteral("Recipient name Anna")})
        EXPECT_TRUE(text.contains(expected))
            << expected.toStdString() << " in " << text.toStdString();
    // The options may come in either order.
    const ToolRun again =
        report({QStringLiteral("--output"), pdf, QStringLiteral("--key"), key(1)});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
}

TEST_F(VelquinReportTest, AnUnknownKeyOrAMissingImageFailsWithOneLine)
{
    const QString pdf = path(QStringLiteral("report.pdf"));
    // No register at all: none is made.
    ToolRun run = report(arguments(key(1), pdf));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(u"velquin-report: No fax with the key \"" + key(1) + u'"'))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(data() + u"fax/faxdata.xml"));

    addFax(key(1), 0, 1);
    addFax(key(2), FaxStatus::InProgress, 0);
    const struct
    {
        QString key;
        QString says;
    } cases[] = {
        {key(3), u"No fax with the key \"" + key(3) + u'"'},
        {key(2), QStringLiteral("is no longer kept")},
        {QStringLiteral("not-a-key"), QStringLiteral("No fax with the key \"not-a-key\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        run = report(arguments(c.key, pdf));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("velquin-report: ")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

TEST_F(VelquinReportTest, AWrongCommandLineExitsWith2)
{
    const QString pdf = path(QStringLiteral("report.pdf"));
    const QStringList wrong[] = {
        {},
        {QStringLiteral("--key"), key(1)},
        {QStringLiteral("--output"), pdf},
        {QStringLiteral("--key"), key(1), QStringLiteral("--output")},
        {QStringLiteral("--key"), key(1), QStringLiteral("--output"), pdf, QStringLiteral("--key"),
         key(2)},
        {QStringLiteral("--key"), key(1), QStringLiteral("--out"), pdf},
        {QStringLiteral("--key"), QString(), QStringLiteral("--output"), pdf},
        {key(1), pdf},
    };
    for (const QStringList &arguments : wrong) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = report(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("usage: velquin-report --key KEY --output FILE.pdf")))
            << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(pdf));
}

// The tool only reads: a register it cannot read is reported, and the user's files stay as they
// were (the program sets such a file aside and starts an empty register; the tool must not).
TEST_F(VelquinReportTest, ARegisterThatCannotBeReadIsReportedAndLeftAsItWas)
{
    addFax(key(1), 0, 1);
    const QString file = data() + u"fax/faxdata.xml";
    const QByteArray whole = TestSupport::readFile(file);
    const QString pdf = path(QStringLiteral("report.pdf"));
    const QStringList folderBefore =
        QDir(data() + u"fax").entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries);

    const struct
    {
        const char *name;
        std::function<void()> damage;
        QString says;
    } cases[] = {
        {"cut short", [&] { TestSupport::writeFile(file, whole.left(whole.size() / 2)); },
         QStringLiteral("line ")},
        {"a pipe in its place",
         [&] {
             QFile::remove(file);
             ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         },
         QStringLiteral("is a pipe")},
        {"larger than a register may be",
         [&] {
             QFile::remove(file);
             QFile big(file);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             ASSERT_TRUE(big.resize(FaxRegister::MaxFileBytes + 1)); // sparse: no disk used
         },
         QStringLiteral("is larger than")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const QFileInfo before(file);
        const QByteArray bytes = before.isFile() && before.size() < (1 << 20)
                                     ? TestSupport::readFile(file)
                                     : QByteArray();

        const ToolRun run = report(arguments(key(1), pdf));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(
            run.err.startsWith(u"velquin-report: The fax register " + file + u" cannot be read: "))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));

        const QFileInfo after(file);
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        if (!bytes.isEmpty()) {
            EXPECT_EQ(TestSupport::readFile(file), bytes);
        }
        // Nothing set aside, nothing made in its place.
        EXPECT_EQ(
            QDir(data() + u"fax").entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries),
            folderBefore);
    }
}
