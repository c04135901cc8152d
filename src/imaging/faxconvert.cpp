#include "faxconvert.h"

#include "common/velquinerror.h"
#include "imaging/faxresample.h"
#include "imaging/faxwriter.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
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
        : m_limits(limits), m_name(sourceName)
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
        if (rows > m_limits.maxFaxPageRows ||
            width * rows > qint64(FaxConvert::FaxWidth) * m_limits.maxFaxPageRows)
            throw VelquinError(
                QStringLiteral("%1 page %2 would make a fax page of %3 x %4 pixels, longer than "
                               "a fax page can be (%5 rows of %6)")
                    .arg(m_name)
                    .arg(index + 1)
                    .arg(width)
                    .arg(rows)
                    .arg(m_limits.maxFaxPageRows)
                    .arg(FaxConvert::FaxWidth));
        m_pixels += pages * width * rows;
        if (m_pixels > m_limits.maxFaxPixels)
            throw VelquinError(
                QStringLiteral("%1 would make a fax image larger than %2 full pages: its pages "
                               "are too many or too long (each is as long as the first when "
                               "the first is not %3 pixels wide)")
                    .arg(m_name)
                    .arg(m_limits.maxFaxPages)
                    .arg(FaxConvert::FaxWidth));
    }

private:
    const FaxLimits &m_limits;
    QString m_name;
    qint64 m_pixels = 0;
};

// How every page of one conversion becomes a coded fax page.
class PageCoder
{
public:
    PageCoder(FaxConvert::Filter filter, bool resample, int faxHeight)
        : m_filter(filter), m_resample(resample), m_faxHeight(faxHeight)
    {}

    // Reads, resamples, reduces and codes a page. Runs on any thread.
    CodedFaxPage code(PageReader &page) const
    {
        CodedFaxPage coded;
        coded.width = m_resample ? FaxConvert::FaxWidth : page.width();
        coded.height = m_resample ? m_faxHeight : page.height();
        const bool resampled = coded.width != page.width() || coded.height != page.height();
        // The resolution follows the resampling, so the page keeps its physical size.
        const double xDpi = page.xDpi() > 0 ? page.xDpi() : page.width() / FaxLineInches;
        const double yDpi = page.yDpi() > 0 ? page.yDpi() : xDpi;
        coded.xDpi = xDpi * coded.width / page.width();
        coded.yDpi = yDpi * coded.height / page.height();

        // A page in the fax form already keeps its coded data. Its rows are still read, so a
        // damaged page fails here as it would when coded again.
        if (!resampled && coded.width == FaxConvert::FaxWidth) {
            QByteArray data = page.faxCodedData();
            if (!data.isEmpty()) {
                std::vector<uchar> row(size_t(page.rowBytes()));
                for (int y = 0; y < coded.height; ++y)
                    page.readRow(row.data());
                coded.data = std::move(data);
                return coded;
            }
        }

        // The chain of row sources for this page, ending in bilevel rows.
        std::vector<std::unique_ptr<RowSource>> chain;
        RowSource *rows = &page;
        auto add = [&](std::unique_ptr<RowSource> next) {
            rows = next.get();
            chain.push_back(std::move(next));
        };
        if (rows->rowForm() == RowSource::Form::Bilevel && resampled) {
            if (m_filter == FaxConvert::Filter::Projection) {
                add(std::make_unique<BilevelProjector>(*rows, coded.width, coded.height));
            } else {
                add(std::make_unique<BilevelAsGrey>(*rows));
                add(std::make_unique<GreyResampler>(*rows, coded.width, coded.height,
                                                    GreyResampler::Filter::Triangle));
            }
        } else if (resampled) {
            add(std::make_unique<GreyResampler>(*rows, coded.width, coded.height,
                                                m_filter == FaxConvert::Filter::Projection
                                                    ? GreyResampler::Filter::Area
                                                    : GreyResampler::Filter::Triangle));
        }
        if (rows->rowForm() == RowSource::Form::Grey)
            add(std::make_unique<BilevelReducer>(*rows));
        coded.data = FaxTiffWriter::encode(*rows);
        return coded;
    }

private:
    FaxConvert::Filter m_filter;
    bool m_resample;
    int m_faxHeight;
};

// A failure of a page coded on another thread, raised again on the thread that writes, when the
// pages before it are written: the same error the conversion of one page after the other gives.
class PageFailure
{
public:
    // Inside a catch block: keeps what was caught.
    static PageFailure caught()
    {
        PageFailure failure;
        try {
            throw;
        } catch (const VelquinError &error) {
            failure.m_kind = Kind::Error;
            failure.m_message = error.message();
        } catch (const std::bad_alloc &) {
            failure.m_kind = Kind::Memory;
        } catch (const std::exception &error) {
            failure.m_kind = Kind::Other;
            failure.m_message = QString::fromLocal8Bit(error.what());
        } catch (...) {
            failure.m_kind = Kind::Other;
            failure.m_message = QStringLiteral("An unknown error stopped the conversion");
        }
        return failure;
    }

