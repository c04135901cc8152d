#include "transmissionreport.h"

#include "common/faxfiles.h"
#include "common/userexport.h"
#include "common/velquinerror.h"
#include "imaging/imagedocument.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Layout units: dots of a 300-dpi page.
constexpr int Dpi = 300;
constexpr qreal Margin = 0.75 * Dpi;
constexpr qreal PageMargin = 0.4 * Dpi;
constexpr qreal FooterHeight = 0.3 * Dpi;
constexpr qreal LabelWidth = 1.9 * Dpi;
constexpr qreal ThumbnailWidth = 2.6 * Dpi;
// The thumbnail's pixels per inch as drawn: a sharp picture in a small file.
constexpr qreal ThumbnailDpi = 150;

// A fax image that records no resolution is at the fine fax resolution.
constexpr double FaxXDpi = 204;
constexpr double FaxYDpi = 196;

const QString None = QStringLiteral("(none)");

// A fax page is 1728 pixels wide and at most 32768 rows long; a page far beyond that is not one
// this client wrote, and is refused before it is read into memory.
FaxLimits reportLimits()
{
    FaxLimits limits;
    limits.maxSide = 65536;
    limits.maxPixels = qint64(1) << 26;
    return limits;
}

QString kindName(qint32 cptype)
{
    switch (cptype) {
    case 1:
        return QStringLiteral("General");
    case 2:
        return QStringLiteral("Urgent");
    case 3:
        return QStringLiteral("Confidential");
    default:
        return QStringLiteral("kind %1").arg(cptype);
    }
}

// "2024-05-01 10:05:07 UTC+02:00": the wall-clock time recorded with its offset, unambiguous
// wherever the report is read.
QString submittedText(const QDateTime &submitted)
{
    if (!submitted.isValid())
        return QStringLiteral("(not recorded)");
    const int offset = submitted.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    const auto twoDigits = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
    };
    return submitted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") +
           (offset < 0 ? u'-' : u'+') + twoDigits(minutes / 60) + u':' + twoDigits(minutes % 60);
}

QString orNone(const QString &text)
{
    return text.trimmed().isEmpty() ? None : text;
}

// One page of the fax image, whole, as a picture: bilevel pages stay 1 bit per pixel, others are
// 32-bit grey. Both are the forms the PDF writer takes as they are: it converts any other, and
// QImage converts a large picture on a pool of threads that waits for ever once one of them
// cannot start or runs out of memory (a memory limit, as services set).
struct FaxPicture
{
    QImage image;
    qreal widthInches = 0;
    qreal heightInches = 0;
};

