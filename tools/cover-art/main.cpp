// velquin-cover-art: makes the cover page files that are installed with the program, and shows a
// composed cover page as its recipient gets it.
//
//   velquin-cover-art files <folder>
//       writes <folder>/dib/General.bmp, Urgent.bmp, Conf.bmp, donot.bmp and the layouts
//       <folder>/ini/General.ini, Urgent.ini, Conf.ini
//   velquin-cover-art sample <program folder> <kind 1-3> <picture.png>
//       composes a cover page with sample texts from the files of the program folder, converts
//       it to the fax form as a submission does, and writes that fax page as a picture
#include "common/velquinerror.h"
#include "imaging/coverpage.h"
#include "imaging/imagedocument.h"
#include "imaging/imgconv.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int Width = CoverPage::Width;
constexpr int Height = CoverPage::Height;
constexpr int Left = 100;
constexpr int Right = Width - 100;
// One face for every text drawn here and for every font section of the layout files, so the labels
// of a background and the values composed over it match.
const QString Face = QStringLiteral("DejaVu Sans");

// Every position of a layout, kept in one place so the backgrounds and the layout files agree.
// A field's value goes right of its label, on a rule.
struct Layout
{
    // Layout files give sizes as points on a 96-dpi surface: 21 points is 21 × 96 / 72 = 28
    // pixels, the same as LabelPixels, so a field's value is as high as its label.
    static constexpr int FieldsSize = 21; // points at 96 dpi: 28-pixel text
    static constexpr int BodySize = 20;
    static constexpr int CompanyLineSize = 18;
    static constexpr int LabelPixels = 28;

    // The rows step down by RowPitch from Row1: 420, 500, 580 and 660. background draws its fields
    // there and layoutText places the values there, so both read the same numbers.
    static constexpr int BlockTop = 340;
    static constexpr int ToLeft = Left;
    static constexpr int ToRight = 820;
    static constexpr int FromLeft = 900;
    static constexpr int ToValue = ToLeft + 150;
    static constexpr int FromValue = FromLeft + 170;
    static constexpr int Row1 = 420;
    static constexpr int RowPitch = 80;
    static constexpr int DateRow = 770;
    static constexpr int SubjectRow = 850;
    static constexpr int NoteFrameTop = 1000;
    static constexpr int BodyTop = 1080;
    static constexpr int NoteFrameBottom = 1880;
    static constexpr int FooterRule = 1910;
    static constexpr int NoticeTop = 1930;
    static constexpr int CompanyLineTop = 2070;
};

