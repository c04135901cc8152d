/*
 * Resamples and reduces a page's rows into fax rows through chained RowSource stages, each pulling
 * rows from the one before and yielding one row per readRow call, top to bottom. BilevelProjector
 * resizes black-and-white rows, keeping a pixel black when any source pixel under it is;
 * BilevelAsGrey spreads bits into grey bytes; GreyResampler filters grey rows across, then down,
 * with fixed-point taps; BilevelReducer turns grey into bits by threshold or error diffusion. Each
 * stage holds only the few source rows it still needs.
 */
#include "faxresample.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads eight bytes at any alignment with the first byte on top, so bit 63 is the leftmost pixel.
inline uint64_t loadBigEndian64(const uchar *p)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return qFromBigEndian(value);
}

// Bits [from, to) of a 64-bit window, counted from the most significant bit; to <= 63.
inline uint64_t windowBits(unsigned from, unsigned to)
{
    // Example: windowBits(2, 5) sets bits 61 to 59, the window's third to fifth pixels; a shift by
    // 64 would be undefined, hence to <= 63.
    return (~uint64_t(0) >> from) & ~(~uint64_t(0) >> to);
}

bool isBlank(const uchar *row, qsizetype bytes)
{
    qsizetype i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, sizeof word);
        if (word)
            return false;
    }
    for (; i < bytes; ++i) {
        if (row[i])
            return false;
    }
    return true;
}

// First and one-past-last source index covered by target index i of n over m.
inline uint64_t spanStart(uint64_t i, uint64_t m, uint64_t n)
{
    return i * m / n;
}
inline uint64_t spanEnd(uint64_t i, uint64_t m, uint64_t n)
{
    // Rounding up counts part-covered pixels. Example, 2480 onto 1728: target 0 covers [0, 2) and
    // target 1 covers [1, 3), sharing a pixel; the 64-bit products keep i * m from overflowing.
    return ((i + 1) * m + n - 1) / n;
}

} // namespace

// ---------------------------------------------------------------------------------------------

BilevelProjector::BilevelProjector(RowSource &source, int width, int height)
    : RowSource(width, height, Form::Bilevel), m_source(source)
{
    const uint64_t m = uint64_t(source.width());
    const uint64_t n = uint64_t(width);
    m_spanStart.resize(n);
    m_spanEnd.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        m_spanStart[i] = uint32_t(spanStart(i, m, n));
        m_spanEnd[i] = uint32_t(spanEnd(i, m, n));
    }

    const qsizetype bytes = rowBytes();
    m_byteStart.resize(bytes);
    m_byteMask.resize(bytes);
    m_pixelMask.assign(size_t(bytes) * 8, 0);
    // After the load and the shift of (start % 8), a window holds at least 57 usable bits.
    constexpr uint32_t WindowBits = 57;
    // Each target byte reads one window, from its first pixel's span start to its last pixel's
    // span end; it must fit in 57 bits, as the shift by start % 8 after loading at start / 8 costs
    // up to seven of the 64. One wider window turns this fast path off for every row.
    for (qsizetype b = 0; b < bytes && m_windowed; ++b) {
        const qsizetype first = b * 8;
        // A last byte reaching past the width masks only its real pixels; the masks of the rest
        // stay 0, so those bits stay white.
        const qsizetype last = std::min<qsizetype>(first + 8, width) - 1;
        const uint32_t start = m_spanStart[first];
        const uint32_t length = m_spanEnd[last] - start;
        if (length > WindowBits) {
            m_windowed = false;
            break;
        }
        m_byteStart[b] = start;
        m_byteMask[b] = windowBits(0, length);
        for (qsizetype i = first; i <= last; ++i)
            m_pixelMask[i] = windowBits(m_spanStart[i] - start, m_spanEnd[i] - start);
    }

    // Eight spare zero bytes keep the 64-bit load at the row's last byte inside the buffer.
    m_sourceRow.assign(size_t(source.rowBytes()) + 8, 0);
    m_projected.assign(size_t(bytes), 0);
}