FaxPicture readPicture(PageReader &page, int number)
{
    const bool bilevel = page.rowForm() == RowSource::Form::Bilevel;
    FaxPicture picture;
    picture.image =
        QImage(page.width(), page.height(), bilevel ? QImage::Format_Mono : QImage::Format_RGB32);
    if (picture.image.isNull())
        throw VelquinError(QStringLiteral("Not enough memory for page %1 of the fax").arg(number));
    if (bilevel) {
        for (int y = 0; y < page.height(); ++y)
            page.readRow(picture.image.scanLine(y));
    } else {
        std::vector<uchar> grey(static_cast<size_t>(page.width()));
        for (int y = 0; y < page.height(); ++y) {
            page.readRow(grey.data());
            auto *out = reinterpret_cast<QRgb *>(picture.image.scanLine(y));
            for (int x = 0; x < page.width(); ++x)
                out[x] = qRgb(grey[size_t(x)], grey[size_t(x)], grey[size_t(x)]);
        }
    }
    // The PDF writer keeps a 1-bit picture as 1 bit, losslessly, only when 0 is black.
    if (bilevel) {
        picture.image.invertPixels();
        picture.image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    picture.widthInches = page.width() / (page.xDpi() > 0 ? page.xDpi() : FaxXDpi);
    picture.heightInches = page.height() / (page.yDpi() > 0 ? page.yDpi() : FaxYDpi);
    return picture;
}

// The largest rectangle of the picture's proportions inside area, centred at its top.
QRectF fitted(const FaxPicture &picture, const QRectF &area)
{
    const qreal scale =
        qMin(area.width() / picture.widthInches, area.height() / picture.heightInches);
    const QSizeF size(picture.widthInches * scale, picture.heightInches * scale);
    return QRectF(area.left() + (area.width() - size.width()) / 2, area.top(), size.width(),
                  size.height());
}

// The picture scaled down for a place of size dots, each dot the mean of the pixels it covers, in
// 32-bit grey; its size follows the place, never the page, so no page makes it large. It is
// scaled here, on this thread: QImage's smooth scaling, like its conversions, shares the work of a
// large picture out to a pool of threads (see FaxPicture).
QImage thumbnail(const FaxPicture &picture, const QSizeF &place)
{
    const QImage &source = picture.image;
    const int width = qMax(1, qRound(place.width() * ThumbnailDpi / Dpi));
    const int height = qMax(1, qRound(place.height() * ThumbnailDpi / Dpi));
    QImage result(width, height, QImage::Format_RGB32);
    if (result.isNull())
        throw std::bad_alloc();
    const bool bilevel = source.format() == QImage::Format_Mono;
    uint grays[2] = {0, 255};
    if (bilevel) {
        for (int bit : {0, 1})
            grays[bit] = uint(qGray(source.color(bit)));
    }
    // The columns of the picture under each dot: [columnStart[x], columnStart[x + 1]), at least
    // one.
    std::vector<int> columnStart(size_t(width) + 1);
    for (int x = 0; x <= width; ++x)
        columnStart[size_t(x)] = int(qint64(x) * source.width() / width);
    std::vector<quint32> sums(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const int top = int(qint64(y) * source.height() / height);
        const int bottom = qMax(top + 1, int(qint64(y + 1) * source.height() / height));
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = top; row < bottom; ++row) {
            const uchar *line = source.constScanLine(row);
            for (int x = 0; x < width; ++x) {
                const int left = columnStart[size_t(x)];
                const int right = qMax(left + 1, columnStart[size_t(x) + 1]);
                quint32 sum = 0;
                for (int column = left; column < right; ++column)
                    sum += bilevel ? grays[(line[column >> 3] >> (7 - (column & 7))) & 1]
                                   : uint(qBlue(reinterpret_cast<const QRgb *>(line)[column]));
                sums[size_t(x)] += sum;
            }
        }
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int left = columnStart[size_t(x)];
            const int columns = qMax(left + 1, columnStart[size_t(x) + 1]) - left;
            const int grey = int(sums[size_t(x)] / quint32(columns * (bottom - top)));
            out[x] = qRgb(grey, grey, grey);
        }
    }
    return result;
}

// A report given up part-way (a failure, or memory run out) still has its painter ended when it
// goes, which writes the end of the PDF; that write may itself run out of memory, and a destructor
// must not throw. The painter and its writer are then left as they are, never ended or destroyed:
// the file they were writing is not kept.
struct PainterEnd
{
    std::unique_ptr<QPdfWriter> &writer;
    std::unique_ptr<QPainter> &painter;

    ~PainterEnd()
    {
        if (!painter->isActive())
            return;
        try {
            painter->end();
        } catch (...) {
            (void)painter.release();
            (void)writer.release();
        }
    }
};

class ReportPainter
{
public:
    ReportPainter(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter) {}

    // Draws label and value in one row of the table; a long value wraps within its column.
    void row(const QString &label, const QString &value)
    {
        const qreal right = m_writer.width() - Margin;
        m_painter.setFont(m_labelFont);
        m_painter.drawText(QRectF(Margin, m_y, LabelWidth, Dpi), Qt::AlignLeft | Qt::AlignTop,
                           label);
        m_painter.setFont(m_valueFont);
        QRectF used;
        m_painter.drawText(QRectF(Margin + LabelWidth, m_y, right - Margin - LabelWidth, 4 * Dpi),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, value, &used);
        m_y += qMax(used.height(), QFontMetricsF(m_valueFont, &m_writer).height()) + 0.08 * Dpi;
    }

    void title(const QString &text)
    {
        QFont font = m_valueFont;
        font.setPointSizeF(18);
        font.setBold(true);
        m_painter.setFont(font);
        QRectF used;
        m_painter.drawText(QRectF(Margin, m_y, m_writer.width() - 2 * Margin, 2 * Dpi),
                           Qt::AlignLeft | Qt::AlignTop, text, &used);
        m_y += used.height() + 0.3 * Dpi;
    }

    void note(const QString &text)
    {
        QFont font = m_valueFont;
        font.setPointSizeF(9);
        font.setItalic(true);
        m_painter.setFont(font);
        QRectF used;
        m_painter.drawText(QRectF(Margin, m_y, m_writer.width() - 2 * Margin, 2 * Dpi),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &used);
        m_y += used.height() + 0.05 * Dpi;
    }

