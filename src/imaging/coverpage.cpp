#include "coverpage.h"

#include "common/inifile.h"
#include "common/picturefile.h"
#include "common/velquinerror.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QStringView>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <new>

namespace {

// Layout font sizes are points on a 96-dpi surface.
constexpr int LayoutDpi = 96;

QImage loadBackground(const QString &fileName)
{
    // Qt's readers refuse a picture whose pixels would take more than their allocation limit
    // (256 MB), so a header claiming a huge picture allocates nothing.
    QImage picture;
    QString error;
    try {
        QBuffer bytes;
        bytes.setData(PictureFile::read(fileName));
        bytes.open(QIODevice::ReadOnly);
        QImageReader reader(&bytes);
        picture = reader.read();
        error = reader.errorString();
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            QStringLiteral("Not enough memory to read the cover page background \"%1\".")
                .arg(fileName));
    }
    if (picture.isNull())
        throw VelquinError(QStringLiteral("Cannot read the cover page background \"%1\": %2")
                               .arg(fileName, error));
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
    // The page ends up black and white: glyphs drawn without grey edges stay as drawn. Font
    // merging stays on, so characters the face lacks come from an installed font that has them.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// The text without control characters, which fonts draw as boxes; a tab becomes a blank so the
// words on either side stay apart.
QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\t')
            out += u' ';
        else if (c.category() != QChar::Other_Control)
            out += c;
    }
    return out;
}

class CoverCanvas
{
public:
    CoverCanvas(QImage &image, const IniFile &layout) : m_painter(&image), m_layout(layout)
    {
        m_painter.setPen(Qt::black);
    }

    void setFont(const QFont &font) { m_painter.setFont(font); }

    QPoint position(const QString &key) const { return CoverPage::pagePosition(m_layout, key); }

    // Only what is inside the area is drawn until the next call.
    void clipTo(const QRect &area) { m_painter.setClipRect(area); }
    void noClip() { m_painter.setClipping(false); }

    // The text in one line, its top-left corner at at, on a white box of its size.
    void textOut(QPoint at, const QString &rawText)
    {
        const QString text = withoutControls(rawText);
        // The text's first strong character sets its direction: a Hebrew or Arabic name reads
        // from right to left with its box in the same place.
        m_painter.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        const QFontMetrics metrics(m_painter.font());
        const int width = metrics.horizontalAdvance(text);
        if (width > 0)
            m_painter.fillRect(QRect(at, QSize(width, metrics.height())), Qt::white);
        m_painter.drawText(at.x(), at.y() + metrics.ascent(), text);
    }

private:
    QPainter m_painter;
    const IniFile &m_layout;
};

void drawTexts(QImage &page, const IniFile &layout, const CoverPageFields &fields)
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
    // The note stays in its area: the lines that do not fit are left out, and a font taller
    // than the pitch is cut at the area's bottom rather than drawn over the footer.
    const CoverPage::NoteArea note = CoverPage::readNoteArea(layout);
    canvas.clipTo(
        QRect(QPoint(0, note.topLeft.y()), QPoint(CoverPage::Width - 1, note.bottom - 1)));
    const qsizetype lines = std::min<qsizetype>(fields.BodyText.size(), note.lineCount());
    for (qsizetype i = 0; i < lines; ++i)
        canvas.textOut(note.topLeft + QPoint(0, int(CoverPage::BodyLinePitch * i)),
                       fields.BodyText[i]);
    canvas.noClip();

    canvas.setFont(readFont(layout, QStringLiteral("CompanyLineFont"), defaultFont));
    canvas.textOut(canvas.position(QStringLiteral("CompanyLine")), fields.CompanyLine);
}

// The characters of every installed font together, as the font configuration knows them.
class InstalledGlyphs
{
public:
    InstalledGlyphs() : m_all(FcCharSetCreate())
    {
        FcConfig *config = FcInitLoadConfigAndFonts();
        FcPattern *any = FcPatternCreate();
        FcObjectSet *charset = FcObjectSetBuild(FC_CHARSET, nullptr);
        FcFontSet *fonts = config && any && charset ? FcFontList(config, any, charset) : nullptr;
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcCharSet *glyphs = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &glyphs) == FcResultMatch)
                FcCharSetMerge(m_all, glyphs, nullptr);
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        if (charset)
            FcObjectSetDestroy(charset);
        if (any)
            FcPatternDestroy(any);
        if (config)
            FcConfigDestroy(config);
    }
    ~InstalledGlyphs() { FcCharSetDestroy(m_all); }
    InstalledGlyphs(const InstalledGlyphs &) = delete;
    InstalledGlyphs &operator=(const InstalledGlyphs &) = delete;

    bool has(char32_t c) const { return FcCharSetHasChar(m_all, c); }

private:
    FcCharSet *m_all;
};

const InstalledGlyphs &installedGlyphs()
{
    static const InstalledGlyphs glyphs;
    return glyphs;
}

// Characters that are never drawn as a glyph: the text layout shows them as nothing.
bool drawsNothing(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
           c == U' ' || c == 0xA0;
}

} // namespace

QList<char32_t> CharactersWithoutGlyph(const QString &text)
{
    QList<char32_t> missing;
    for (const char32_t c : text.toUcs4()) {
        if (drawsNothing(c) || missing.contains(c) || installedGlyphs().has(c))
            continue;
        missing.append(c);
    }
    return missing;
}

QList<CoverTextGap> CoverPageGaps(const CoverPageFields &fields)
{
    const std::pair<QString, QString> texts[] = {
        {QStringLiteral("the recipient's name"), fields.To},
        {QStringLiteral("the sender's name"), fields.From},
        {QStringLiteral("the recipient's fax number"), fields.ToFax},
        {QStringLiteral("the sender's fax number"), fields.FromFax},
        {QStringLiteral("the subject"), fields.Subject},
        {QStringLiteral("the company"), fields.Company},
        {QStringLiteral("the e-mail address"), fields.FromEmail},
        {QStringLiteral("the note"), fields.BodyText.join(u'\n')},
        {QStringLiteral("the company line"), fields.CompanyLine},
    };
    QList<CoverTextGap> gaps;
    for (const auto &[field, text] : texts) {
        QList<char32_t> characters = CharactersWithoutGlyph(text);
        if (!characters.isEmpty())
            gaps.append({field, std::move(characters)});
    }
    return gaps;
}

QImage ComposeCoverPage(const QString &programDir, int kind, const CoverPageFields &fields)
{
    const QString name = CoverPage::baseName(kind);
    const QImage background = loadBackground(programDir + u"dib/" + name + u".bmp");
    const IniFile layout(CoverPage::layoutFileName(programDir, kind));

    // The background keeps its top-left corner; beyond its right and bottom edges the page is
    // white.
    QImage page(CoverPage::Width, CoverPage::Height, QImage::Format_RGB32);
    if (page.isNull())
        throw VelquinError(QStringLiteral("Not enough memory to draw the cover page."));
    page.fill(Qt::white);
    // The page is a fax page at the fine resolution, 204 x 196 pixels per inch: its 2150 rows
    // are a Letter page's length.
    page.setDotsPerMeterX(qRound(204 / 0.0254));
    page.setDotsPerMeterY(qRound(196 / 0.0254));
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