    explicit operator bool() const { return m_kind != Kind::None; }

    // Thrown anew here, so an exception report shows the writing thread's stack.
    [[noreturn]] void raise() const
    {
        switch (m_kind) {
        case Kind::Memory:
            throw std::bad_alloc();
        case Kind::Other:
            throw std::runtime_error(m_message.toStdString());
        case Kind::Error:
        case Kind::None:
            break;
        }
        throw VelquinError(m_message);
    }

private:
    enum class Kind
    {
        None,
        Error,
        Memory,
        Other
    };
    Kind m_kind = Kind::None;
    QString m_message;
};

// One page on its way: opened in order, coded on a worker thread, written in order.
struct PageJob
{
    std::unique_ptr<PageReader> reader;
    int width = 0; // the source page's size, 0 when it could not be opened
    int height = 0;
    CodedFaxPage coded;
    PageFailure failure;
    bool done = false;
};

// The worker threads of one conversion. Going away, it drops the pages not begun and waits for
// those being coded, so no worker outlives the document it reads.
class PagePool
{
public:
    PagePool(const PageCoder &coder, int threads) : m_coder(coder)
    {
        m_pool.setMaxThreadCount(threads);
    }
    ~PagePool()
    {
        m_pool.clear();
        m_pool.waitForDone();
    }
    PagePool(const PagePool &) = delete;
    PagePool &operator=(const PagePool &) = delete;

    void start(const std::shared_ptr<PageJob> &job)
    {
        m_pool.start([this, job] {
            try {
                job->coded = m_coder.code(*job->reader);
            } catch (...) {
                job->failure = PageFailure::caught();
            }
            job->reader.reset(); // its memory goes now, not when the page is written
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                job->done = true;
            }
            m_done.notify_all();
        });
    }

    void waitFor(const PageJob &job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return job.done; });
    }

private:
    const PageCoder &m_coder;
    std::mutex m_mutex;
    std::condition_variable m_done;
    QThreadPool m_pool;
};

} // namespace

namespace FaxConvert {

int convert(QIODevice &source, const QString &sourceName, const QByteArray &extension,
            QIODevice &target, const QString &targetName, Filter filter, const FaxLimits &limits,
            int threads)
{
    std::unique_ptr<ImageDocument> document =
        ImageDocument::open(source, sourceName, extension, limits);
    return convert(*document, sourceName, target, targetName, filter, limits, threads);
}

int convert(ImageDocument &document, const QString &sourceName, QIODevice &target,
            const QString &targetName, Filter filter, const FaxLimits &limits, int threads)
{
    const int pageCount = document.pageCount();
    OutputBound bound(limits, sourceName, pageCount);
    std::unique_ptr<PageReader> first = document.nextPage();
    // Only the first page decides: when it is 1728 wide, no page is resampled; else every page
    // becomes 1728 wide and as high as the first, so the whole fax's size is known now.
    const bool resample = first->width() != FaxWidth;
    const int faxHeight = first->height();
    if (resample)
        bound.add(0, FaxWidth, faxHeight, pageCount);
    FaxTiffWriter writer(target, targetName, limits.maxAllocation);
    const PageCoder coder(filter, resample, faxHeight);

    if (threads <= 0)
        threads = QThread::idealThreadCount();
    if (threads < 2 || pageCount < 2 || !document.independentPages()) {
        for (int index = 0; index < pageCount; ++index) {
            std::unique_ptr<PageReader> page = index == 0 ? std::move(first) : document.nextPage();
            if (!resample)
                bound.add(index, page->width(), page->height());
            writer.writePage(coder.code(*page), index, pageCount);
        }
        writer.finish();
        return pageCount;
    }

    // Pages are opened here in order, coded on the workers and written here in order. A few
    // pages are in flight at a time, so the memory stays that of a few pages. A page that fails
    // to open or to code fails the conversion when its turn to be written comes, as it would
    // with the pages converted one after the other.
    const int inFlightMost = 2 * threads;
    PagePool pool(coder, threads);
    std::deque<std::shared_ptr<PageJob>> inFlight;
    int opened = 0;
    bool openFailed = false;
    for (int index = 0; index < pageCount; ++index) {
        while (!openFailed && opened < pageCount && int(inFlight.size()) < inFlightMost) {
            auto job = std::make_shared<PageJob>();
            try {
                job->reader = opened == 0 ? std::move(first) : document.nextPage();
                job->width = job->reader->width();
                job->height = job->reader->height();
                pool.start(job);
            } catch (...) {
                job->failure = PageFailure::caught();
                job->done = true;
                openFailed = true;
            }
            inFlight.push_back(std::move(job));
            ++opened;
        }
        const std::shared_ptr<PageJob> job = std::move(inFlight.front());
        inFlight.pop_front();
        pool.waitFor(*job);
        if (!resample && job->width > 0)
            bound.add(index, job->width, job->height);
        if (job->failure)
            job->failure.raise();
        writer.writePage(job->coded, index, pageCount);
    }
    writer.finish();
    return pageCount;
}

} // namespace FaxConvert