    void firstPage(const FaxPicture *picture)
    {
        m_y += 0.25 * Dpi;
        m_painter.setFont(m_labelFont);
        m_painter.drawText(QRectF(Margin, m_y, LabelWidth, Dpi), Qt::AlignLeft | Qt::AlignTop,
                           QStringLiteral("First page"));
        if (!picture) {
            m_painter.setFont(m_valueFont);
            m_painter.drawText(QRectF(Margin + LabelWidth, m_y, 4 * Dpi, Dpi),
                               Qt::AlignLeft | Qt::AlignTop,
                               QStringLiteral("(the fax image holds no page)"));
            return;
        }
        const QRectF area(Margin + LabelWidth, m_y, ThumbnailWidth,
                          m_writer.height() - Margin - m_y);
        const QRectF target = fitted(*picture, area);
        m_painter.drawImage(target, thumbnail(*picture, target.size()));
        m_painter.setPen(QPen(Qt::gray, 2));
        m_painter.drawRect(target);
        m_painter.setPen(Qt::black);
    }

    // One page of the fax on a PDF page of its own, with a line saying which it is.
    void faxPage(const FaxPicture &picture, const QString &caption)
    {
        const QRectF area(PageMargin, PageMargin, m_writer.width() - 2 * PageMargin,
                          m_writer.height() - 2 * PageMargin - FooterHeight);
        // A page of the proof is never blurred by lossy compression.
        m_painter.setRenderHint(QPainter::LosslessImageRendering);
        m_painter.drawImage(fitted(picture, area), picture.image);
        QFont font = m_valueFont;
        font.setPointSizeF(8);
        m_painter.setFont(font);
        m_painter.drawText(QRectF(PageMargin, m_writer.height() - PageMargin - FooterHeight,
                                  area.width(), FooterHeight),
                           Qt::AlignHCenter | Qt::AlignBottom, caption);
    }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    QFont m_labelFont = [] {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.5);
        font.setBold(true);
        return font;
    }();
    QFont m_valueFont = [] {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.5);
        return font;
    }();
    qreal m_y = Margin;
};

} // namespace

TransmissionReport::TransmissionReport(const FaxRecord &record, const QString &statusText,
                                       const QString &imagePath, const QString &coverImagePath)
    : m_record(record), m_statusText(statusText), m_imagePath(imagePath),
      m_coverImagePath(coverImagePath)
{}

TransmissionReport TransmissionReport::forFax(const FaxRegister &faxData,
                                              const QString &correlation, const QString &dataDir,
                                              const StatusCaptions &captions)
{
    const std::optional<FaxRegister::RowId> id = faxData.findByCorrelation(correlation);
    const std::optional<FaxRecord> record = id ? faxData.record(*id) : std::nullopt;
    if (!record)
        throw VelquinError(QStringLiteral("No fax with the key \"%1\" is in the register %2.")
                               .arg(correlation, QDir::toNativeSeparators(faxData.fileName())));
    // A row whose key is no key names no file at all.
    const std::optional<QString> image = faxImagePath(dataDir, correlation);
    if (!image)
        throw VelquinError(
            QStringLiteral("The fax \"%1\" has no image: its key is not valid.").arg(correlation));
    if (!QFileInfo(*image).isFile())
        throw VelquinError(
            QStringLiteral("The image of the fax \"%1\" is no longer kept (%2 is missing), so "
                           "there is no report to make.")
                .arg(correlation, QDir::toNativeSeparators(*image)));
    // The cover page is kept only for a fax sent with one.
    QString cover;
    if (record->cptype > 0) {
        if (const std::optional<QString> kept = coverImagePath(dataDir, correlation);
            kept && QFileInfo(*kept).isFile())
            cover = *kept;
    }
    return TransmissionReport(*record,
                              captionWithCode(captions.forStatus(record->status), record->status),
                              *image, cover);
}

