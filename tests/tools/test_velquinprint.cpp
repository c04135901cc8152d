/*
 * Runs velquin-print with a home folder of the test's own and no running Velquin, so each printed
 * job stays in the spool below that home, and checks the spool and the tool's stderr. The
 * fixture's print builds the child's environment and returns the exit code and stderr. Tests that
 * need Ghostscript skip, or drop the cases that need it, when gs is missing. The cases cover
 * printing from a file and from stdin with --cups, page sizes per paper, bad documents, a blocked
 * or open spool, PostScript that reaches for the shared temporary folder, endless documents, and a
 * render size bound checked in-process through FaxPrinter.
 */
#include "common/velquinerror.h"
#include "imaging/imgconv.h"
#include "printer/faxprinter.h"
#include "programrun.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <tiffio.h>

using TestSupport::writeFile;

namespace {

// Holds only the exit code and stderr of a run, decoded from the local 8-bit encoding; exitCode
// stays -1 until it is set from a run.
struct ToolRun
{
    int exitCode = -1;
    QString err;
};

} // namespace

// velquin-print as the printing user runs it: a home folder of its own and no running Velquin, so
// every printed job stays in the print spool, where the test reads it.
class VelquinPrintTest : public TestSupport::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    QString spool() const { return home() + u"/.local/share/velquin/spool"; }

    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(home()));
    }

    ToolRun print(const QStringList &arguments, const QByteArray &input = {},
                  const QString &tempFolder = QString(), const QStringList &environment = {})
    {
        TestSupport::ProgramOptions options;
        // The system's paper is the test's: only what a case sets.
        for (const QString &name : {QStringLiteral("PAPERSIZE"), QStringLiteral("PAPERCONF"),
                                    QStringLiteral("LC_ALL"), QStringLiteral("LC_PAPER")})
            options.environment.remove(name);
        // section splits at the first '=' and keeps the rest whole, so "PAPERCONF=/a=b" gives the
        // name PAPERCONF and the value /a=b. A case's entries go in before HOME, so a case cannot
        // point HOME away from the spool the test reads.
        for (const QString &entry : environment)
            options.environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        options.environment.insert(QStringLiteral("HOME"), home());
        // An empty tempFolder leaves the temporary folder variables as they are; otherwise TMPDIR,
        // TEMP and TMP all name the same folder.
        if (!tempFolder.isEmpty()) {
            for (const QString &name :
                 {QStringLiteral("TMPDIR"), QStringLiteral("TEMP"), QStringLiteral("TMP")})
                options.environment.insert(name, tempFolder);
        }
        options.environment.insert(QStringLiteral("VELQUIN_INSTANCE_TAG"),
                                   QStringLiteral("velquinprint-test"));
        options.input = input;
        options.timeoutMs = 120000;
        const TestSupport::ProgramRun run = TestSupport::runProgram(
            TestSupport::toolPath(QStringLiteral("velquin-print")), arguments, options);
        return {run.exitCode, QString::fromLocal8Bit(run.err)};
    }

    QStringList spoolFiles() const
    {
        // Hidden entries are listed too, so a leftover file whose name starts with a dot still
        // fails an empty-spool check.
        return QDir(spool()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }

    // A PDF of the given pages of text, made by Ghostscript, on Ghostscript's paper of that name.
    QString makePdf(int pages, const QString &paper = QStringLiteral("a4"))
    {
        // Each page draws "Page n" at the same spot and ends with showpage. The file name carries
        // the page count and the paper, so calls with other values do not overwrite each other.
        QByteArray program = "/Helvetica findfont 24 scalefont setfont\n";
        for (int page = 1; page <= pages; ++page)
            program += "72 700 moveto (Page " + QByteArray::number(page) + ") show showpage\n";
        const QString pdf = path(QStringLiteral("doc%1-%2.pdf").arg(pages).arg(paper));
        TestSupport::makePdf(program, pdf, paper);
        return pdf;
    }

    // The spool holds exactly one job file, naming a fax TIFF of pages pages beside it.
    void expectOneWaitingJob(int pages)
    {
        const QStringList files = spoolFiles();
        ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
        // filter matches by substring, and value(0) gives an empty name when nothing matches. The
        // path then names the spool folder itself, and the open below fails.
        const QString job = spool() + u'/' + files.filter(QStringLiteral(".job")).value(0);
        const QString tiff = spool() + u'/' + files.filter(QStringLiteral(".tif")).value(0);
        QFile jobFile(job);
        ASSERT_TRUE(jobFile.open(QIODevice::ReadOnly));
        // The job file is a [TIFF] section with CRLF line ends that names the spooled TIFF by its
        // full encoded path.
        EXPECT_EQ(jobFile.readAll(), "[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
        EXPECT_EQ(CountTiffPages(tiff), pages);
        // In Qt's permission flags, 0x0077 covers the group and other bits, so zero means only the
        // owner has access.
        EXPECT_EQ(QFileInfo(spool()).permissions() & 0x0077, 0);
        EXPECT_EQ(QFileInfo(job).permissions() & 0x0077, 0);
    }
};

TEST_F(VelquinPrintTest, PdfFromFileOrFromThePrinterServiceWaitsInTheSpoolWithoutVelquin)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    const QString pdf = makePdf(3);
    const ToolRun fromFile = print({pdf});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_TRUE(fromFile.err.contains(u"Velquin is not running")) << fromFile.err.toStdString();
    expectOneWaitingJob(3);
    EXPECT_TRUE(QFileInfo::exists(pdf)) << "the user's own document is never removed";

    // The spool is wiped, so the second run must leave exactly one job of its own.
    QDir(spool()).removeRecursively();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // With --cups and "-" the document comes from stdin, and stderr must begin with "INFO: ".
    const ToolRun fromCups = print({QStringLiteral("--cups"), QStringLiteral("-")}, file.readAll());
    EXPECT_EQ(fromCups.exitCode, 0) << fromCups.err.toStdString();
    EXPECT_TRUE(fromCups.err.startsWith(u"INFO: ")) << fromCups.err.toStdString();
    expectOneWaitingJob(3);
}

