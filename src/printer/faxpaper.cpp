#include "faxpaper.h"

#include <QFile>
#include <QStringList>

#include <array>

#include <langinfo.h>

namespace {

constexpr std::array<FaxPaper, 3> Papers = {{
    {"A4", "a4", "iso_a4_210x297mm", 210, 297},
    {"Letter", "letter", "na_letter_8.5x11in", 216, 279},
    {"Legal", "legal", "na_legal_8.5x14in", 216, 356},
}};

// The paper the system's paper file names: its first line that is not a comment.
QString paperFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One name is a few bytes; a file of more is read no further.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith('#'))
            return QString::fromLatin1(name);
    }
    return {};
}

// The locale's paper, by its size in millimetres (glibc's LC_PAPER).
const FaxPaper *localePaper()
{
    // glibc gives these numbers as the pointer's value.
    const auto millimetres = [](nl_item item) {
        return static_cast<int>(reinterpret_cast<quintptr>(::nl_langinfo(item)));
    };
    const int width = millimetres(_NL_PAPER_WIDTH);
    const int height = millimetres(_NL_PAPER_HEIGHT);
    for (const FaxPaper &paper : Papers) {
        if (paper.widthMm == width && paper.heightMm == height)
            return &paper;
    }
    return nullptr;
}

} // namespace

namespace FaxPapers {

const FaxPaper *find(QStringView name)
{
    for (const QStringView part : name.split(u',')) {
        const QStringView trimmed = part.trimmed();
        for (const FaxPaper &paper : Papers) {
            for (const char *known : {paper.name, paper.ghostscript, paper.media}) {
                if (trimmed.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0)
                    return &paper;
            }
        }
    }
    return nullptr;
}

const FaxPaper &systemDefault()
{
    QString named = qEnvironmentVariable("PAPERSIZE").trimmed();
    if (named.isEmpty()) {
        const QString file = qEnvironmentVariable("PAPERCONF");
        named = paperFile(file.isEmpty() ? QStringLiteral("/etc/papersize") : file);
    }
    if (!named.isEmpty()) {
        if (const FaxPaper *paper = find(named))
            return *paper;
    }
    if (const FaxPaper *paper = localePaper())
        return *paper;
    return Papers[0];
}

QString names()
{
    QStringList list;
    for (const FaxPaper &paper : Papers)
        list << QString::fromLatin1(paper.name);
    return list.mid(0, list.size() - 1).join(u", ") + u" or " + list.last();
}

} // namespace FaxPapers
