/*
 * Reads a TIFF's header and directory chain with its own byte-level parser, and copies one page
 * into a new single-page TIFF. TiffLayout checks the header and knows the classic and BigTIFF
 * field widths. It makes every read through readAt, which rejects ranges outside the file. count()
 * walks the whole chain, while extract() walks it only up to the wanted page. extract() then
 * collects that directory's entries and values and checks the strip or tile spans. It lays out the
 * new file as header, directory, out-of-line values and image data, writes the first three from
 * memory and copies the data in 1 MiB chunks.
 */
#include "tiffpages.h"

#include "common/velquinerror.h"

#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Caps on the chain length and on entries per directory keep a damaged file from driving the walk
// or the reads without bound.
constexpr int MaxPages = 1 << 20;
constexpr quint64 MaxEntries = 0xFFFF;
constexpr qint64 CopyChunk = qint64(1) << 20;
// A page's values and strips are parts of its file. Odd writers let two entries share a value
// (both resolutions pointing at one rational), so the values may add up to a little more than
// the file, but never to twice its size; a page whose values do, or whose strips overlap,
// would make the copy many times its file (a 100 KB file asking for hundreds of megabytes).
constexpr quint64 ValueBytesPerFileByte = 2;
// The one-page file is the page's directory, values and strips, with offsets that may widen:
// never more than a few times the file it comes from.
constexpr quint64 PageBytesPerFileByte = 4;

enum Tag : quint16
{
    StripOffsets = 273,
    StripByteCounts = 279,
    FreeOffsets = 288,
    FreeByteCounts = 289,
    TileOffsets = 324,
    TileByteCounts = 325,
    SubIfds = 330,
    JpegInterchangeFormat = 513,
    JpegInterchangeFormatLength = 514,
    ExifIfd = 34665,
    GpsIfd = 34853,
    InteroperabilityIfd = 40965,
};

enum Type : quint16
{
    Short = 3,
    Long = 4,
    Ifd = 13,
    Long8 = 16,
    Ifd8 = 18
};

// Bytes per value for each TIFF field type. A 0 marks a type this code does not know, and
// extract() drops entries of that type.
int typeSize(quint16 type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1; // BYTE ASCII SBYTE UNDEFINED
    case 3:
    case 8:
        return 2; // SHORT SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
        return 4; // LONG SLONG FLOAT IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8; // RATIONAL ... IFD8
    default:
        return 0;
    }
}

// Entries whose values are offsets of things a one-page copy does not carry.
bool pointsElsewhere(quint16 tag, quint16 type)
{
    switch (tag) {
    case FreeOffsets:
    case FreeByteCounts:
    case SubIfds:
    case JpegInterchangeFormat:
    case JpegInterchangeFormatLength:
    case ExifIfd:
    case GpsIfd:
    case InteroperabilityIfd:
        return true;
    default:
        // Any other entry typed IFD or IFD8 also names a directory, so it is dropped too.
        return type == Ifd || type == Ifd8;
    }
}

struct Directory
{
    quint64 offset = 0;
    quint64 entries = 0;
    quint64 next = 0;
};

struct Entry
{
    quint16 tag = 0;
    quint16 type = 0;
    quint64 count = 0;
    QByteArray field;     // the value field as stored (4 or 8 bytes)
    QByteArray value;     // the value's bytes, inline or not
    quint64 position = 0; // where an out-of-line value goes in the new file
};

// The header and directory chain of one TIFF, read through bounds-checked reads.
class TiffLayout
{
public:
    TiffLayout(QIODevice &device, const QString &name) : m_device(device), m_name(name)
    {
        // Clamping at 0 keeps a negative size from wrapping into a huge unsigned one.
        m_size = quint64(std::max<qint64>(device.size(), 0));
        if (m_size < 8)
            notTiff();
        const QByteArray head = readAt(0, 8, QStringLiteral("header"));
        if (head.startsWith("II"))
            m_bigEndian = false;
        else if (head.startsWith("MM"))
            m_bigEndian = true;
        else
            notTiff();
        // Classic TIFF has magic 42 and a 4-byte first offset at byte 4. BigTIFF has 43, then an
        // offset size of 8 and a zero, with the 8-byte first offset at byte 8.
        const quint64 magic = number(head.constData() + 2, 2);
        if (magic == 42) {
            m_first = number(head.constData() + 4, 4);
        } else if (magic == 43 && number(head.constData() + 4, 2) == 8 &&
                   number(head.constData() + 6, 2) == 0) {
            m_big = true;
            m_first = number(readAt(8, 8, QStringLiteral("header")).constData(), 8);
        } else {
            notTiff();
        }
    }