// Every page is a fax page of the job's paper: 1728 pixels wide at 204 x 196 dpi, the paper's
// length at 196 rows per inch. The paper is the one asked for, else the system's default.
TEST_F(VelquinPrintTest, PagesAreFaxPagesOfTheChosenOrTheSystemsPaper)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    const QString paperFile = path(QStringLiteral("papersize"));
    writeFile(paperFile, "# the system's paper\nlegal\n");
    struct Case
    {
        const char *document; // Ghostscript's name of the document's paper
        QStringList arguments;
        QStringList environment;
        int rows;
    };
    // Rows are the paper length times 196: A4's 11.69 inches give 2292, Letter's 11 give 2156,
    // Legal's 14 give 2744. The last three cases name no paper. It then comes from PAPERSIZE, from
    // a PAPERCONF file whose comment line is passed over, or, with LC_ALL=C and a PAPERCONF that
    // does not exist, A4.
    const Case cases[] = {
        {"a4", {QStringLiteral("--paper"), QStringLiteral("A4")}, {}, 2292},
        {"letter", {QStringLiteral("--paper"), QStringLiteral("Letter")}, {}, 2156},
        {"legal", {QStringLiteral("--paper"), QStringLiteral("na_legal_8.5x14in")}, {}, 2744},
        // A letter document on A4 paper is fitted onto it.
        {"letter", {QStringLiteral("--paper"), QStringLiteral("a4")}, {}, 2292},
        {"letter", {}, {QStringLiteral("PAPERSIZE=letter")}, 2156},
        {"legal", {}, {u"PAPERCONF=" + paperFile}, 2744},
        {"letter",
         {},
         {QStringLiteral("LC_ALL=C"), u"PAPERCONF=" + path(QStringLiteral("none"))},
         2292},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString() + " " +
                     c.environment.join(u' ').toStdString());
        // Each case starts from an empty spool, so exactly one TIFF is found.
        QDir(spool()).removeRecursively();
        const QString pdf = makePdf(2, QString::fromLatin1(c.document));
        const ToolRun run = print(c.arguments + QStringList{pdf}, {}, {}, c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList tiffs = QDir(spool()).entryList({QStringLiteral("*.tif")});
        ASSERT_EQ(tiffs.size(), 1);
        TIFF *tiff = TIFFOpen(QFile::encodeName(spool() + u'/' + tiffs.first()).constData(), "r");
        ASSERT_NE(tiff, nullptr);
        int pages = 0;
        // The do-while counts the first page before TIFFReadDirectory moves on, so a two-page file
        // gives 2.
        do {
            ++pages;
            quint32 width = 0;
            quint32 length = 0;
            float xResolution = 0;
            float yResolution = 0;
            quint16 unit = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
            TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
            TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
            // The defaulted read gives TIFF's default unit, inch, when the tag is absent, so a
            // file without the tag still passes.
            TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
            EXPECT_EQ(width, 1728U);
            EXPECT_EQ(length, quint32(c.rows));
            EXPECT_FLOAT_EQ(xResolution, 204);
            EXPECT_FLOAT_EQ(yResolution, 196);
            EXPECT_EQ(unit, RESUNIT_INCH);
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
        EXPECT_EQ(pages, 2);
    }

    // The paper the system names, as the printer's set-up asks for the queue's default.
    TestSupport::ProgramOptions options;
    options.environment.insert(QStringLiteral("PAPERSIZE"), QStringLiteral("Letter"));
    // Run directly rather than through print, with PAPERSIZE added; --system-paper writes the
    // chosen name as one line on stdout.
    const TestSupport::ProgramRun system =
        TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-print")),
                                {QStringLiteral("--system-paper")}, options);
    EXPECT_EQ(system.exitCode, 0);
    EXPECT_EQ(system.out, "Letter\n");

    // A paper the printer does not have fails the job with the reason, and prints nothing.
    QDir(spool()).removeRecursively();
    // The paper name carries an escape sequence. The expected message shows it with the escape
    // character removed, and the run must write no spool files.
    const ToolRun other = print({QStringLiteral("--cups"), QStringLiteral("--paper"),
                                 QStringLiteral("A5\x1b[2J"), QStringLiteral("-")},
                                "%PDF-1.4\n");
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err.toStdString(), "ERROR: The paper \"A5[2J\" is not one the fax printer "
                                       "has; choose A4, Letter or Legal.\n");
    EXPECT_TRUE(spoolFiles().isEmpty()) << spoolFiles().join(u' ').toStdString();
}

