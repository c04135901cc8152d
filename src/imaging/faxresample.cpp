#include "faxresample.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

inline uint64_t loadBigEndian64(const uchar *p)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return qFromBigEndian(value);
}

// Bits [from, to) of a 64-bit window, counted from the most significant bit; to <= 63.
inline uint64_t windowBits(unsigned from, unsigned to)
{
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
    return ((i + 1) * m + n - 1) / n;
}

} // namespace

// ---------------------------------------------------------------------------------------------

BilevelProjector::BilevelProjector(RowSource &source, int width, int height)
    : RowSource(width, height, Form::Bilevel), fSource(source)
{
    const uint64_t m = uint64_t(source.Width());
    const uint64_t n = uint64_t(width);
    fSpanStart.resize(n);
    fSpanEnd.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        fSpanStart[i] = uint32_t(spanStart(i, m, n));
        fSpanEnd[i] = uint32_t(spanEnd(i, m, n));
    }

    const qsizetype bytes = rowBytes();
    fByteStart.resize(bytes);
    fByteMask.resize(bytes);
    fPixelMask.assign(size_t(bytes) * 8, 0);
    // After the load and the shift of (start % 8), a window holds at least 57 usable bits.
    constexpr uint32_t WindowBits = 57;
    for (qsizetype b = 0; b < bytes && fWindowed; ++b) {
        const qsizetype first = b * 8;
        const qsizetype last = std::min<qsizetype>(first + 8, width) - 1;
        const uint32_t start = fSpanStart[first];
        const uint32_t length = fSpanEnd[last] - start;
        if (length > WindowBits) {
            fWindowed = false;
            break;
        }
        fByteStart[b] = start;
        fByteMask[b] = windowBits(0, length);
        for (qsizetype i = first; i <= last; ++i)
            fPixelMask[i] = windowBits(fSpanStart[i] - start, fSpanEnd[i] - start);
    }

    fSourceRow.assign(size_t(source.rowBytes()) + 8, 0);
    fProjected.assign(size_t(bytes), 0);
}

void BilevelProjector::project(const uchar *source, uchar *target) const
{
    const qsizetype bytes = rowBytes();
    if (isBlank(source, fSource.rowBytes())) {
        std::memset(target, 0, size_t(bytes));
        return;
    }
    if (fSource.Width() == Width()) {
        std::memcpy(target, source, size_t(bytes));
        return;
    }
    if (fWindowed) {
        for (qsizetype b = 0; b < bytes; ++b) {
            const uint32_t start = fByteStart[b];
            const uint64_t window = loadBigEndian64(source + start / 8) << (start % 8);
            if (!(window & fByteMask[b])) {
                target[b] = 0;
                continue;
            }
            const uint64_t *mask = &fPixelMask[size_t(b) * 8];
            target[b] = uchar((window & mask[0] ? 0x80 : 0) | (window & mask[1] ? 0x40 : 0) |
                              (window & mask[2] ? 0x20 : 0) | (window & mask[3] ? 0x10 : 0) |
                              (window & mask[4] ? 0x08 : 0) | (window & mask[5] ? 0x04 : 0) |
                              (window & mask[6] ? 0x02 : 0) | (window & mask[7] ? 0x01 : 0));
        }
        return;
    }
    std::memset(target, 0, size_t(bytes));
    for (int i = 0; i < Width(); ++i) {
        for (uint32_t s = fSpanStart[i]; s < fSpanEnd[i]; ++s) {
            if (source[s / 8] & (0x80 >> (s % 8))) {
                target[i / 8] |= uchar(0x80 >> (i % 8));
                break;
            }
        }
    }
}

const uchar *BilevelProjector::projectedRow(int sourceRow)
{
    if (sourceRow != fProjectedIndex) {
        while (fSourceRead <= sourceRow) {
            fSource.readRow(fSourceRow.data());
            ++fSourceRead;
        }
        project(fSourceRow.data(), fProjected.data());
        fProjectedIndex = sourceRow;
    }
    return fProjected.data();
}