    bool bigEndian() const { return m_bigEndian; }
    bool bigTiff() const { return m_big; }
    quint64 size() const { return m_size; }
    int offsetSize() const { return m_big ? 8 : 4; }
    int countSize() const { return m_big ? 8 : 2; }
    int entrySize() const { return m_big ? 20 : 12; }
    int headerSize() const { return m_big ? 16 : 8; }

    // Reads the bytes in the file's byte order; for little-endian it takes them last to first, so
    // 2A 00 gives 0x002A = 42.
    quint64 number(const char *p, int bytes) const
    {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint64 byte = uchar(p[m_bigEndian ? i : bytes - 1 - i]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // The inverse of number(): 42 in 2 little-endian bytes is written as 2A 00.
    void put(QByteArray &out, quint64 value, int bytes) const
    {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (m_bigEndian ? bytes - 1 - i : i);
            out.append(char((value >> shift) & 0xFF));
        }
    }

    QByteArray readAt(quint64 offset, quint64 length, const QString &what) const
    {
        // The test is written so that offset + length cannot overflow. In a 100-byte file, offset
        // 96 with length 8 fails because 8 > 100 - 96.
        if (offset > m_size || length > m_size - offset)
            damaged(what + u" lies outside the file");
        QByteArray bytes;
        if (!m_device.seek(qint64(offset)) ||
            (bytes = m_device.read(qint64(length))).size() != qsizetype(length))
            fail(m_device.errorString());
        return bytes;
    }

    Directory directory(quint64 offset, int index) const
    {
        const QString what = QStringLiteral("the directory of page %1").arg(index + 1);
        Directory d;
        d.offset = offset;
        d.entries = number(readAt(offset, quint64(countSize()), what).constData(), countSize());
        if (d.entries == 0 || d.entries > MaxEntries)
            damaged(what + u" is malformed");
        // The next-directory offset follows the entries. A classic directory at offset 8 with 3
        // entries has it at 8 + 2 + 3 × 12 = 46.
        const quint64 nextAt = offset + quint64(countSize()) + d.entries * quint64(entrySize());
        d.next = number(readAt(nextAt, quint64(offsetSize()), what).constData(), offsetSize());
        return d;
    }

    // The directories from the first, up to and including page `last` when last >= 0.
    std::vector<Directory> chain(int last) const
    {
        std::vector<Directory> pages;
        QSet<quint64> seen;
        for (quint64 offset = m_first; offset != 0;) {
            if (pages.size() >= size_t(MaxPages))
                damaged(QStringLiteral("it has more than %1 pages").arg(MaxPages));
            if (seen.contains(offset))
                break; // a chain that loops back ends there, as libtiff reads it
            seen.insert(offset);
            pages.push_back(directory(offset, int(pages.size())));
            // Stops as soon as page last is in the list, so extract() reads no more directories
            // than it needs.
            if (last >= 0 && int(pages.size()) > last)
                break;
            offset = pages.back().next;
        }
        return pages;
    }

    [[noreturn]] void fail(const QString &reason) const
    {
        throw VelquinError(u"Cannot read " + m_name + u": " + reason);
    }
    [[noreturn]] void damaged(const QString &reason) const { fail(u"damaged TIFF: " + reason); }
    [[noreturn]] void notTiff() const { throw VelquinError(m_name + u" is not a TIFF file"); }

private:
    QIODevice &m_device;
    QString m_name;
    quint64 m_size = 0;
    quint64 m_first = 0;
    bool m_bigEndian = false;
    bool m_big = false;
};

std::vector<quint64> numbers(const TiffLayout &layout, const Entry &entry, const QString &what)
{
    const int size = typeSize(entry.type);
    // Only SHORT, LONG and LONG8 arrays are accepted as offsets or byte counts. Each element is
    // read at its own width from the collected value bytes.
    if (entry.type != Short && entry.type != Long && entry.type != Long8)
        layout.damaged(what + u" has the wrong type");
    std::vector<quint64> values;
    values.reserve(size_t(entry.count));
    for (quint64 i = 0; i < entry.count; ++i)
        values.push_back(layout.number(entry.value.constData() + i * quint64(size), size));
    return values;
}

quint64 alignedToWord(quint64 position)
{
    // Rounds up to an even position (9 becomes 10, 10 stays 10), so each out-of-line value starts
    // on a word boundary.
    return (position + 1) & ~quint64(1);
}

} // namespace