void BilevelProjector::project(const uchar *source, uchar *target) const
{
    const qsizetype bytes = rowBytes();
    if (isBlank(source, m_source.rowBytes())) {
        std::memset(target, 0, size_t(bytes));
        return;
    }
    if (m_source.width() == width()) {
        std::memcpy(target, source, size_t(bytes));
        return;
    }
    if (m_windowed) {
        for (qsizetype b = 0; b < bytes; ++b) {
            const uint32_t start = m_byteStart[b];
            // Shifted so the byte's first source bit is bit 63; no set bit in the byte's whole
            // window gives a white byte at once.
            const uint64_t window = loadBigEndian64(source + start / 8) << (start % 8);
            if (!(window & m_byteMask[b])) {
                target[b] = 0;
                continue;
            }
            // A target pixel is black when any bit of its span is, so one-pixel lines survive the
            // reduction.
            const uint64_t *mask = &m_pixelMask[size_t(b) * 8];
            target[b] = uchar((window & mask[0] ? 0x80 : 0) | (window & mask[1] ? 0x40 : 0) |
                              (window & mask[2] ? 0x20 : 0) | (window & mask[3] ? 0x10 : 0) |
                              (window & mask[4] ? 0x08 : 0) | (window & mask[5] ? 0x04 : 0) |
                              (window & mask[6] ? 0x02 : 0) | (window & mask[7] ? 0x01 : 0));
        }
        return;
    }
    std::memset(target, 0, size_t(bytes));
    for (int i = 0; i < width(); ++i) {
        for (uint32_t s = m_spanStart[i]; s < m_spanEnd[i]; ++s) {
            if (source[s / 8] & (0x80 >> (s % 8))) {
                target[i / 8] |= uchar(0x80 >> (i % 8));
                break;
            }
        }
    }
}

const uchar *BilevelProjector::projectedRow(int sourceRow)
{
    // Source rows are read forward only, so sourceRow must be the cached row or one not read yet;
    // the projected row is cached because neighbouring target rows share a boundary source row.
    if (sourceRow != m_projectedIndex) {
        while (m_sourceRead <= sourceRow) {
            m_source.readRow(m_sourceRow.data());
            ++m_sourceRead;
        }
        project(m_sourceRow.data(), m_projected.data());
        m_projectedIndex = sourceRow;
    }
    return m_projected.data();
}

void BilevelProjector::readRow(uchar *row)
{
    // Rows use the same spans as columns, target row m_row ORing the projected rows of its span.
    // Example, 3508 rows onto 2292: row 0 ORs source rows 0 and 1, row 1 ORs rows 1 to 3.
    const uint64_t m = uint64_t(m_source.height());
    const uint64_t n = uint64_t(height());
    const int first = int(spanStart(uint64_t(m_row), m, n));
    const int end = int(spanEnd(uint64_t(m_row), m, n));
    ++m_row;
    const qsizetype bytes = rowBytes();
    std::memcpy(row, projectedRow(first), size_t(bytes));
    for (int r = first + 1; r < end; ++r) {
        const uchar *more = projectedRow(r);
        for (qsizetype i = 0; i < bytes; ++i)
            row[i] |= more[i];
    }
}

// ---------------------------------------------------------------------------------------------

GreyResampler::Taps GreyResampler::taps(int sourceSize, int targetSize, Filter filter)
{
    // Per target index: count[i] consecutive source indices from first[i], with their weights in
    // weights from offset[i]; maxCount, the longest run, sizes the row ring.
    Taps result;
    const auto m = int64_t(sourceSize);
    const auto n = int64_t(targetSize);
    result.first.resize(size_t(n));
    result.count.resize(size_t(n));
    result.offset.resize(size_t(n));
    std::vector<double> weights;
    for (int64_t i = 0; i < n; ++i) {
        int64_t low = 0;
        weights.clear();
        if (filter == Filter::Area) {
            // In units of 1/n source pixel the target pixel covers [i * m, (i + 1) * m).
            const int64_t from = i * m;
            const int64_t to = (i + 1) * m;
            low = from / n;
            for (int64_t j = low; j * n < to; ++j)
                weights.push_back(double(std::min(to, (j + 1) * n) - std::max(from, j * n)));
        } else {
            // The triangle reaches one source pixel when enlarging and scale pixels when reducing;
            // centre is the target pixel's centre in source coordinates.
            const double scale = double(m) / double(n);
            const double radius = std::max(1.0, scale);
            const double centre = (double(i) + 0.5) * scale - 0.5;
            const auto from = int64_t(std::ceil(centre - radius));
            const auto to = int64_t(std::floor(centre + radius));
            // Taps outside the source add their weight to the nearest edge pixel; zero weights at
            // either end are then dropped, low following the front.
            low = std::clamp<int64_t>(from, 0, m - 1);
            const int64_t high = std::clamp<int64_t>(to, 0, m - 1);
            weights.assign(size_t(high - low + 1), 0.0);
            for (int64_t j = from; j <= to; ++j) {
                const double w = 1.0 - std::abs(double(j) - centre) / radius;
                if (w > 0)
                    weights[size_t(std::clamp<int64_t>(j, 0, m - 1) - low)] += w;
            }
            while (weights.size() > 1 && weights.back() <= 0)
                weights.pop_back();
            while (weights.size() > 1 && weights.front() <= 0) {
                weights.erase(weights.begin());
                ++low;
            }
        }
        double total = 0;
        for (double w : weights)
            total += w;
        // Each weight is rounded to a share of 1 << WeightBits, and what rounding gained or lost
        // goes onto the largest, so every run sums to exactly 1 << WeightBits.
        const int32_t one = int32_t(1) << WeightBits;
        int32_t sum = 0;
        size_t largest = 0;
        result.offset[size_t(i)] = int(result.weights.size());
        for (size_t k = 0; k < weights.size(); ++k) {
            const auto w = int32_t(std::lround(weights[k] / total * one));
            result.weights.push_back(w);
            sum += w;
            if (weights[k] > weights[largest])
                largest = k;
        }
        result.weights[size_t(result.offset[size_t(i)]) + largest] += one - sum;
        result.first[size_t(i)] = int(low);
        result.count[size_t(i)] = int(weights.size());
        result.maxCount = std::max(result.maxCount, int(weights.size()));
    }
    return result;
}