void BilevelProjector::readRow(uchar *row)
{
    const uint64_t m = uint64_t(fSource.Height());
    const uint64_t n = uint64_t(Height());
    const int first = int(spanStart(uint64_t(fRow), m, n));
    const int end = int(spanEnd(uint64_t(fRow), m, n));
    ++fRow;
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
            const double scale = double(m) / double(n);
            const double radius = std::max(1.0, scale);
            const double centre = (double(i) + 0.5) * scale - 0.5;
            const auto from = int64_t(std::ceil(centre - radius));
            const auto to = int64_t(std::floor(centre + radius));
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
    : RowSource(width, height, Form::Grey), fSource(source), fFilter(filter),
      fColumns(taps(source.Width(), width, filter)), fRows(taps(source.Height(), height, filter))
{
    fSourceRow.resize(size_t(source.Width()));
    fSum.resize(size_t(width));
    fRingSize = fRows.maxCount;
    fRing.resize(size_t(fRingSize) * size_t(width));
    if (filter == Filter::Area)
        fRingDarkest.resize(size_t(fRingSize) * size_t(width));
}

const uint16_t *GreyResampler::horizontal(int sourceRow)
{
    const int width = Width();
    while (fSourceRead <= sourceRow) {
        fSource.readRow(fSourceRow.data());
        const size_t slot = size_t(fSourceRead % fRingSize) * size_t(width);
        uint16_t *out = &fRing[slot];
        const uchar *in = fSourceRow.data();
        for (int x = 0; x < width; ++x) {
            const uchar *s = in + fColumns.first[x];
            const int32_t *w = &fColumns.weights[size_t(fColumns.offset[x])];
            const int count = fColumns.count[x];
            int32_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += w[k] * s[k];
            out[x] = uint16_t((sum + 32) >> 6);
        }
        if (fFilter == Filter::Area) {
            uchar *darkest = &fRingDarkest[slot];
            for (int x = 0; x < width; ++x) {
                const uchar *s = in + fColumns.first[x];
                darkest[x] = *std::min_element(s, s + fColumns.count[x]);
            }
        }
        ++fSourceRead;
    }
    return &fRing[size_t(sourceRow % fRingSize) * size_t(width)];
}

void GreyResampler::readRow(uchar *row)
{
    const int width = Width();
    const int first = fRows.first[size_t(fRow)];
    const int count = fRows.count[size_t(fRow)];
    const int32_t *weights = &fRows.weights[size_t(fRows.offset[size_t(fRow)])];
    ++fRow;
    horizontal(first + count - 1);

    std::vector<int32_t> &sum = fSum;
    std::fill(sum.begin(), sum.end(), 0);
    for (int k = 0; k < count; ++k) {
        const uint16_t *in = &fRing[size_t((first + k) % fRingSize) * size_t(width)];
        const int32_t w = weights[k];
        for (int x = 0; x < width; ++x)
            sum[size_t(x)] += w * in[x];
    }
    for (int x = 0; x < width; ++x)
        row[x] = uchar(std::clamp((sum[size_t(x)] + (1 << 21)) >> 22, 0, 255));

    if (fFilter == Filter::Area) {
        constexpr uchar Black = 64;
        for (int k = 0; k < count; ++k) {
            const uchar *darkest = &fRingDarkest[size_t((first + k) % fRingSize) * size_t(width)];
            for (int x = 0; x < width; ++x) {
                if (darkest[x] < Black)
                    row[x] = 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

BilevelAsGrey::BilevelAsGrey(RowSource &source)
    : RowSource(source.Width(), source.Height(), Form::Grey), fSource(source),
      fBits(size_t(source.rowBytes()))
{}

void BilevelAsGrey::readRow(uchar *row)
{
    fSource.readRow(fBits.data());
    for (int x = 0; x < Width(); ++x)
        row[x] = (fBits[size_t(x / 8)] & (0x80 >> (x % 8))) ? 0 : 255;
}

// ---------------------------------------------------------------------------------------------

BilevelReducer::BilevelReducer(RowSource &source)
    : RowSource(source.Width(), source.Height(), Form::Bilevel), fSource(source)
{
    for (auto &line : fLines)
        line.resize(size_t(Width()) + 2 * Pad);
    fError.assign(size_t(Width()) + 2, 0);
    fNextError.assign(size_t(Width()) + 2, 0);
}

void BilevelReducer::fillLine(int index)
{
    std::vector<uchar> &line = fLines[index];
    if (fRead < Height()) {
        fSource.readRow(line.data() + Pad);
        ++fRead;
        const uchar first = line[Pad];
        const uchar last = line[size_t(Width()) + Pad - 1];
        std::fill_n(line.begin(), Pad, first);
        std::fill_n(line.end() - Pad, Pad, last);
    } else {
        line = fLines[index - 1]; // below the last row, the last row repeats
    }
}

void BilevelReducer::readRow(uchar *row)
{
    const int width = Width();
    if (fRow == 0) {
        fillLine(2);
        fLines[0] = fLines[1] = fLines[2];
        fillLine(3);
        fillLine(4);
    } else {
        std::rotate(std::begin(fLines), std::begin(fLines) + 1, std::end(fLines));
        fillLine(4);
    }
    ++fRow;

    const uchar *line = fLines[2].data() + Pad;
    const uchar *near[4] = {fLines[0].data() + Pad, fLines[1].data() + Pad, fLines[3].data() + Pad,
                            fLines[4].data() + Pad};
    int *error = fError.data() + 1;
    int *nextError = fNextError.data() + 1;
    std::memset(row, 0, size_t(rowBytes()));
    for (int x = 0; x < width; ++x) {
        const int v = line[x];
        bool black = v < 128;
        if (v >= NearBlack && v < NearWhite) {
            int contrast = std::max(std::max(std::abs(v - line[x - 1]), std::abs(v - line[x + 1])),
                                    std::max(std::abs(v - line[x - 2]), std::abs(v - line[x + 2])));
            for (const uchar *other : near)
                contrast = std::max(contrast, std::abs(v - other[x]));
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
    std::swap(fError, fNextError);
    std::fill(fNextError.begin(), fNextError.end(), 0);
}
