#pragma once

#include "imaging/rowsource.h"

#include <cstdint>
#include <vector>

// Resampling and 1-bit reduction, each a row source over another row source. A source row is
// read once, when the first target row that covers it is made.
//
// Target pixel i of n over a source of m pixels covers the source interval
// [i * m / n, (i + 1) * m / n); the same holds for rows.

// Black-on-white projection of a bilevel picture: a target pixel is black when any source
// pixel that its interval overlaps is black, so a stroke one source pixel thin survives any
// reduction. Enlarging repeats source pixels.
class BilevelProjector : public RowSource
{
public:
    BilevelProjector(RowSource &source, int width, int height);
    void readRow(uchar *row) override;

private:
    void project(const uchar *source, uchar *target) const;
    const uchar *projectedRow(int sourceRow);

    RowSource &m_source;
    // Output byte b gathers source bits from m_byteStart[b]; its pixel k tests the window mask
    // m_pixelMask[8 * b + k] (bit 63 = source bit m_byteStart[b]). Used when every byte's window
    // fits 64 bits, else the spans are tested bit by bit.
    bool m_windowed = true;
    std::vector<uint32_t> m_byteStart;
    std::vector<uint64_t> m_byteMask;
    std::vector<uint64_t> m_pixelMask;
    std::vector<uint32_t> m_spanStart;
    std::vector<uint32_t> m_spanEnd;

    std::vector<uchar> m_sourceRow; // padded for 64-bit window loads
    std::vector<uchar> m_projected;
    int m_projectedIndex = -1;
    int m_sourceRead = 0;
    int m_row = 0;
};

// Grey resampling, separable, with integer weights. Two filters:
//  - Area: each target pixel is the average of the source area it covers; and, as for bilevel
//    pages, it is black when a black source pixel (below 64) lies in that area, so thin dark
//    strokes survive a reduction;
//  - Triangle: a linear (tent) filter, widened to the reduction factor when reducing.
class GreyResampler : public RowSource
{
public:
    enum class Filter
    {
        Area,
        Triangle
    };

    GreyResampler(RowSource &source, int width, int height, Filter filter);
    void readRow(uchar *row) override;

    // The taps of one axis: target index i uses source indices [first[i], first[i] + count[i])
    // with weights[offset[i] ...], which sum to WeightOne.
    struct Taps
    {
        std::vector<int> first;
        std::vector<int> count;
        std::vector<int> offset;
        std::vector<int32_t> weights;
        int maxCount = 0;
    };
    static constexpr int WeightBits = 14;
    static Taps taps(int sourceSize, int targetSize, Filter filter);

private:
    const uint16_t *horizontal(int sourceRow);

    RowSource &m_source;
    Filter m_filter;
    Taps m_columns;
    Taps m_rows;
    std::vector<uchar> m_sourceRow;
    // Ring of horizontally resampled rows (value * 256), with the darkest source value of each
    // target pixel's area.
    std::vector<uint16_t> m_ring;
    std::vector<uchar> m_ringDarkest;
    std::vector<int32_t> m_sum;
    int m_ringSize = 0;
    int m_sourceRead = 0;
    int m_row = 0;
};

// A bilevel picture as grey (black 0, white 255), for the filters that work in grey.
class BilevelAsGrey : public RowSource
{
public:
    explicit BilevelAsGrey(RowSource &source);
    void readRow(uchar *row) override;

private:
    RowSource &m_source;
    std::vector<uchar> m_bits;
};

// Grey to 1 bit, keeping text crisp and grey areas grey. A pixel that is near black or near
// white, or that lies within two pixels of an edge (a pixel that differs from it by a quarter
// of the range or more), is thresholded at mid-grey: text, strokes and their edges stay sharp
// and solid, also in colour. The mid-tones of larger smooth areas (photographs, tints) are
// error-diffused (Floyd-Steinberg) among themselves, so their shade is kept; error never flows
// into or out of a thresholded pixel, so no dots appear around text.
class BilevelReducer : public RowSource
{
public:
    explicit BilevelReducer(RowSource &source);
    void readRow(uchar *row) override;

    static constexpr int NearBlack = 48;
    static constexpr int NearWhite = 208;
    static constexpr int EdgeContrast = 64;

private:
    static constexpr int Pad = 2;
    void fillLine(int index);

    RowSource &m_source;
    // Source rows y - 2 ... y + 2, each padded by two pixels on both sides.
    std::vector<uchar> m_lines[5];
    std::vector<int> m_error;     // carried into the current row, padded
    std::vector<int> m_nextError; // carried into the next row, padded
    int m_read = 0;
    int m_row = 0;
};