// Antialiasing is off so every edge is already black or white before saveMono turns the page into
// one bit per pixel.
QFont font(int pixels, bool bold)
{
    QFont f(Face);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Text with its top-left corner at x, y.
void text(QPainter &p, int x, int y, const QString &s, const QFont &f)
{
    p.setFont(f);
    // QPainter::drawText(x, y, …) takes y as the baseline; adding the font's ascent moves the
    // text's top edge to y.
    p.drawText(x, y + QFontMetrics(f).ascent(), s);
}

void rule(QPainter &p, int x1, int x2, int y, int thickness)
{
    // A filled rectangle gives the rule an exact thickness in pixels, from x1 to x2 with its top
    // at y.
    p.fillRect(QRect(x1, y, x2 - x1, thickness), Qt::black);
}

// A label and the rule its value stands on.
void field(QPainter &p, int x, int y, const QString &label, int valueX, int ruleEnd)
{
    text(p, x, y, label, font(Layout::LabelPixels, false));
    // The rule lies 38 pixels below the label's top, under its 28-pixel text, and begins at
    // valueX, where layoutText puts the value.
    rule(p, valueX, ruleEnd, y + 38, 2);
}

// A black bar with its title in white.
void bar(QPainter &p, int x1, int x2, int y, const QString &title)
{
    // The bar is 50 pixels high; the pen goes back to black afterwards so later texts are not
    // drawn white on white.
    p.fillRect(QRect(x1, y, x2 - x1, 50), Qt::black);
    p.setPen(Qt::white);
    text(p, x1 + 16, y + 8, title, font(30, true));
    p.setPen(Qt::black);
}

// Kind 1 gets the plain banner, kind 2 the URGENT one, and any other value the CONFIDENTIAL one;
// the rest of the page is the same for all.
QImage background(int kind)
{
    QImage page(Width, Height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setPen(Qt::black);

    // Header: the word FAX, and the kind on the right.
    text(p, Left - 8, 70, QStringLiteral("FAX"), font(170, true));
    // The banner runs from x 1000 to the right margin, y 90 to 260.
    const QRect banner(1000, 90, Right - 1000, 170);
    const auto centred = [&](const QString &s, const QFont &f) {
        p.setFont(f);
        p.drawText(banner, Qt::AlignCenter, s);
    };
    if (kind == 1) {
        p.setFont(font(60, true));
        p.drawText(banner, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("COVER SHEET"));
    } else if (kind == 2) {
        p.fillRect(banner, Qt::black);
        p.setPen(Qt::white);
        centred(QStringLiteral("URGENT"), font(96, true));
        p.setPen(Qt::black);
    } else {
        // Four nested fills: an 8-pixel black border, an 8-pixel white gap, a 6-pixel black
        // border, then a white inside for the word.
        p.fillRect(banner, Qt::black);
        p.fillRect(banner.adjusted(8, 8, -8, -8), Qt::white);
        p.fillRect(banner.adjusted(16, 16, -16, -16), Qt::black);
        p.fillRect(banner.adjusted(22, 22, -22, -22), Qt::white);
        centred(QStringLiteral("CONFIDENTIAL"), font(62, true));
    }
    rule(p, Left, Right, 290, 10);

    // Recipient and sender.
    bar(p, Layout::ToLeft, Layout::ToRight, Layout::BlockTop, QStringLiteral("TO"));
    bar(p, Layout::FromLeft, Right, Layout::BlockTop, QStringLiteral("FROM"));
    // The TO side uses only r1 and r2; the FROM side uses all four rows.
    const int r1 = Layout::Row1;
    const int r2 = r1 + Layout::RowPitch;
    const int r3 = r2 + Layout::RowPitch;
    const int r4 = r3 + Layout::RowPitch;
    field(p, Layout::ToLeft, r1, QStringLiteral("Name:"), Layout::ToValue, Layout::ToRight);
    field(p, Layout::ToLeft, r2, QStringLiteral("Fax:"), Layout::ToValue, Layout::ToRight);
    field(p, Layout::FromLeft, r1, QStringLiteral("Name:"), Layout::FromValue, Right);
    field(p, Layout::FromLeft, r2, QStringLiteral("Fax:"), Layout::FromValue, Right);
    field(p, Layout::FromLeft, r3, QStringLiteral("Company:"), Layout::FromValue, Right);
    field(p, Layout::FromLeft, r4, QStringLiteral("E-mail:"), Layout::FromValue, Right);

    // Date, time, pages and subject across the page.
    field(p, Left, Layout::DateRow, QStringLiteral("Date:"), Left + 100, 560);
    field(p, 640, Layout::DateRow, QStringLiteral("Time:"), 740, 1160);
    field(p, 1240, Layout::DateRow, QStringLiteral("Pages:"), 1350, Right);
    field(p, Left, Layout::SubjectRow, QStringLiteral("Subject:"), Left + 150, Right);

    // The note, in a frame.
    const QRect frame(Left - 20, Layout::NoteFrameTop, Right - Left + 40,
                      Layout::NoteFrameBottom - Layout::NoteFrameTop);
    // Black, then white inset by 4, leaves a 4-pixel border; the frame reaches 20 pixels past each
    // margin.
    p.fillRect(frame, Qt::black);
    p.fillRect(frame.adjusted(4, 4, -4, -4), Qt::white);
    text(p, Left, Layout::NoteFrameTop + 20, QStringLiteral("MESSAGE"), font(32, true));
    rule(p, Left, Right, Layout::NoteFrameTop + 62, 2);

    // Footer: the kind's notice, then the company line below a rule.
    rule(p, Left, Right, Layout::FooterRule, 4);
    QString notice;
    if (kind == 1)
        notice = QStringLiteral("If any page is missing or cannot be read, please contact the "
                                "sender.");
    else if (kind == 2)
        notice = QStringLiteral("URGENT: please deliver this fax to the recipient at once.\n"
                                "If any page is missing, please contact the sender now.");
    else
        notice = QStringLiteral("CONFIDENTIAL: this fax is meant only for the recipient named "
                                "above. If you have\nreceived it in error, please tell the "
                                "sender at once and destroy all pages.");
    // Only kind 1 has a notice in regular weight.
    p.setFont(font(26, kind != 1));
    // No word-wrap flag is given, so lines break only at the newlines written into the notice.
    p.drawText(QRect(Left, Layout::NoticeTop, Right - Left, 120), Qt::AlignLeft | Qt::AlignTop,
               notice);
    // This rule lies 16 pixels above CompanyLineTop, where layoutText puts the company line's
    // text.
    rule(p, Left, Right, Layout::CompanyLineTop - 16, 2);
    p.end();
    return page;
}

// The layout file is built from the same Layout constants as the background, with CRLF line ends;
// writeText stores it as Latin-1.
QString layoutText(int kind)
{
    const int r1 = Layout::Row1;
    const int pitch = Layout::RowPitch;
    const auto at = [](int x, int y) { return QStringLiteral("%1,%2").arg(x).arg(y); };
    // For example fontSection("BodyFont", 20) gives "[BodyFont]\r\nName=DejaVu
    // Sans\r\nSize=20\r\n".
    const auto fontSection = [](const char *name, int size) {
        return QStringLiteral("[%1]\r\nName=%2\r\nSize=%3\r\n")
            .arg(QLatin1String(name), Face)
            .arg(size);
    };
    QString t;
    t += QStringLiteral("; Layout of the %1 cover page over dib/%2.bmp (1728 x 2150 pixels).\r\n"
                        "; [Coord]: top-left corner of each text, x,y in pixels. Font sizes are\r\n"
                        "; points on a 96-dpi surface: Size 24 draws 32-pixel text.\r\n"
                        "; Made by tools/cover-art; run scripts/make-cover-art to remake it.\r\n"
                        "\r\n[Coord]\r\n")
             .arg(CoverPage::baseName(kind), CoverPage::baseName(kind));
    // Values sit on their rules: the text box is as high as the font's line.
    const int lift = 2;
    // With Left at 100 the date value goes to 200,768: the rule's start on the Date row, lifted by
    // 2.
    t += u"Date=" + at(Left + 100, Layout::DateRow - lift) + u"\r\n";
    t += u"Time=" + at(740, Layout::DateRow - lift) + u"\r\n";
    t += u"NrOfPages=" + at(1350, Layout::DateRow - lift) + u"\r\n";
    t += u"To=" + at(Layout::ToValue, r1 - lift) + u"\r\n";
    t += u"ToFax=" + at(Layout::ToValue, r1 + pitch - lift) + u"\r\n";
    t += u"From=" + at(Layout::FromValue, r1 - lift) + u"\r\n";
    t += u"FromFax=" + at(Layout::FromValue, r1 + pitch - lift) + u"\r\n";
    t += u"Company=" + at(Layout::FromValue, r1 + 2 * pitch - lift) + u"\r\n";
    t += u"FromEmail=" + at(Layout::FromValue, r1 + 3 * pitch - lift) + u"\r\n";
    t += u"Subject=" + at(Left + 150, Layout::SubjectRow - lift) + u"\r\n";
    // The note has no lift: its text starts at the frame's body top, 100,1080.
    t += u"BodyText=" + at(Left, Layout::BodyTop) + u"\r\n";
    // The note stops inside the frame's border.
    t += u"BodyTextEnd=" + at(Left, Layout::NoteFrameBottom - 4) + u"\r\n";
    t += u"CompanyLine=" + at(Left, Layout::CompanyLineTop) + u"\r\n\r\n";
    t += fontSection("FieldsFont", Layout::FieldsSize) + u"\r\n";
    t += fontSection("BodyFont", Layout::BodySize) + u"\r\n";
    t += fontSection("CompanyLineFont", Layout::CompanyLineSize);
    return t;
}

// The preview of "no cover page": a small page crossed out.
QImage noCoverPreview()
{
    // The page is filled black, then white inset by 6, which leaves a 6-pixel border.
    QImage page(432, 538, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(page.rect(), Qt::black);
    p.fillRect(page.rect().adjusted(6, 6, -6, -6), Qt::white);
    p.setPen(QPen(Qt::black, 14));
    // Two 14-pixel diagonals cross at 216,269, the page's centre.
    p.drawLine(60, 60, 372, 478);
    p.drawLine(372, 60, 60, 478);
    // The white box, centred on 216,269, covers where the lines cross so the label can be read.
    const QRect label(36, 229, 360, 80);
    p.fillRect(label, Qt::white);
    p.setFont(font(40, true));
    p.drawText(label, Qt::AlignCenter, QStringLiteral("No cover page"));
    p.end();
    return page;
}

void saveMono(const QImage &image, const QString &path)
{
    // ThresholdDither makes each pixel black or white with no dither pattern.
    QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The resolution is stored for a page 0.215 m wide, with the same value across and down, so
    // the pixels are square.
    mono.setDotsPerMeterX(qRound(CoverPage::Width / 0.215));
    mono.setDotsPerMeterY(mono.dotsPerMeterX());
    // Each failure in this file throws VelquinError, which main turns into one line on stderr and
    // exit status 1.
    if (!mono.save(path, "BMP"))
        throw VelquinError(u"Cannot write " + path);
}

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    // Every character of the layout text is ASCII, so the Latin-1 conversion loses none of it.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toLatin1()) < 0)
        throw VelquinError(u"Cannot write " + path);
}

void makeFiles(const QString &folder)
{
    const QDir dir(folder);
    // The dib and ini folders are made under the given folder, along with any missing parents.
    if (!dir.mkpath(QStringLiteral("dib")) || !dir.mkpath(QStringLiteral("ini")))
        throw VelquinError(u"Cannot create the folders in " + folder);
    // Each kind gives one bitmap and one layout, both named by CoverPage::baseName(kind).
    for (int kind = 1; kind <= 3; ++kind) {
        const QString name = CoverPage::baseName(kind);
        saveMono(background(kind), dir.filePath(u"dib/" + name + u".bmp"));
        writeText(dir.filePath(u"ini/" + name + u".ini"), layoutText(kind));
    }
    // The preview of "no cover page" has no layout file, only its bitmap.
    saveMono(noCoverPreview(), dir.filePath(QStringLiteral("dib/donot.bmp")));
}

void makeSample(const QString &programDir, int kind, const QString &output)
{
    CoverPageFields fields;
    fields.To = QStringLiteral("Anna Lindqvist");
    fields.ToFax = QStringLiteral("15550100123");
    fields.From = QStringLiteral("Martin Okafor");
    fields.FromFax = QStringLiteral("15550100199");
    fields.Company = QStringLiteral("Brambleway Freight Ltd");
    fields.FromEmail = QStringLiteral("m.okafor@example.com");
    fields.Subject = QStringLiteral("Signed delivery contract");
    fields.CompanyLine = QStringLiteral("Sent with Velquin - velquin.example");
    fields.NrOfPages = 3;
    fields.BodyText = {QStringLiteral("Anna,"),
                       QString(),
                       QStringLiteral("here is the signed contract for the March deliveries."),
                       QStringLiteral("Please countersign page 2 and fax it back to me."),
                       QString(),
                       QStringLiteral("Thank you, Martin"),
                       QStringLiteral("    ")};
    // The composer is given the program folder as an absolute path ending in a slash.
    const QByteArray bmp =
        CoverPageBmp(ComposeCoverPage(QDir(programDir).absolutePath() + u'/', kind, fields));
    QByteArray fax = convertBytesToFax(bmp);

    // The fax page as the recipient's machine prints it.
    QBuffer input(&fax);
    input.open(QIODevice::ReadOnly);
    // The converted bytes are read back as a TIFF with the fax limits, and only the first page is
    // taken.
    const std::unique_ptr<ImageDocument> document =
        ImageDocument::open(input, QStringLiteral("the fax"), "tif", FaxLimits());
    const std::unique_ptr<PageReader> page = document->nextPage();
    if (page->rowForm() != RowSource::Form::Bilevel)
        throw VelquinError(QStringLiteral("The converted cover page is not bilevel"));
    QImage picture(page->width(), page->height(), QImage::Format_Mono);
    // Index 0 is white and index 1 is black, so each set bit in a row the reader gives comes out
    // black.
    picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Rows come from the reader in order, one per scan line, from the top down.
    for (int y = 0; y < page->height(); ++y)
        page->readRow(picture.scanLine(y));
    if (!picture.save(output, "PNG"))
        throw VelquinError(u"Cannot write " + output);
}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    // Unless a platform is already set, Qt draws offscreen, so the tool runs with no display;
    // QGuiApplication is needed for fonts and text drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        // args also holds the program's name, so "files <folder>" makes three.
        if (args.size() == 3 && args[1] == u"files") {
            makeFiles(args[2]);
            return 0;
        }
        if (args.size() == 5 && args[1] == u"sample") {
            // A kind that is not a number becomes 0 and is passed on to the composer as it is.
            makeSample(args[2], args[3].toInt(), args[4]);
            return 0;
        }
    } catch (const VelquinError &error) {
        std::fprintf(stderr, "velquin-cover-art: %s\n", qPrintable(error.message()));
        return 1;
    }
    // Any other command line ends here with the usage text and exit status 2.
    std::fprintf(stderr, "usage: velquin-cover-art files <folder>\n"
                         "       velquin-cover-art sample <program folder> <kind 1-3> "
                         "<picture.png>\n");
    return 2;
}