namespace TiffPages {

int count(QIODevice &source, const QString &name)
{
    const TiffLayout layout(source, name);
    return int(layout.chain(-1).size());
}

void extract(QIODevice &source, const QString &name, int pageIndex, QIODevice &target,
             const QString &targetName)
{
    const TiffLayout layout(source, name);
    const std::vector<Directory> pages = layout.chain(pageIndex);
    // A chain shorter than the wanted page is walked to its end, so the message gives the real
    // page count.
    if (pageIndex < 0 || size_t(pageIndex) >= pages.size())
        throw VelquinError(QStringLiteral("%1 has no page %2: it has %3")
                               .arg(name)
                               .arg(pageIndex + 1)
                               .arg(pages.size()));
    const Directory &page = pages[size_t(pageIndex)];
    const QString pageName = QStringLiteral("page %1").arg(pageIndex + 1);

    // The page's entries, with their values.
    const int fieldSize = layout.offsetSize();
    const QByteArray raw =
        layout.readAt(page.offset + quint64(layout.countSize()),
                      page.entries * quint64(layout.entrySize()), pageName + u"'s directory");
    std::vector<Entry> entries;
    quint64 valueBytes = 0;
    for (quint64 i = 0; i < page.entries; ++i) {
        const char *p = raw.constData() + i * quint64(layout.entrySize());
        Entry entry;
        entry.tag = quint16(layout.number(p, 2));
        entry.type = quint16(layout.number(p + 2, 2));
        // In classic TIFF the count and the value field are 4 bytes each, and in BigTIFF 8 each,
        // so the field width also serves as the count width.
        entry.count = layout.number(p + 4, fieldSize);
        entry.field = QByteArray(p + 4 + fieldSize, fieldSize);
        const int size = typeSize(entry.type);
        // Entries of unknown type, or entries that point outside the page, are left out of the
        // copy.
        if (size == 0 || pointsElsewhere(entry.tag, entry.type))
            continue;
        // A count above the file size cannot be backed by bytes. The check also bounds count ×
        // size by 8 × the file size.
        if (entry.count > layout.size())
            layout.damaged(pageName + u" has a malformed entry");
        const quint64 bytes = entry.count * quint64(size);
        // A value that fits the field is stored in it; a SHORT with count 2 keeps its 4 bytes
        // inline in classic TIFF. Larger values are read from the offset held in the field.
        if (bytes <= quint64(fieldSize)) {
            entry.value = entry.field.left(qsizetype(bytes));
        } else {
            valueBytes += bytes;
            if (valueBytes > ValueBytesPerFileByte * layout.size())
                layout.damaged(pageName + u"'s directory points at more data than the file holds");
            entry.value = layout.readAt(layout.number(entry.field.constData(), fieldSize), bytes,
                                        QStringLiteral("a value of %1").arg(pageName));
        }
        entries.push_back(std::move(entry));
    }

    // The image data: strips, or tiles.
    auto find = [&](quint16 tag) -> Entry * {
        for (Entry &e : entries) {
            if (e.tag == tag)
                return &e;
        }
        return nullptr;
    };
    // The strip tags are used when both are present. The tile tags are used only when the strip
    // pair is incomplete.
    Entry *offsets = find(StripOffsets);
    Entry *counts = find(StripByteCounts);
    if (!offsets || !counts) {
        offsets = find(TileOffsets);
        counts = find(TileByteCounts);
    }
    if (!offsets || !counts)
        layout.damaged(pageName + u" has no image data");
    const std::vector<quint64> dataOffsets = numbers(layout, *offsets, pageName + u"'s offsets");
    const std::vector<quint64> dataSizes = numbers(layout, *counts, pageName + u"'s byte counts");
    if (dataOffsets.size() != dataSizes.size() || dataOffsets.empty())
        layout.damaged(pageName + u"'s offsets and byte counts do not match");
    quint64 dataTotal = 0;
    std::vector<std::pair<quint64, quint64>> spans; // strips that hold bytes: start, end
    for (size_t i = 0; i < dataOffsets.size(); ++i) {
        // The same overflow-safe bounds test as readAt, applied to each strip.
        if (dataOffsets[i] > layout.size() || dataSizes[i] > layout.size() - dataOffsets[i])
            layout.damaged(pageName + u"'s image data lies outside the file");
        dataTotal += dataSizes[i];
        // Zero-length strips cannot overlap anything, so they are left out of spans.
        if (dataSizes[i] > 0)
            spans.emplace_back(dataOffsets[i], dataOffsets[i] + dataSizes[i]);
    }
    // Strips that share bytes would be copied once each, so a small file could name the same
    // bytes millions of times.
    std::sort(spans.begin(), spans.end());
    // After sorting by start, any overlap shows between neighbours. Spans 0-100 and 50-80 fail
    // because 50 < 100.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            layout.damaged(pageName + u"'s image data overlaps itself");
    }