GreyResampler::GreyResampler(RowSource &source, int width, int height, Filter filter)
    : RowSource(width, height, Form::Grey), m_source(source), m_filter(filter),
      m_columns(taps(source.width(), width, filter)), m_rows(taps(source.height(), height, filter))
{
    m_sourceRow.resize(size_t(source.width()));
    m_sum.resize(size_t(width));
    // The ring holds the last maxCount filtered source rows; Area mode adds a ring holding the
    // darkest source pixel under each target column's taps.
    m_ringSize = m_rows.maxCount;
    m_ring.resize(size_t(m_ringSize) * size_t(width));
    if (filter == Filter::Area)
        m_ringDarkest.resize(size_t(m_ringSize) * size_t(width));
}

const uint16_t *GreyResampler::horizontal(int sourceRow)
{
    const int width = this->width();
    while (m_sourceRead <= sourceRow) {
        m_source.readRow(m_sourceRow.data());
        const size_t slot = size_t(m_sourceRead % m_ringSize) * size_t(width);
        uint16_t *out = &m_ring[slot];
        const uchar *in = m_sourceRow.data();
        for (int x = 0; x < width; ++x) {
            const uchar *s = in + m_columns.first[x];
            const int32_t *w = &m_columns.weights[size_t(m_columns.offset[x])];
            const int count = m_columns.count[x];
            int32_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += w[k] * s[k];
            out[x] = uint16_t((sum + 32) >> 6);
        }
        if (m_filter == Filter::Area) {
            uchar *darkest = &m_ringDarkest[slot];
            for (int x = 0; x < width; ++x) {
                const uchar *s = in + m_columns.first[x];
                darkest[x] = *std::min_element(s, s + m_columns.count[x]);
            }
        }
        ++m_sourceRead;
    }
    return &m_ring[size_t(sourceRow % m_ringSize) * size_t(width)];
}

