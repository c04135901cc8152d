/*
 * Tests page counting and single-page extraction of TIFF files. Some source files come from the
 * shared fixture's writers and are checked through its reader. Others are assembled byte by byte
 * here, so that their directories point at data in ways a well-formed file never would. The last
 * test runs the converter tool as a separate process under resource limits, so a page that makes
 * it read or write far more than the file holds shows up as a kill, a time-out or a missing error.
 */
#include "common/velquinerror.h"
#include "faxfixture.h"
#include "imaging/imgconv.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <sys/resource.h>

using namespace FaxFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// One directory entry of a TIFF assembled byte by byte; `value` is the value itself when it
// fits the entry, else the offset of the values.
struct Field
{
    quint16 tag;
    quint16 type;
    // Written as 4 bytes in a classic TIFF and as 8 in a BigTIFF, like value.
    quint64 count;
    quint64 value;
};

// A little-endian TIFF (classic or BigTIFF) of one page: header, payload, directory. Offsets
// into the payload count from payloadStart(big).
quint64 payloadStart(bool big)
{
    // The classic header is "II", the number 42 and a 4-byte directory offset, which is 8 bytes.
    // The BigTIFF header is "II", 43, the offset size 8, a zero and an 8-byte offset, which is 16
    // bytes.
    return big ? 16 : 8;
}

// Lays out the header, then the payload, then the single directory, so the directory's offset is
// known before anything is written. Each entry takes 2+2+4+4 = 12 bytes in a classic file and
// 2+2+8+8 = 20 bytes in a BigTIFF.
QByteArray assembledTiff(bool big, const QByteArray &payload, const std::vector<Field> &fields)
{
    QByteArray out;
    // Writes the low `bytes` bytes of value, least significant first, as the "II" mark promises.
    auto put = [&out](quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    // Example: a classic file with a 100-byte payload gets its directory at 8 + 100 = 108.
    const quint64 directory = payloadStart(big) + quint64(payload.size());
    out.append("II", 2);
    if (big) {
        put(43, 2);
        put(8, 2);
        put(0, 2);
        put(directory, 8);
    } else {
        put(42, 2);
        put(directory, 4);
    }
    out.append(payload);
    const int wide = big ? 8 : 4;
    // The entry count takes 2 bytes in a classic directory and 8 in a BigTIFF one.
    put(fields.size(), big ? 8 : 2);
    for (const Field &f : fields) {
        put(f.tag, 2);
        put(f.type, 2);
        put(f.count, wide);
        put(f.value, wide);
    }
    // A zero next-directory offset ends the chain, so the file has one page.
    put(0, wide);
    return out;
}

// A page whose strips all name the same bytes: count strips of stripBytes at one offset.
QByteArray overlappingStrips(bool big, int count, quint32 stripBytes)
{
    const int wide = big ? 8 : 4;
    QByteArray payload(qsizetype(stripBytes), '\0');
    // The payload is stripBytes zero bytes, then `count` offsets, then `count` byte counts.
    // Example: classic, count 2000, stripBytes 60000 puts the offsets at 8 + 60000 = 60008 and the
    // counts at 60008 + 2000 × 4 = 68008. The strips then claim 2000 × 60000 = 120,000,000 bytes,
    // all of them the same 60000.
    const quint64 offsetsAt = payloadStart(big) + quint64(payload.size());
    const quint64 countsAt = offsetsAt + quint64(count) * quint64(wide);
    // The first pass writes every offset as the start of the zero bytes; the second writes every
    // byte count as stripBytes.
    for (const quint64 value : {payloadStart(big), quint64(stripBytes)}) {
        for (int i = 0; i < count; ++i) {
            for (int b = 0; b < wide; ++b)
                payload.append(char((value >> (8 * b)) & 0xFF));
        }
    }
    // BigTIFF strip tables use 8-byte entries, which matches `wide` above.
    const quint16 type = big ? TIFF_LONG8 : TIFF_LONG;
    // There is one row per strip and as many rows as strips, so the page needs every strip.
    return assembledTiff(big, payload,
                         {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 1728},
                          {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, quint64(count)},
                          {TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_CCITTFAX3},
                          {TIFFTAG_STRIPOFFSETS, type, quint64(count), offsetsAt},
                          {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 1},
                          {TIFFTAG_STRIPBYTECOUNTS, type, quint64(count), countsAt}});
}

