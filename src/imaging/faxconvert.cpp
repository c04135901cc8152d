#include "faxconvert.h"

#include "imaging/faxresample.h"
#include "imaging/faxwriter.h"

#include <memory>
#include <vector>

namespace {

// A 1728-pixel fax line is 215 mm long: a page that records no resolution is taken to span it,
// with square pixels.
constexpr double FaxLineInches = 215.0 / 25.4;

struct PageGeometry
{
    bool resample = false;
    int height = 0; // of every page, when resampling
};

} // namespace

namespace FaxConvert {

int convert(QIODevice &source, const QString &sourceName, const QByteArray &extension,
            QIODevice &target, const QString &targetName, Filter filter,
            const FaxLimits &limits)
{
    std::unique_ptr<ImageDocument> document =
        ImageDocument::open(source, sourceName, extension, limits);
    FaxTiffWriter writer(target, targetName, limits.maxAllocation);
    const int pageCount = document->PageCount();
    PageGeometry geometry;
    for (int index = 0; index < pageCount; ++index) {
        std::unique_ptr<PageReader> page = document->nextPage();
        if (index == 0) {
            // Only the first page decides: when it is 1728 wide, no page is resampled.
            geometry.resample = page->Width() != FaxWidth;
            geometry.height = page->Height();
            if (geometry.resample)
                checkPageSize(FaxWidth, geometry.height, limits,
                              targetName + u" page 1");
        }
        const int width = geometry.resample ? FaxWidth : page->Width();
        const int height = geometry.resample ? geometry.height : page->Height();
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
        writer.writePage(*rows, xDpi * width / page->Width(), yDpi * height / page->Height(),
                         index, pageCount);
    }
    writer.finish();
    return pageCount;
}

} // namespace FaxConvert