void GreyResampler::readRow(uchar *row)
{
    const int width = this->width();
    const int first = m_rows.first[size_t(m_row)];
    const int count = m_rows.count[size_t(m_row)];
    const int32_t *weights = &m_rows.weights[size_t(m_rows.offset[size_t(m_row)])];
    ++m_row;
    // Filters up to the run's last row; if no earlier call read past this run's end, the ring
    // still holds the whole run.
    horizontal(first + count - 1);

    std::vector<int32_t> &sum = m_sum;
    std::fill(sum.begin(), sum.end(), 0);
    for (int k = 0; k < count; ++k) {
        const uint16_t *in = &m_ring[size_t((first + k) % m_ringSize) * size_t(width)];
        const int32_t w = weights[k];
        for (int x = 0; x < width; ++x)
            sum[size_t(x)] += w * in[x];
    }
    // The vertical sum is divided by 1 << 22, as the horizontal one was by 64, each rounding half
    // up; the result is held to 0..255.
    for (int x = 0; x < width; ++x)
        row[x] = uchar(std::clamp((sum[size_t(x)] + (1 << 21)) >> 22, 0, 255));

    if (m_filter == Filter::Area) {
        // Area mode keeps dark detail: any source pixel under the taps darker than 64, in any row
        // of the run, makes the output 0, so a thin stroke averaged with white stays black.
        constexpr uchar Black = 64;
        for (int k = 0; k < count; ++k) {
            const uchar *darkest = &m_ringDarkest[size_t((first + k) % m_ringSize) * size_t(width)];
            for (int x = 0; x < width; ++x) {
                if (darkest[x] < Black)
                    row[x] = 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

BilevelAsGrey::BilevelAsGrey(RowSource &source)
    : RowSource(source.width(), source.height(), Form::Grey), m_source(source),
      m_bits(size_t(source.rowBytes()))
{}

void BilevelAsGrey::readRow(uchar *row)
{
    m_source.readRow(m_bits.data());
    for (int x = 0; x < width(); ++x)
        row[x] = (m_bits[size_t(x / 8)] & (0x80 >> (x % 8))) ? 0 : 255;
}

// ---------------------------------------------------------------------------------------------

BilevelReducer::BilevelReducer(RowSource &source)
    : RowSource(source.width(), source.height(), Form::Bilevel), m_source(source)
{
    // Each line carries Pad copies of its edge pixels on both sides for the reads two pixels away;
    // the error rows have one spare slot at each end for diffusion to x - 1 and x + 1.
    for (auto &line : m_lines)
        line.resize(size_t(width()) + 2 * Pad);
    m_error.assign(size_t(width()) + 2, 0);
    m_nextError.assign(size_t(width()) + 2, 0);
}

void BilevelReducer::fillLine(int index)
{
    std::vector<uchar> &line = m_lines[index];
    if (m_read < height()) {
        m_source.readRow(line.data() + Pad);
        ++m_read;
        const uchar first = line[Pad];
        const uchar last = line[size_t(width()) + Pad - 1];
        std::fill_n(line.begin(), Pad, first);
        std::fill_n(line.end() - Pad, Pad, last);
    } else {
        line = m_lines[index - 1]; // below the last row, the last row repeats
    }
}

void BilevelReducer::readRow(uchar *row)
{
    const int width = this->width();
    if (m_row == 0) {
        fillLine(2);
        m_lines[0] = m_lines[1] = m_lines[2];
        fillLine(3);
        fillLine(4);
    } else {
        std::rotate(std::begin(m_lines), std::begin(m_lines) + 1, std::end(m_lines));
        fillLine(4);
    }
    ++m_row;

    const uchar *line = m_lines[2].data() + Pad;
    const uchar *near[4] = {m_lines[0].data() + Pad, m_lines[1].data() + Pad,
                            m_lines[3].data() + Pad, m_lines[4].data() + Pad};
    int *error = m_error.data() + 1;
    int *nextError = m_nextError.data() + 1;
    std::memset(row, 0, size_t(rowBytes()));
    for (int x = 0; x < width; ++x) {
        const int v = line[x];
        bool black = v < 128;
        // Only mid-tones in a flat neighbourhood are dithered: contrast is the largest difference
        // to the two pixels on each side and the two above and below; edges keep the plain
        // threshold at 128.
        if (v >= NearBlack && v < NearWhite) {
            int contrast = std::max(std::max(std::abs(v - line[x - 1]), std::abs(v - line[x + 1])),
                                    std::max(std::abs(v - line[x - 2]), std::abs(v - line[x + 2])));
            for (const uchar *other : near)
                contrast = std::max(contrast, std::abs(v - other[x]));
            // Floyd–Steinberg weights 7, 3, 5 and 1. Example: flat 100 without error turns black
            // and sends 700 right, so the next 100 wants 100 + 43 = 143, turns white and passes on
            // -112.
            if (contrast < EdgeContrast) {
                // errors are kept in sixteenths
                const int wanted = v + (error[x] >> 4);
                black = wanted < 128;
                const int e = wanted - (black ? 0 : 255);
                error[x + 1] += e * 7;
                nextError[x - 1] += e * 3;
                nextError[x] += e * 5;
                nextError[x + 1] += e;
            }
        }
        if (black)
            row[x / 8] |= uchar(0x80 >> (x % 8));
    }
    // Error that landed on a thresholded pixel is dropped with its row.
    std::swap(m_error, m_nextError);
    std::fill(m_nextError.begin(), m_nextError.end(), 0);
}