    // Layout of the new file: header, directory, out-of-line values, image data.
    const quint64 directorySize = quint64(layout.countSize()) +
                                  entries.size() * quint64(layout.entrySize()) + quint64(fieldSize);
    quint64 position = quint64(layout.headerSize()) + directorySize;
    // The offsets entry is placed last, because its new value depends on where the data starts,
    // and that is known only once every other value has a position.
    for (Entry &e : entries) {
        if (&e == offsets || e.value.size() <= fieldSize)
            continue;
        position = alignedToWord(position);
        e.position = position;
        position += quint64(e.value.size());
    }
    // The offsets keep their type unless the new positions could outgrow it.
    const quint64 bound = position + 2 + dataOffsets.size() * 8 + dataTotal;
    const quint64 typeLimit = offsets->type == Short  ? 0xFFFF
                              : offsets->type == Long ? 0xFFFFFFFF
                                                      : ~quint64(0);
    if (bound > typeLimit)
        offsets->type = layout.bigTiff() ? Long8 : Long;
    // Classic TIFF offsets are 4 bytes, so a page that needs more cannot be written.
    if (!layout.bigTiff() && bound > 0xFFFFFFFF)
        layout.damaged(pageName + u" is too large for a TIFF file");
    const int offsetBytes = typeSize(offsets->type);
    const quint64 offsetsSize = dataOffsets.size() * quint64(offsetBytes);
    // A widened type can push the offsets out of the field, so their position is fixed only now,
    // after every other value.
    if (offsetsSize > quint64(fieldSize)) {
        position = alignedToWord(position);
        offsets->position = position;
        position += offsetsSize;
    }
    offsets->value.clear();
    // Strips go back to back in their original order, each at the running position, starting right
    // after the values.
    for (size_t i = 0; i < dataOffsets.size(); ++i) {
        layout.put(offsets->value, position, offsetBytes);
        position += dataSizes[i];
    }
    // position is now the size of the whole new file.
    if (position > PageBytesPerFileByte * layout.size())
        layout.damaged(pageName + u" would come out many times larger than its file");

    // Header and directory.
    QByteArray out;
    // The copy keeps the source's byte order and header form, with its single directory straight
    // after the header.
    out.append(layout.bigEndian() ? "MM" : "II", 2);
    if (layout.bigTiff()) {
        layout.put(out, 43, 2);
        layout.put(out, 8, 2);
        layout.put(out, 0, 2);
        layout.put(out, quint64(layout.headerSize()), 8);
    } else {
        layout.put(out, 42, 2);
        layout.put(out, quint64(layout.headerSize()), 4);
    }
    layout.put(out, entries.size(), layout.countSize());
    for (const Entry &e : entries) {
        layout.put(out, e.tag, 2);
        layout.put(out, e.type, 2);
        layout.put(out, e.count, fieldSize);
        // Every out-of-line entry, the offsets included, gets its new position. Inline offsets are
        // the rewritten bytes, padded with zeros to the field width.
        if (e.value.size() > fieldSize) {
            layout.put(out, e.position, fieldSize);
        } else if (&e == offsets) {
            out.append(e.value);
            out.append(QByteArray(fieldSize - e.value.size(), '\0'));
        } else {
            out.append(e.field); // inline values exactly as stored, padding included
        }
    }
    // A zero next-directory offset ends the chain after this page.
    layout.put(out, 0, fieldSize);
    std::vector<const Entry *> outOfLine;
    for (const Entry &e : entries) {
        if (e.value.size() > fieldSize)
            outOfLine.push_back(&e);
    }
    // Writing the values in position order lets zero padding fill the alignment gaps. A value at
    // 10, written after 9 bytes of output, gets one zero byte before it.
    std::sort(outOfLine.begin(), outOfLine.end(),
              [](const Entry *a, const Entry *b) { return a->position < b->position; });
    for (const Entry *e : outOfLine) {
        out.append(QByteArray(qsizetype(e->position - quint64(out.size())), '\0'));
        out.append(e->value);
    }

    auto write = [&](const QByteArray &bytes) {
        if (target.write(bytes) != bytes.size())
            throw VelquinError(u"Cannot write " + targetName + u": " + target.errorString());
    };
    write(out);
    // out ends exactly where the first strip's offset points, so the data is copied with no
    // padding. The 1 MiB reads keep memory bounded even for large strips.
    for (size_t i = 0; i < dataOffsets.size(); ++i) {
        for (quint64 done = 0; done < dataSizes[i];) {
            const quint64 chunk = std::min<quint64>(quint64(CopyChunk), dataSizes[i] - done);
            write(layout.readAt(dataOffsets[i] + done, chunk, pageName + u"'s image data"));
            done += chunk;
        }
    }
}

} // namespace TiffPages
