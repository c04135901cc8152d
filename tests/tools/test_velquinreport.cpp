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

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using RegisterTestData::key;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString err;
};

// The child's address space limited to megabytes, as a service or cron job may set (ulimit -v).
std::function<void()> memoryLimit(rlim_t megabytes)
{
    return [megabytes] {
        const rlimit limit{megabytes << 20, megabytes << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
}

// The child obeys file modes even as root: without the capabilities that override them, which it
// gives up for the program it starts (the bounding set; without root this fails and changes
// nothing, and modes apply anyway).
void mayNotOverrideFileModes()
{
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

// The rows of a register of 45 MB, and a limit that holds the tool (it needs about 80 MB to get
// that far) but not them.
constexpr int ManyRows = 300000;
constexpr rlim_t ManyRowsLimitMb = 120;
// From limits the tool cannot start its work in (about 80 MB), or draw the report in (about
// 115 MB for this fax), to ones it writes the report in.
constexpr rlim_t MemoryLimitsMb[] = {70, 80, 90, 100, 110, 120, 130, 200, 400};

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

    ToolRun report(const QStringList &arguments, std::function<void()> childSetup = {})
    {
        TestSupport::ProgramOptions options;
        options.childSetup = std::move(childSetup);
        options.environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        options.environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        options.environment.insert(QStringLiteral("FONTCONFIG_FILE"), fontConfig());
        const TestSupport::ProgramRun run = TestSupport::runProgram(
            TestSupport::toolPath(QStringLiteral("velquin-report")), arguments, options);
        return {run.exitCode, QString::fromLocal8Bit(run.err)};
    }
    // The system's fontconfig set-up with a cache folder of the test's own first, where
    // fontconfig writes what it scans: starved of memory it may find no font in a folder, and
    // as root it would record that in the machine's cache for every later program.
    QString fontConfig()
    {
        const QString file = path(QStringLiteral("fonts.conf"));
        if (!QFile::exists(file))
            TestSupport::writeFile(file,
                                   "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>" +
                                       QFile::encodeName(path(QStringLiteral("fontcache"))) +
                                       "</cachedir>\n<include>/etc/fonts/fonts.conf</include>\n"
                                       "</fontconfig>\n");
        return file;
    }
    // A fax in the user's register, with an image of the given pages unless none.
    void addFax(const QString &correlation, qint32 status, int pages, int pageHeight = 300)
    {
        FaxRegister faxData(data() + u"fax/faxdata.xml");
        faxData.LoadFaxData();
        ASSERT_TRUE(faxData.append(RegisterTestData::record(correlation, status)));
        std::vector<FaxFixture::Picture> pictures(size_t(pages),
                                                  FaxFixture::Picture::bilevel(1728, pageHeight));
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

    // Many rows of the register the tool reads, more than its memory limit holds.
    QByteArray manyRows;
    for (int n = 0; n < ManyRows; ++n)
        manyRows += "<r c1=\"15550100123@Anna\" c2=\"2024-05-01T10:05:07.000+02:00\" c3=\"Report\" "
                    "c4=\"0\" c5=\"" +
                    key(n).toLatin1() + "\" c6=\"fax.example\" c7=\"2\" c8=\"1\"/>\n";
    const struct
    {
        const char *name;
        std::function<void()> damage;
        QString says;
        std::function<void()> childSetup;
    } cases[] = {
        {"cut short",
         [&] { TestSupport::writeFile(file, whole.left(whole.size() / 2)); },
         QStringLiteral("line "),
         {}},
        {"one it may not open",
         [&] {
             TestSupport::writeFile(file, whole);
             ASSERT_TRUE(QFile::setPermissions(file, {}));
         },
         QStringLiteral("Permission denied"), mayNotOverrideFileModes},
        {"more rows than its memory limit holds",
         [&] {
             QFile::remove(file);
             TestSupport::writeFile(
                 file, RegisterTestData::registerFile(RegisterTestData::EightFields, manyRows));
         },
         QStringLiteral("not enough memory"), memoryLimit(ManyRowsLimitMb)},
        {"a pipe in its place",
         [&] {
             QFile::remove(file);
             ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         },
         QStringLiteral("is a pipe"),
         {}},
        {"larger than a register may be",
         [&] {
             QFile::remove(file);
             QFile big(file);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             ASSERT_TRUE(big.resize(FaxRegister::MaxFileBytes + 1)); // sparse: no disk used
         },
         QStringLiteral("is larger than"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const QFileInfo before(file);
        const QByteArray bytes = before.isFile() && before.size() < (1 << 20)
                                     ? TestSupport::readFile(file)
                                     : QByteArray();

        const ToolRun run = report(arguments(key(1), pdf), c.childSetup);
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

// Under a memory limit (ulimit -v, as services and cron set) the report is written, or the tool
// says there is not enough memory and exits 1; it never waits for ever or aborts, and a report
// it could not finish is not left behind.
TEST_F(VelquinReportTest, OutOfMemoryEndsInAMessageAtAnyLimit)
{
    addFax(key(1), 0, 4, 2200);
    const QString pdf = path(QStringLiteral("report.pdf"));
    const QByteArray registerBefore = TestSupport::readFile(data() + u"fax/faxdata.xml");
    bool written = false;
    bool refused = false;

    for (const rlim_t megabytes : MemoryLimitsMb) {
        SCOPED_TRACE(megabytes);
        const ToolRun run = report(arguments(key(1), pdf), memoryLimit(megabytes));
        // Below what the loader needs for the libraries, the tool never runs.
        if (run.exitCode == 127 && run.err.contains(QStringLiteral("error while loading")))
            continue;
        if (run.exitCode == 0) {
            written = true;
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            EXPECT_EQ(PdfText::pageCount(pdf), 5);
        } else {
            refused = true;
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            // fontconfig may say on its own what it could not read; the tool's line is the last.
            const QString last = run.err.trimmed().section(u'\n', -1);
            EXPECT_TRUE(last.startsWith(QStringLiteral("velquin-report: ")))
                << run.err.toStdString();
            EXPECT_TRUE(last.contains(QStringLiteral("memory"))) << run.err.toStdString();
            EXPECT_FALSE(QFile::exists(pdf));
        }
        QFile::remove(pdf);
        EXPECT_EQ(TestSupport::readFile(data() + u"fax/faxdata.xml"), registerBefore);
    }
    // The limits reach from too little to enough.
    EXPECT_TRUE(written);
    EXPECT_TRUE(refused);
}

// A file-size limit (ulimit -f) fails the report's write with the system's reason, "File too
// large", instead of ending the tool; the report it could not finish is not left behind.
TEST_F(VelquinReportTest, AFileSizeLimitFailsTheWriteWithItsReason)
{
    addFax(key(1), 0, 4, 2200);
    const QString pdf = path(QStringLiteral("out/report.pdf"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    const ToolRun run = report(arguments(key(1), pdf), [] {
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("velquin-report: Cannot write the transmission report to ")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("File too large"))) << run.err.toStdString();
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}