// A page with `entries` private entries, each naming the same valueBytes of the file as its
// values.
QByteArray repeatedValues(bool big, int entries, quint32 valueBytes)
{
    // Only the first 16 bytes serve as the page's single strip. The rest exist so the private
    // entries have something in the file to name.
    const QByteArray payload(qsizetype(valueBytes), 'v');
    std::vector<Field> fields = {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 1728},
                                 {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, 1},
                                 {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, payloadStart(big)},
                                 {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 16}};
    // Tags cycle through 65000 to 65499, so with 10000 entries each tag appears 20 times. Each
    // entry claims valueBytes bytes at the payload start. Example: 10000 × 200000 = 2,000,000,000
    // bytes are named in a file of about 320,000 bytes.
    for (int i = 0; i < entries; ++i)
        fields.push_back({quint16(65000 + i % 500), TIFF_UNDEFINED, valueBytes, payloadStart(big)});
    return assembledTiff(big, payload, fields);
}

struct ToolRun
{
    bool exited = false; // false: killed by a signal, or did not end
    // Stays -1 after a time-out, because run is returned before it is filled.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs velquin-faxconv with its address space and the size of any file it writes limited, as
// a machine with little memory or a full disk would.
ToolRun boundedFaxconv(const QStringList &arguments)
{
    // 1 << 30 bytes is 1 GiB of address space, and 16 << 20 is 16 MiB for each written file. The
    // soft and hard limits are equal, so the child cannot raise them.
    constexpr rlim_t AddressSpace = rlim_t(1) << 30;
    constexpr rlim_t FileSize = rlim_t(16) << 20;
    QProcess process;
    // The modifier runs in the child after fork and before exec, so the limits bind only the tool
    // and not the test process.
    process.setChildProcessModifier([] {
        const rlimit memory{AddressSpace, AddressSpace};
        const rlimit files{FileSize, FileSize};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_FSIZE, &files);
    });
    // VELQUIN_BIN_DIR names the folder that holds the built tool.
    process.start(qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/velquin-faxconv", arguments);
    ToolRun run;
    // Two minutes. A run that takes longer is killed and reported with exited false and the
    // defaults above.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Reaps the killed child before returning.
        process.waitForFinished();
        return run;
    }
    // Going over the file-size limit raises SIGXFSZ, which by default ends the child. That gives
    // CrashExit, so exited is false.
    run.exited = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TiffPagesTest : public TestSupport::TempDirTest
{
};

// Extraction copies a page's coded data untouched, in the source's byte order, from fax
// images the converter wrote and from other TIFF forms.
TEST_F(TiffPagesTest, CountAndExtractKeepTheCodedData)
{
    // Three pages made with arguments 400, 500 and 600, each scattered with different arguments,
    // so no two pages can be taken for one another.
    std::vector<Picture> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(Picture::faxPage(400 + 100 * i));
        pages.back().scatter(20 + i, 2);
    }
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(writeTiff(path(QStringLiteral("print.tif")), pages));
    // The fax image comes from the converter itself. The other two sources are written directly in
    // other TIFF forms.
    ASSERT_TRUE(ConvertTiffToFax(path(QStringLiteral("print.tif")), fax));

