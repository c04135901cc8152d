#pragma once

#include <QString>

#include <cmath>

// Small pieces that every reader of source pages shares.

// Rec. 601 luma in 8 bits: the weights sum to 256.
inline uchar luma(int r, int g, int b)
{
    return uchar((77 * r + 150 * g + 29 * b + 128) >> 8);
}

inline double sanePixelsPerInch(double value)
{
    return std::isfinite(value) && value >= 1.0 && value <= 100000.0 ? value : 0.0;
}

inline QString pageName(const QString &name, int index)
{
    return name + u" page " + QString::number(index + 1);
}
