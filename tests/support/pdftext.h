#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A PDF read back with poppler's tools, as a reader of the report would see it.
namespace PdfText {

inline QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The text of the pages (all when last is 0), ligatures written out, blanks and line breaks
// each made one blank: a value that wraps still reads as one text.
inline QString text(const QString &pdf, int first = 1, int last = 0)
{
    QStringList arguments{QStringLiteral("-f"), QString::number(first)};
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    arguments << pdf << QStringLiteral("-");
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), arguments))
        .normalized(QString::NormalizationForm_KC)
        .simplified();
}

inline int pageCount(const QString &pdf)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The bits per sample of each picture on page, as the PDF stores it.
inline QList<int> pictureBits(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    QList<int> bits;
    const QStringList lines = QString::fromUtf8(run(QStringLiteral("pdfimages"),
                                                    {QStringLiteral("-list"), QStringLiteral("-f"),
                                                     n, QStringLiteral("-l"), n, pdf}))
                                  .split(u'\n');
    // Two heading lines, then page, num, type, width, height, color, comp, bpc, ...
    for (const QString &line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() > 7)
            bits.append(columns[7].toInt());
    }
    return bits;
}

// One page rendered in grey at dpi dots per inch.
inline QImage render(const QString &pdf, int page, int dpi)
{
    const QString n = QString::number(page);
    return QImage::fromData(
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf}));
}

} // namespace PdfText
