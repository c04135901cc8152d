#include "coverpage.h"

#include "common/inifile.h"
#include "common/velquinerror.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainter>

#include <new>

namespace {

// Layout font sizes are points on a 96-dpi surface.
constexpr int LayoutDpi = 96;

QImage loadBackground(const QString &fileName)
{
    // Qt's readers refuse a picture whose pixels would take more than their allocation limit
    // (256 MB), so a header claiming a huge picture allocates nothing.
    QImageReader reader(fileName);
    QImage picture;
    try {
        picture = reader.read();
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            QStringLiteral("Not enough memory to read the cover page background \"%1\".")
                .arg(fileName));
    }
    if (picture.isNull())
        throw VelquinError(QStringLiteral("Cannot read the cover page background \"%1\": %2")
                               .arg(fileName, reader.errorString()));
    return picture;
}

// The face and size of one [...Font] section; an empty name or a size of 0 keeps the default.
QFont readFont(const IniFile &layout, const QString &section, const QFont &defaultFont)
{
    QFont font = defaultFont;
    const QString name = layout.readString(section, QStringLiteral("Name"));
    if (!name.isEmpty())
        font.setFamily(name);
    const int size = layout.readInteger(section, QStringLiteral("Size"), 0);
    if (size > 0 && size <= 1000)
        font.setPixelSize(qRound(size * double(LayoutDpi) / 72));
    // The page ends up black and white: glyphs drawn without grey edges stay as drawn.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

class CoverCanvas
{
public:
    CoverCanvas(QImage &image, const IniFile &layout) : fPainter(&image), fLayout(layout)
    {
        fPainter.setPen(Qt::black);
    }

    void setFont(const QFont &font) { fPainter.setFont(font); }

    QPoint position(const QString &key) const
    {
        return CoverPage::ReadCoord(fLayout.readString(QStringLiteral("Coord"), key));
    }

    // The text in one line, its top-left corner at at, on a white box of its size.
    void textOut(QPoint at, const QString &text)
    {
        const QFontMetrics metrics(fPainter.font());
        const int width = metrics.horizontalAdvance(text);
        if (width > 0)
            fPainter.fillRect(QRect(at, QSize(width, metrics.height())), Qt::white);
        fPainter.drawText(at.x(), at.y() + metrics.ascent(), text);
    }

private:
    QPainter fPainter;
    const IniFile &fLayout;
};

void drawTexts(QImage &page, const IniFile &layout, const TCoverPageFields &fields)
{
    CoverCanvas canvas(page, layout);
    const QFont defaultFont;
    QFont fieldsFont = readFont(layout, QStringLiteral("FieldsFont"), defaultFont);
    fieldsFont.setBold(true);
    canvas.setFont(fieldsFont);
    const QLocale locale = QLocale::system();
    canvas.textOut(canvas.position(QStringLiteral("Date")),
                   locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    canvas.textOut(canvas.position(QStringLiteral("Time")),
                   locale.toString(QTime::currentTime(), QLocale::LongFormat));
    canvas.textOut(canvas.position(QStringLiteral("NrOfPages")), QString::number(fields.NrOfPages));
    canvas.textOut(canvas.position(QStringLiteral("To")), fields.To);
    canvas.textOut(canvas.position(QStringLiteral("From")), fields.From);
    canvas.textOut(canvas.position(QStringLiteral("ToFax")), fields.ToFax);
    canvas.textOut(canvas.position(QStringLiteral("FromFax")), fields.FromFax);
    canvas.textOut(canvas.position(QStringLiteral("Subject")), fields.Subject);
    canvas.textOut(canvas.position(QStringLiteral("Company")), fields.Company);
    canvas.textOut(canvas.position(QStringLiteral("FromEmail")), fields.FromEmail);

    canvas.setFont(readFont(layout, QStringLiteral("BodyFont"), defaultFont));
    const QPoint body = canvas.position(QStringLiteral("BodyText"));
    // Lines below the page's foot would not show: the rest of a long note is not drawn.
    for (qsizetype i = 0; i < fields.BodyText.size(); ++i) {
        const qint64 y = body.y() + qint64(CoverPage::BodyLinePitch) * i;
        if (y >= CoverPage::Height)
            break;
        canvas.textOut(QPoint(body.x(), int(y)), fields.BodyText[i]);
    }

    canvas.setFont(readFont(layout, QStringLiteral("CompanyLineFont"), defaultFont));
    canvas.textOut(canvas.position(QStringLiteral("CompanyLine")), fields.CompanyLine);
}

} // namespace

namespace CoverPage {

QString BaseName(int kind)
{
    switch (kind) {
    case 2:
        return QStringLiteral("Urgent");
    case 3:
        return QStringLiteral("Conf");
    default:
        return QStringLiteral("General");
    }
}

QPoint ReadCoord(const QString &text)
{
    const qsizetype comma = text.indexOf(u',');
    const QString xText = comma < 0 ? QString() : text.left(comma);
    const QString yText = comma < 0 ? text : text.mid(comma + 1);
    const auto part = [](const QString &number) {
        bool ok = false;
        const int value = number.trimmed().toInt(&ok, 10);
        return ok ? value : 0;
    };
    return {part(xText), part(yText)};
}

} // namespace CoverPage

QImage ComposeCoverPage(const QString &programDir, int kind, const TCoverPageFields &fields)
{
    const QString name = CoverPage::BaseName(kind);
    const QImage background = loadBackground(programDir + u"dib/" + name + u".bmp");
    const IniFile layout(programDir + u"ini/" + name + u".ini");

    // The background keeps its top-left corner; beyond its right and bottom edges the page is
    // white.
    QImage page(CoverPage::Width, CoverPage::Height, QImage::Format_RGB32);
    if (page.isNull())
        throw VelquinError(QStringLiteral("Not enough memory to draw the cover page."));
    page.fill(Qt::white);
    // The page spans a fax line, 215 mm, with square pixels; the fax image records that.
    page.setDotsPerMeterX(qRound(CoverPage::Width / 0.215));
    page.setDotsPerMeterY(page.dotsPerMeterX());
    {
        QPainter copy(&page);
        copy.drawImage(0, 0, background);
    }

    drawTexts(page, layout, fields);
    return page;
}

QByteArray CoverPageBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        throw VelquinError(QStringLiteral("The cover page could not be stored as a bitmap."));
    return bytes;
}