    struct Case
    {
        const char *name;
        QString file;
    };
    std::vector<Case> cases = {{"fax image", fax}};
    const QString bigEndian = path(QStringLiteral("big-endian.tif"));
    ASSERT_TRUE(writeTiff(bigEndian, pages, {COMPRESSION_CCITTFAX4, true, false, false, 64}));
    cases.push_back({"big-endian, strips of 64 rows", bigEndian});
    const QString bigTiff = path(QStringLiteral("bigtiff.tif"));
    ASSERT_TRUE(writeTiff(bigTiff, pages, {COMPRESSION_CCITTFAX3, false, true}));
    cases.push_back({"BigTIFF", bigTiff});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CountTiffPages(c.file), 3);
        const std::vector<FaxPage> source = readFax(c.file);
        ASSERT_EQ(source.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const QString page = path(QStringLiteral("page%1.tif").arg(k));
            ExtractTiffPage(c.file, page, k);
            EXPECT_EQ(CountTiffPages(page), 1);
            EXPECT_EQ(readFile(page).left(4), readFile(c.file).left(4)); // byte order and form
            const std::vector<FaxPage> extracted = readFax(page);
            ASSERT_EQ(extracted.size(), 1u);
            // Comparing raw strips, and not only decoded pixels, checks that the coded data was
            // copied and not re-encoded. The pixel check against the written pictures covers
            // decoding.
            EXPECT_EQ(extracted[0].rawStrips, source[size_t(k)].rawStrips);
            EXPECT_EQ(extracted[0].compression, source[size_t(k)].compression);
            EXPECT_EQ(extracted[0].group3Options, source[size_t(k)].group3Options);
            EXPECT_EQ(extracted[0].xDpi, source[size_t(k)].xDpi);
            EXPECT_EQ(extracted[0].picture.pixels, pages[size_t(k)].pixels);
        }
    }
}

// Every failure's message must name both the file and a phrase for its cause, for counting and for
// extraction alike.
TEST_F(TiffPagesTest, FailuresNameTheFileAndTheReason)
{
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(writeTiff(fax, {Picture::bilevel(1728, 10), Picture::bilevel(1728, 10)}));
    const QString text = path(QStringLiteral("notes.tif"));
    writeFile(text, "not a TIFF at all");
    QByteArray outside = readFile(fax);
    // Overwrites the first-directory offset at byte 4 with the file size plus 100, so the
    // directory lies past the end of an otherwise valid file.
    qToLittleEndian<quint32>(quint32(outside.size() + 100), outside.data() + 4);
    const QString broken = path(QStringLiteral("broken.tif"));
    writeFile(broken, outside);
    const QString missing = path(QStringLiteral("missing.tif"));

    // Gives the message of the VelquinError the call throws. If nothing is thrown it gives "no
    // error", which holds neither the file nor the reason, so the checks below fail.
    auto message = [](auto &&call) {
        try {
            call();
        } catch (const VelquinError &error) {
            return error.message();
        }
        return QStringLiteral("no error");
    };
    struct Case
    {
        QString file;
        const char *reason;
    };
    // path() with no name is the temporary folder itself, which is given here where a file is
    // expected.
    for (const Case &c : {Case{missing, "Cannot open"}, Case{text, "not a TIFF"},
                          Case{broken, "outside the file"}, Case{path(), "a folder"}}) {
        const QString counted = message([&] { CountTiffPages(c.file); });
        EXPECT_TRUE(counted.contains(c.file) && counted.contains(QLatin1String(c.reason)))
            << counted.toStdString();
        const QString extracted =
            message([&] { ExtractTiffPage(c.file, path(QStringLiteral("page.tif")), 0); });
        EXPECT_TRUE(extracted.contains(c.file) && extracted.contains(QLatin1String(c.reason)))
            << extracted.toStdString();
    }
    // The file has pages 0 and 1, so 2 is one past the end and -1 is below the start.
    for (const int page : {2, -1}) {
        const QString noPage =
            message([&] { ExtractTiffPage(fax, path(QStringLiteral("page.tif")), page); });
        EXPECT_TRUE(noPage.contains(fax) && noPage.contains(QLatin1String("has no page")))
            << noPage.toStdString();
    }
    // None of the failed extractions above may leave a page file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("page.tif"))));
    // The folder no/folder does not exist, so writing fails even though the source is valid.
    const QString unwritable =
        message([&] { ExtractTiffPage(fax, path(QStringLiteral("no/folder/page.tif")), 0); });
    EXPECT_TRUE(unwritable.contains(QLatin1String("Cannot write"))) << unwritable.toStdString();
}

