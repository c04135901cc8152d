#pragma once

#include <QtGlobal>

// A picture delivered one row at a time, top to bottom, each row read once. Two row forms:
//  - bilevel: (width + 7) / 8 bytes, most significant bit first, 1 = black, bits past the
//    width clear;
//  - grey: width bytes, 0 = black, 255 = white.
// The conversion is a chain of row sources (page reader, resampler, 1-bit reduction), so a page
// is never held whole in memory.
class RowSource
{
public:
    enum class Form
    {
        Bilevel,
        Grey
    };

    RowSource(int width, int height, Form form) : m_width(width), m_height(height), m_form(form) {}
    virtual ~RowSource() = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Form rowForm() const { return m_form; }
    qsizetype rowBytes() const { return rowBytes(m_width, m_form); }
    static qsizetype rowBytes(int width, Form form)
    {
        return form == Form::Bilevel ? (qsizetype(width) + 7) / 8 : qsizetype(width);
    }

    // The next row into row, which holds rowBytes() bytes. Throws VelquinError when the
    // picture cannot be read.
    virtual void readRow(uchar *row) = 0;

private:
    int m_width;
    int m_height;
    Form m_form;
};

// Clears the bits of a bilevel row that lie past its width.
inline void clearTrailingBits(uchar *row, int width)
{
    if (width % 8)
        row[width / 8] &= uchar(0xFF00 >> (width % 8));
}