TEST_F(VelquinPrintTest, BadDocumentsFailWithAReasonAndLeaveNothingBehind)
{
    const bool haveGs = !QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty();
    // Without Ghostscript no PDF can be made, so pdf stays empty and the cases that need it are
    // skipped below.
    const QByteArray pdf = haveGs ? [&] {
        QFile file(makePdf(1));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() : QByteArray();
    struct Case
    {
        const char *name;
        QByteArray content;
        QString expected;
        bool needsGs;
    };
    // The damaged PDF is the first 300 bytes of a real one.
    const Case cases[] = {
        {"a damaged PDF", pdf.left(300), QStringLiteral("Ghostscript cannot render"), true},
        {"a PostScript error", "%!PS\n/nosuchoperator load\n", QStringLiteral("Ghostscript"), true},
        {"an empty document", {}, QStringLiteral("empty"), false},
        {"plain text", "hello\n", QStringLiteral("not a PDF, PostScript or picture"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsGs && !haveGs)
            continue;
        const QString file = path(QStringLiteral("bad.doc"));
        writeFile(file, c.content);
        // Each bad document is passed both as a file argument and on stdin with --cups. Both runs
        // must fail with exit 1, give the reason, and leave the spool empty.
        for (const ToolRun &run :
             {print({file}), print({QStringLiteral("--cups"), QStringLiteral("-")}, c.content)}) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(c.expected)) << run.err.toStdString();
            EXPECT_EQ(spoolFiles(), QStringList());
        }
    }
    // A path that does not exist fails with exit 1, while no argument at all is a usage error with
    // exit 2.
    const ToolRun missing = print({path(QStringLiteral("missing.pdf"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"is not a file")) << missing.err.toStdString();
    EXPECT_EQ(print({}).exitCode, 2);
}

TEST_F(VelquinPrintTest, ASpoolThatCannotBeUsedIsReportedAndNothingIsWritten)
{
    // Something that is not a folder stands where the spool belongs.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(spool()).absolutePath()));
    writeFile(spool(), "not a folder");
    // The error must name the spool path, and the file standing there must keep its content.
    const ToolRun blocked = print({QStringLiteral("--cups"), QStringLiteral("-")}, "%PDF-1.4\n");
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.startsWith(u"ERROR: ")) << blocked.err.toStdString();
    EXPECT_TRUE(blocked.err.contains(spool())) << blocked.err.toStdString();
    QFile file(spool());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a folder");

    // A spool others can use is made private before anything is written into it.
    ASSERT_TRUE(QFile::remove(spool()));
    ASSERT_TRUE(QDir().mkpath(spool()));
    // 0x7777 grants every permission to the owner, the user, the group and others. The plain-text
    // input fails, yet by then the spool's group and other bits must be cleared.
    ASSERT_TRUE(QFile::setPermissions(spool(), QFileDevice::Permissions(0x7777)));
    const ToolRun plain = print({QStringLiteral("-")}, "plain");
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(QFileInfo(spool()).permissions() & 0x0077, 0);
}

// The temporary folder velquin-print is given is shared with other programs and users. A printed
// document reaches none of its files, neither directly nor by moving Ghostscript's output there:
// each attempt fails the render, and the shared folder and the spool stay as they were.
TEST_F(VelquinPrintTest, APrintedDocumentCannotTouchTheSharedTemporaryFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    const QString shared = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    writeFile(shared + u"/secret.txt", "SECRET-OF-ANOTHER-USER");
    writeFile(shared + u"/victim", "kept");
    // The shared folder's path is spliced into each PostScript program as a string literal.
    const QByteArray folder = QFile::encodeName(shared);
    struct Case
    {
        const char *name;
        QByteArray program;
    };
    const Case cases[] = {
        {"create a file", "(" + folder + "/created) (w) file dup (x) writestring closefile\n"},
        {"delete a file", "(" + folder + "/victim) deletefile\n"},
        {"read a file onto the page",
         "/Helvetica findfont 12 scalefont setfont 72 700 moveto\n(" + folder +
             "/secret.txt) (r) file 100 string readstring pop show showpage\n"},
        {"move the output", "<< /OutputFile (" + folder + "/out.tif) >> setpagedevice showpage\n"},
        {"a pipe", "(%pipe%touch " + folder + "/piped) (w) file closefile showpage\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray document = "%!PS\n" + c.program;
        const QString file = path(QStringLiteral("hostile.ps"));
        writeFile(file, document);
        // Passing shared as tempFolder points TMPDIR, TEMP and TMP at it, for the file run and the
        // stdin run alike.
        for (const ToolRun &run :
             {print({file}, {}, shared),
              print({QStringLiteral("--cups"), QStringLiteral("-")}, document, shared)}) {
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            // Either of these Ghostscript error names counts as the refused access.
            EXPECT_TRUE(run.err.contains(u"invalidfileaccess") || run.err.contains(u"ioerror"))
                << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(u"SECRET")) << run.err.toStdString();
            // The folder must still hold exactly its two files, sorted by name: nothing created,
            // nothing deleted and no moved output.
            EXPECT_EQ(
                QDir(shared)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                    .join(u' ')
                    .toStdString(),
                "secret.txt victim");
            EXPECT_EQ(spoolFiles(), QStringList());
        }
    }
}

// A document that makes pages or messages without end is stopped at the page limit or the
// message bound, and leaves nothing behind.
TEST_F(VelquinPrintTest, EndlessDocumentsAreStopped)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    struct Case
    {
        const char *name;
        QByteArray document;
        QString expected;
    };
    const Case cases[] = {
        {"endless pages", "%!PS\n{ showpage } loop\n", QStringLiteral("more than 2000 pages")},
        {"endless messages", "%!PS\n{ (Velquin fax printer test line\\n) print } loop\n",
         QStringLiteral("MB of messages")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The test folder serves as the temporary folder. stderr must start with the stop notice
        // and name the limit that was hit, either 2000 pages or the message bound in MB.
        const ToolRun run =
            print({QStringLiteral("--cups"), QStringLiteral("-")}, c.document, path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(u"ERROR: The document was stopped"))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.expected)) << run.err.toStdString();
        EXPECT_EQ(spoolFiles(), QStringList());
    }
}

// The disk one render may take is bounded as well: pages past the bound stop the render there,
// whatever their number. The bound is lowered here so the test stays small.
TEST_F(VelquinPrintTest, ARenderPastTheSizeBoundIsStopped)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    const QString file = path(QStringLiteral("pages.ps"));
    writeFile(file, "%!PS\n{ showpage } loop\n");
    // FaxPrinter runs in this process, so HOME is set to the test home for the call and put back
    // afterwards.
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home()));
    FaxPrinter printer(path(QStringLiteral("no-velquin")));
    // 2 * 1024 * 1024 bytes is the bound that the message below reports as 2 MB.
    printer.setMaxRenderBytes(2 * 1024 * 1024);
    // failure stays empty if printFile returns without throwing, and the comparison below then
    // fails.
    QString failure;
    try {
        printer.printFile(file);
    } catch (const VelquinError &error) {
        failure = error.message();
    }
    qputenv("HOME", ownHome);
    EXPECT_EQ(failure.toStdString(),
              "The document was stopped: its fax pages took more than 2 MB; print it in smaller "
              "parts.");
    EXPECT_EQ(spoolFiles(), QStringList());
}
