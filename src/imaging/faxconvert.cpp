#include "faxconvert.h"

#include "common/velquinerror.h"
#include "imaging/faxresample.h"
#include "imaging/faxwriter.h"

#include <memory>
#include <vector>

namespace {

// A 1728-pixel fax line is 215 mm long: a page that records no resolution is taken to span it,
// with square pixels.
constexpr double FaxLineInches = 215.0 / 25.4;

// The size of the fax image, counted page by page and refused beyond the limits before the
// pages are written.
class OutputBound
{
public:
    OutputBound(const FaxLimits &limits, const QString &sourceName, int pageCount)
        : fLimits(limits), fName(sourceName)
    {
        if (pageCount < 1)
            throw VelquinError(sourceName + u" has no pages");
        if (pageCount > limits.maxFaxPages)
            throw VelquinError(QStringLiteral("%1 has %2 pages, more than the %3 a fax can carry: "
                                              "send it in parts")
                                   .arg(sourceName)
                                   .arg(pageCount)
                                   .arg(limits.maxFaxPages));
    }

    // Counts `pages` fax pages of width x rows pixels from page `index` (from 0) on.
    void add(int index, qint64 width, qint64 rows, qint64 pages = 1)
    {
        if (rows > fLimits.maxFaxPageRows ||
            width * rows > qint64(FaxConvert::FaxWidth) * fLimits.maxFaxPageRows)
            throw VelquinError(
                QStringLiteral("%1 page %2 would make a fax page of %3 x %4 pixels, longer than "
                               "a fax page can be (%5 rows of %6)")
                    .arg(fName)
                    .arg(index + 1)
                    .arg(width)
                    .arg(rows)
                    .arg(fLimits.maxFaxPageRows)
                    .arg(FaxConvert::FaxWidth));
        fPixels += pages * width * rows;
        if (fPixels > fLimits.maxFaxPixels)
            throw VelquinError(
                QStringLiteral("%1 would make a fax image larger than %2 full pages: its pages "
                               "are too many or too long (each is as long as the first when "
                               "the first is not %3 pixels wide)")
                    .arg(fName)
                    .arg(fLimits.maxFaxPages)
                    .arg(FaxConvert::FaxWidth));
    }

private:
    const FaxLimits &fLimits;
    QString fName;
    qint64 fPixels = 0;
};

} // namespace

namespace FaxConvert {

int convert(QIODevice &source, const QString &sourceName, const QByteArray &extension,
            QIODevice &target, const QString &targetName, Filter filter, const FaxLimits &limits)
{
    std::unique_ptr<ImageDocument> document =
        ImageDocument::open(source, sourceName, extension, limits);
    return convert(*document, sourceName, target, targetName, filter, limits);
}

int convert(ImageDocument &document, const QString &sourceName, QIODevice &target,
            const QString &targetName, Filter filter, const FaxLimits &limits)
{
    const int pageCount = document.PageCount();
    OutputBound bound(limits, sourceName, pageCount);
    std::unique_ptr<PageReader> first = document.nextPage();
    // Only the first page decides: when it is 1728 wide, no page is resampled; else every page
    // becomes 1728 wide and as high as the first, so the whole fax's size is known now.
    const bool resample = first->Width() != FaxWidth;
    const int faxHeight = first->Height();
    if (resample)
        bound.add(0, FaxWidth, faxHeight, pageCount);
    FaxTiffWriter writer(target, targetName, limits.maxAllocation);
    for (int index = 0; index < pageCount; ++index) {
        std::unique_ptr<PageReader> page = index == 0 ? std::move(first) : document.nextPage();
        if (!resample)
            bound.add(index, page->Width(), page->Height());
        const int width = resample ? FaxWidth : page->Width();
        const int height = resample ? faxHeight : page->Height();
        const bool resampled = width != page->Width() || height != page->Height();

        // The chain of row sources for this page, ending in bilevel rows.
        std::vector<std::unique_ptr<RowSource>> chain;
        RowSource *rows = page.get();
        auto add = [&](std::unique_ptr<RowSource> next) {
            rows = next.get();
            chain.push_back(std::move(next));
        };
        if (rows->RowForm() == RowSource::Form::Bilevel && resampled) {
            if (filter == Filter::Projection) {
                add(std::make_unique<BilevelProjector>(*rows, width, height));
            } else {
                add(std::make_unique<BilevelAsGrey>(*rows));
                add(std::make_unique<GreyResampler>(*rows, width, height,
                                                    GreyResampler::Filter::Triangle));
            }
        } else if (resampled) {
            add(std::make_unique<GreyResampler>(*rows, width, height,
                                                filter == Filter::Projection
                                                    ? GreyResampler::Filter::Area
                                                    : GreyResampler::Filter::Triangle));
        }
        if (rows->RowForm() == RowSource::Form::Grey)
            add(std::make_unique<BilevelReducer>(*rows));

        // The resolution follows the resampling, so the page keeps its physical size.
        const double xDpi = page->XDpi() > 0 ? page->XDpi() : page->Width() / FaxLineInches;
        const double yDpi = page->YDpi() > 0 ? page->YDpi() : xDpi;
        writer.writePage(*rows, xDpi * width / page->Width(), yDpi * height / page->Height(), index,
                         pageCount);
    }
    writer.finish();
    return pageCount;
}

} // namespace FaxConvert
