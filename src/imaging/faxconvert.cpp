#include "faxconvert.h"

#include "common/velquinerror.h"
#include "imaging/faxresample.h"
#include "imaging/faxwriter.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The fax form every page leaves in: 1728 pixels across the fax line at 204 pixels per inch,
// and 196 rows per inch (fine) or 98 (standard, which a page already in that form keeps).
constexpr double FaxXDpi = 204;
constexpr double FineYDpi = 196;
constexpr double StandardYDpi = 98;
// A page recording a resolution this close to a fax resolution is at it (a bitmap stores
// whole pixels per metre, 204 dpi is 8031.5 of them).
constexpr double FaxDpiTolerance = 0.01;

bool near(double dpi, double faxDpi)
{
    return std::abs(dpi - faxDpi) <= faxDpi * FaxDpiTolerance;
}

// The fax page a source page becomes: its width spans the fax line, its length on paper stays.
struct FaxPageSize
{
    double rows = 0; // not rounded yet, so a length far beyond any bound cannot overflow
    double yDpi = FineYDpi;
    bool faxForm = false; // 1728 wide at a fax resolution already: its rows pass unchanged

    int height() const { return int(std::max(1.0, std::round(rows))); }
};

FaxPageSize faxPageSize(const PageReader &page)
{
    // A page that records no resolution has square pixels, its width spanning the fax line.
    const double xDpi =
        page.xDpi() > 0 ? page.xDpi() : page.width() * FaxXDpi / FaxConvert::FaxWidth;
    const double yDpi = page.yDpi() > 0 ? page.yDpi() : xDpi;
    FaxPageSize size;
    if (page.width() == FaxConvert::FaxWidth && page.yDpi() > 0 &&
        (near(yDpi, FineYDpi) || near(yDpi, StandardYDpi))) {
        size.rows = page.height();
        size.yDpi = near(yDpi, FineYDpi) ? FineYDpi : StandardYDpi;
        size.faxForm = true;
        return size;
    }
    size.rows = page.height() * FineYDpi / yDpi;
    return size;
}

// The size of the fax image, counted page by page: a page's pixels before it is coded, its
// coded bytes before they are written. The conversion stops at the first page past a limit.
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

    // Counts the fax page that page `index` (from 0) becomes.
    void add(int index, const FaxPageSize &size)
    {
        if (size.rows > m_limits.maxFaxPageRows)
            throw VelquinError(
                QStringLiteral("%1 page %2 would make a fax page of %3 rows, longer than a fax "
                               "page can be (%4 rows)")
                    .arg(m_name)
                    .arg(index + 1)
                    .arg(std::round(size.rows), 0, 'f', 0)
                    .arg(m_limits.maxFaxPageRows));
        m_pixels += qint64(FaxConvert::FaxWidth) * size.height();
        if (m_pixels > m_limits.maxFaxPixels)
            throw VelquinError(QStringLiteral("%1 would make a fax image larger than %2 full "
                                              "pages: its pages are too many or too long")
                                   .arg(m_name)
                                   .arg(m_limits.maxFaxPages));
    }

    // Counts the coded bytes of page `index` before it is written.
    void addBytes(int index, qint64 bytes)
    {
        m_bytes += bytes;
        if (m_bytes > m_limits.maxFaxBytes)
            throw VelquinError(
                QStringLiteral("%1 would make a fax image larger than %2 (at page %3): its "
                               "pages hold too much fine detail for a fax; send it in parts or "
                               "with less detail")
                    .arg(m_name, m_limits.maxFaxBytes % (qint64(1) << 30) == 0
                                     ? QStringLiteral("%1 GB").arg(m_limits.maxFaxBytes >> 30)
                                     : QStringLiteral("%1 MB").arg(m_limits.maxFaxBytes >> 20))
                    .arg(index + 1));
    }

private:
    const FaxLimits &m_limits;
    QString m_name;
    qint64 m_pixels = 0;
    qint64 m_bytes = 0;
};

// How every page of one conversion becomes a coded fax page.
class PageCoder
{
public:
    explicit PageCoder(FaxConvert::Filter filter) : m_filter(filter) {}

    // Reads, resamples, reduces and codes a page into the fax page of the size given. Runs on any
    // thread.
    CodedFaxPage code(PageReader &page, const FaxPageSize &size) const
    {
        CodedFaxPage coded;
        coded.width = FaxConvert::FaxWidth;
        coded.height = size.height();
        coded.xDpi = FaxXDpi;
        coded.yDpi = size.yDpi;
        const bool resampled = !size.faxForm;

        // A page in the fax form already keeps its coded data. Its rows are still read, so a
        // damaged page fails here as it would when coded again.
        if (size.faxForm) {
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
    FaxPageSize size;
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
                job->coded = m_coder.code(*job->reader, job->size);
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
    FaxTiffWriter writer(target, targetName, limits.maxAllocation);
    const PageCoder coder(filter);

    if (threads <= 0)
        threads = QThread::idealThreadCount();
    if (threads < 2 || pageCount < 2 || !document.independentPages()) {
        for (int index = 0; index < pageCount; ++index) {
            std::unique_ptr<PageReader> page = document.nextPage();
            const FaxPageSize size = faxPageSize(*page);
            bound.add(index, size);
            const CodedFaxPage coded = coder.code(*page, size);
            bound.addBytes(index, coded.data.size());
            writer.writePage(coded, index, pageCount);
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
                job->reader = document.nextPage();
                // Counted as it opens, in order, so a page beyond the bounds is never coded.
                job->size = faxPageSize(*job->reader);
                bound.add(opened, job->size);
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
        if (job->failure)
            job->failure.raise();
        bound.addBytes(index, job->coded.data.size());
        writer.writePage(job->coded, index, pageCount);
    }
    writer.finish();
    return pageCount;
}

} // namespace FaxConvert