// A next-directory offset that points back to an earlier directory must end the count at the pages
// already seen.
TEST_F(TiffPagesTest, ChainLoopingBackEndsThere)
{
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(
        writeTiff(fax, {Picture::bilevel(64, 4), Picture::bilevel(64, 4)}, {COMPRESSION_NONE}));
    QByteArray bytes = readFile(fax);
    // Classic little-endian layout: the first directory's offset sits at byte 4. Each directory
    // starts with a 2-byte entry count, and its 12-byte entries are followed by the 4-byte offset
    // of the next directory.
    const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + first);
    const quint32 second = qFromLittleEndian<quint32>(bytes.constData() + first + 2 + 12 * entries);
    const quint16 entries2 = qFromLittleEndian<quint16>(bytes.constData() + second);
    // Points the second directory's next offset back at the first, so the chain goes first,
    // second, first again. The count must stop at 2.
    qToLittleEndian<quint32>(first, bytes.data() + second + 2 + 12 * entries2);
    writeFile(fax, bytes);
    EXPECT_EQ(CountTiffPages(fax), 2);
}

// Hostile pages that make a trusting extractor read or write many times their file: under a
// memory and file-size limit, counting works and extracting ends with a clear error and no
// page file, while a real page extracts under the same limits.
TEST_F(TiffPagesTest, ExtractionStaysWithinASmallMultipleOfTheFile)
{
    const QString fax = path(QStringLiteral("fax.tif"));
    // A full-size page of 1728 × 2200 pixels gives a real extraction, which must fit within the
    // same limits as the hostile cases.
    Picture real = Picture::bilevel(1728, 2200);
    real.scatter(7, 3);
    ASSERT_TRUE(writeTiff(fax, {real}, {COMPRESSION_CCITTFAX3}));

    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: the real fax page
        const char *reason;
    };
    // Each hostile case names far more data than the limits allow. For example, 2000 × 60000 =
    // 120,000,000 bytes of strips go against 16,777,216 bytes of output, and 8000 × 300000 =
    // 2,400,000,000 bytes of values go against 1 GiB of address space.
    const Case cases[] = {
        {"real page", {}, nullptr},
        {"many entries naming one large value", repeatedValues(false, 10000, 200000),
         "points at more data than the file holds"},
        {"BigTIFF entries naming one large value", repeatedValues(true, 8000, 300000),
         "points at more data than the file holds"},
        {"overlapping strips", overlappingStrips(false, 2000, 60000), "overlaps itself"},
        {"BigTIFF overlapping strips", overlappingStrips(true, 4000, 100000), "overlaps itself"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every hostile case writes to the same hostile.tif, replacing the previous case's bytes.
        const QString source = c.bytes.isEmpty() ? fax : path(QStringLiteral("hostile.tif"));
        if (!c.bytes.isEmpty())
            writeFile(source, c.bytes);
        const QString page = path(QStringLiteral("page.tif"));

        // Each file holds one directory, so counting must print 1 even for the hostile pages.
        const ToolRun counted = boundedFaxconv({QStringLiteral("--count"), source});
        EXPECT_TRUE(counted.exited);
        EXPECT_EQ(counted.exitCode, 0) << counted.err.constData();
        EXPECT_EQ(counted.out, "1\n");

        const ToolRun extracted =
            boundedFaxconv({QStringLiteral("--extract"), source, QStringLiteral("0"), page});
        EXPECT_TRUE(extracted.exited) << "killed, or did not end";
        // A killed run leaves no exit code or message worth checking, and the failure has already
        // been recorded.
        if (!extracted.exited)
            continue;
        if (!c.reason) {
            EXPECT_EQ(extracted.exitCode, 0) << extracted.err.constData();
            EXPECT_EQ(readFax(page).size(), 1u);
            // Removed so that a leftover page file cannot make the later cases' no-page-file check
            // fail.
            QFile::remove(page);
            continue;
        }
        // Exit code 1 is the tool's error exit; a kill or crash is covered by exited.
        EXPECT_EQ(extracted.exitCode, 1);
        EXPECT_TRUE(extracted.err.contains(source.toLocal8Bit()) &&
                    extracted.err.contains(c.reason))
            << extracted.err.constData();
        EXPECT_FALSE(QFile::exists(page));
    }
}