void TransmissionReport::write(const QString &pdfPath) const
{
    const auto fail = [&pdfPath](const QString &reason) {
        throw VelquinError(QStringLiteral("Cannot write the transmission report to %1: %2")
                               .arg(QDir::toNativeSeparators(pdfPath), reason));
    };
    QFile imageFile(m_imagePath);
    if (!imageFile.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the fax image %1: %2")
                 .arg(QDir::toNativeSeparators(m_imagePath), imageFile.errorString()));
    QFile coverFile(m_coverImagePath);
    if (!m_coverImagePath.isEmpty() && !coverFile.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the cover page %1: %2")
                 .arg(QDir::toNativeSeparators(m_coverImagePath), coverFile.errorString()));
    UserExport out(pdfPath, QStringLiteral("the transmission report"),
                   ExportFile::NewFileMode::Shared);
    QIODevice &pdf = out.device();
    try {
        std::unique_ptr<ImageDocument> coverPages;
        if (coverFile.isOpen())
            coverPages = ImageDocument::open(coverFile, m_coverImagePath, QByteArrayLiteral("tif"),
                                             reportLimits());
        const std::unique_ptr<ImageDocument> document =
            ImageDocument::open(imageFile, m_imagePath, QByteArrayLiteral("tif"), reportLimits());
        const int keptCover = coverPages ? coverPages->pageCount() : 0;
        const int documentPages = document->pageCount();
        // The fax as it went out: the cover page, when kept, then the document.
        const int pages = keptCover + documentPages;
        const auto readPage = [&](int index) {
            ImageDocument &from = index < keptCover ? *coverPages : *document;
            return readPicture(*from.nextPage(), index + 1);
        };

        auto pdfWriter = std::make_unique<QPdfWriter>(&pdf);
        QPdfWriter &writer = *pdfWriter;
        writer.setResolution(Dpi);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF());
        writer.setTitle(QStringLiteral("Fax transmission report %1").arg(m_record.correlation));
        writer.setCreator(QStringLiteral("Velquin"));
        auto pdfPainter = std::make_unique<QPainter>();
        QPainter &painter = *pdfPainter;
        const PainterEnd end{pdfWriter, pdfPainter};
        if (!painter.begin(&writer))
            throw VelquinError(pdf.errorString());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);

        std::optional<FaxPicture> first;
        if (pages > 0)
            first = readPage(0);

        ReportPainter report(writer, painter);
        report.title(QStringLiteral("Fax Transmission Report"));
        static const QRegularExpression broadcast(QStringLiteral("^(\\d+)-Numbers@Broadcast$"));
        if (const QRegularExpressionMatch match = broadcast.match(m_record.recip);
            match.hasMatch()) {
            report.row(QStringLiteral("Recipients"),
                       QStringLiteral("%1 numbers (broadcast list)").arg(match.captured(1)));
        } else {
            const qsizetype at = m_record.recip.indexOf(u'@');
            report.row(QStringLiteral("Recipient number"), orNone(m_record.recip.left(at)));
            report.row(QStringLiteral("Recipient name"),
                       orNone(at < 0 ? QString() : m_record.recip.mid(at + 1)));
        }
        report.row(QStringLiteral("Subject"), orNone(m_record.subject));
        report.row(QStringLiteral("Submitted"), submittedText(m_record.submitted));
        report.row(QStringLiteral("Status"), m_statusText);
        const bool cover = m_record.cptype > 0;
        report.row(QStringLiteral("Pages sent"),
                   cover ? QStringLiteral("%1 (the cover page and %2 of the document)")
                               .arg(documentPages + 1)
                               .arg(documentPages)
                         : QString::number(documentPages));
        report.row(QStringLiteral("Cover page"),
                   cover ? QStringLiteral("Yes, %1").arg(kindName(m_record.cptype))
                         : QStringLiteral("No"));
        report.row(QStringLiteral("Correlation key"), orNone(m_record.correlation));
        report.row(QStringLiteral("Taken by host"), m_record.serverip.isEmpty()
                                                        ? QStringLiteral("(no server took it)")
                                                        : m_record.serverip);
        report.note(QStringLiteral("The status is the last one the Fax File Cabinet recorded."));
        // Faxes sent before the client kept cover pages have only their note.
        if (cover && keptCover == 0)
            report.note(QStringLiteral("The cover page of this fax was not kept; the pages that "
                                       "follow are the document as sent."));
        report.firstPage(first ? &*first : nullptr);

        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                first = readPage(page - 1);
            if (!writer.newPage())
                throw VelquinError(pdf.errorString());
            report.faxPage(*first, QStringLiteral("Page %1 of %2 of the fax %3")
                                       .arg(page)
                                       .arg(pages)
                                       .arg(m_record.correlation));
            first.reset();
        }
        if (!painter.end())
            throw VelquinError(pdf.errorString());
    } catch (const VelquinError &error) {
        fail(error.message());
    } catch (const std::bad_alloc &) {
        fail(QStringLiteral("not enough memory"));
    }
    out.commit();
}
