/*
 * Runs velquin-faxconv as a separate process and checks its three uses: turning a print TIFF into
 * a fax TIFF, counting a fax file's pages with --count, and copying one page out with --extract.
 * Each test works in the fixture's temporary folder, and a failure is judged only by exit code,
 * stderr and whether an output file appears.
 */
#include "faxfixture.h"
#include "programrun.h"
#include "testsupport.h"

using namespace FaxFixture;
using TestSupport::writeFile;

namespace {

// Starts the tool at the path the test support gives for it, with these arguments and no other
// options, and returns its exit code and captured output.
TestSupport::ProgramRun faxconv(const QStringList &arguments)
{
    return TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-faxconv")),
                                   arguments);
}

} // namespace

class FaxConvToolTest : public TestSupport::TempDirTest
{
};

TEST_F(FaxConvToolTest, ConvertsCountsAndExtracts)
{
    const QString print = path(QStringLiteral("print.tif"));
    Picture page = Picture::bilevel(2480, 300);
    page.scatter(1, 2);
    ASSERT_TRUE(writeTiff(print, {page, page, page}));
    const QString fax = path(QStringLiteral("fax.tif"));

    const TestSupport::ProgramRun converted = faxconv({print, fax});
    EXPECT_EQ(converted.exitCode, 0) << converted.err.constData();
    EXPECT_TRUE(converted.err.isEmpty());
    const std::vector<FaxPage> pages = readFax(fax);
    ASSERT_EQ(pages.size(), 3u);
    // 300 rows at 300 dpi are 196 at the fine fax resolution.
    EXPECT_EQ(pages[2].picture.pixels, projected(page, 1728, 196).pixels);

    const TestSupport::ProgramRun counted = faxconv({QStringLiteral("--count"), fax});
    EXPECT_EQ(counted.exitCode, 0);
    EXPECT_EQ(counted.out, "3\n");

    const QString single = path(QStringLiteral("page.tif"));
    // The page index counts from zero, so page 1 is the second page. Its strips are compared with
    // pages[1], and equal raw strips show that the page is copied byte for byte.
    EXPECT_EQ(faxconv({QStringLiteral("--extract"), fax, QStringLiteral("1"), single}).exitCode, 0);
    ASSERT_EQ(readFax(single).size(), 1u);
    EXPECT_EQ(readFax(single)[0].rawStrips, pages[1].rawStrips);
}

TEST_F(FaxConvToolTest, FailureIsOneLineOnStderr)
{
    const QString text = path(QStringLiteral("text.tif"));
    writeFile(text, "hello");
    const QString fax = path(QStringLiteral("fax.tif"));
    // Each list fails in its own way: an input that is not a TIFF, an input that does not exist,
    // and --count and --extract on the non-TIFF. None of them may leave the output file behind.
    const QStringList failing[] = {
        {text, fax},
        {path(QStringLiteral("missing.tif")), fax},
        {QStringLiteral("--count"), text},
        {QStringLiteral("--extract"), text, QStringLiteral("0"), fax},
    };
    for (const QStringList &arguments : failing) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TestSupport::ProgramRun run = faxconv(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("velquin-faxconv: ")) << run.err.constData();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        EXPECT_FALSE(QFile::exists(fax));
    }
    // A wrong number of arguments is a usage error, which exit code 2 tells apart from a failed
    // conversion's 1.
    EXPECT_EQ(faxconv({QStringLiteral("only-one-argument")}).exitCode, 2);
}
