#include "faxprinter.h"

#include "common/handoffcommand.h"
#include "common/printspool.h"
#include "common/privatefile.h"
#include "common/savefile.h"
#include "common/velquinerror.h"
#include "imaging/imagedocument.h"
#include "imaging/imgconv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <new>
#include <optional>

namespace {

enum class Kind
{
    Pdf,
    PostScript,
    Picture,
    Unknown
};

Kind kindOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Unknown;
    const QByteArray head = file.read(1024);
    if (head.startsWith("%PDF-"))
        return Kind::Pdf;
    if (head.startsWith("%!") || head.startsWith("\x04%!"))
        return Kind::PostScript;
    return ImageDocument::isImage(file) ? Kind::Picture : Kind::Unknown;
}

// Removes the files of a job that did not come about, so a failure leaves nothing half made.
struct PartialFiles
{
    QStringList paths;
    bool keep = false;
    ~PartialFiles()
    {
        if (!keep) {
            for (const QString &path : std::as_const(paths))
                QFile::remove(path);
        }
    }
};

// The pages of the TIFF that Ghostscript is still writing: the chain of directories is followed
// as far as it is written, and from there again at the next look, so a look costs the new pages
// only. A directory not yet written whole ends the chain for now. Ghostscript writes classic
// TIFF. Once Ghostscript has ended, one more look counts the last pages: the count is the
// document's, without reading the finished file again.
class GrowingTiffPages
{
public:
    explicit GrowingTiffPages(QString path) : m_path(std::move(path)) {}

    int count()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return m_pages;
        const qint64 size = file.size();
        if (!m_started) {
            const QByteArray header = file.read(4);
            if (header == QByteArrayLiteral("MM\0*"))
                m_bigEndian = true;
            else if (header != QByteArrayLiteral("II*\0"))
                return m_pages;
            m_started = true;
        }
        // Bounded, so a chain that loops back only counts up past the page limit.
        for (int step = 0; step < 4096; ++step) {
            quint32 directory = 0;
            if (!read(file, m_link, directory) || directory == 0 || qint64(directory) + 2 > size)
                break;
            quint16 entries = 0;
            // No entries yet: space that will hold the directory, not written so far.
            if (!read(file, directory, entries) || entries == 0)
                break;
            const qint64 link = qint64(directory) + 2 + 12 * qint64(entries);
            if (link + 4 > size)
                break;
            ++m_pages;
            m_link = link;
        }
        return m_pages;
    }

private:
    template <typename Number> bool read(QFile &file, qint64 offset, Number &value)
    {
        unsigned char bytes[sizeof(Number)];
        if (!file.seek(offset) ||
            file.read(reinterpret_cast<char *>(bytes), sizeof bytes) != qint64(sizeof bytes))
            return false;
        value = 0;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            value |= Number(bytes[m_bigEndian ? i : sizeof bytes - 1 - i])
                     << (8 * (sizeof bytes - 1 - i));
        return true;
    }

    QString m_path;
    bool m_started = false;
    bool m_bigEndian = false;
    qint64 m_link = 4; // where the offset of the next directory is written
    int m_pages = 0;
};

// The disk the files in folder take.
qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        total += file.size();
    return total;
}

// Ghostscript's messages: the first part kept for the reason of a failure, the rest counted.
struct RenderMessages
{
    QByteArray head;
    qint64 total = 0;

    void take(QProcess &render)
    {
        for (const QByteArray &part :
             {render.readAllStandardError(), render.readAllStandardOutput()}) {
            total += part.size();
            if (head.size() < 4096)
                head += part.left(4096 - head.size());
        }
    }
};

} // namespace

FaxPrinter::Outcome FaxPrinter::printFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw VelquinError(QStringLiteral("%1 is not a file that can be printed.").arg(path));
    if (info.size() == 0)
        throw VelquinError(QStringLiteral("%1 is empty: there is nothing to fax.").arg(path));
    if (info.size() > MaxDocumentBytes)
        throw VelquinError(
            QStringLiteral("%1 is larger than %2 MB; split it into smaller documents.")
                .arg(path)
                .arg(MaxDocumentBytes / (1024 * 1024)));
    return renderDocument(info.absoluteFilePath(), info.fileName());
}

FaxPrinter::Outcome FaxPrinter::printStream(QIODevice &source)
{
    PrintSpool::prepare();
    const QString copy =
        PrintSpool::folder() + u'/' + QUuid::createUuid().toString(QUuid::Id128) + u".print";
    PartialFiles partial{{copy}};
    QFile target(copy);
    if (!target.open(QIODevice::WriteOnly))
        throw VelquinError(QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    QFile::setPermissions(copy, PrivateFile::FileMode);
    qint64 total = 0;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            throw VelquinError(u"The printed document cannot be read: " + source.errorString());
        if (read == 0)
            break;
        total += read;
        if (total > MaxDocumentBytes)
            throw VelquinError(
                QStringLiteral("The printed document is larger than %1 MB; print it in "
                               "smaller parts.")
                    .arg(MaxDocumentBytes / (1024 * 1024)));
        if (target.write(block.constData(), read) != read)
            throw VelquinError(
                QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    }
    if (!target.flush())
        throw VelquinError(QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    target.close();
    if (total == 0)
        throw VelquinError(
            QStringLiteral("The printed document is empty: there is nothing to fax."));
    return renderDocument(copy, QStringLiteral("the printed document"));
}

FaxPrinter::Outcome FaxPrinter::renderDocument(const QString &source, const QString &name)
{
    PrintSpool::prepare();
    const QString base = PrintSpool::folder() + u'/' + QUuid::createUuid().toString(QUuid::Id128);
    const QString tiff = base + u".tif";
    m_jobFile = base + QString::fromUtf16(PrintSpool::JobSuffix);
    PartialFiles partial{{tiff}};

    std::optional<int> rendered;
    switch (kindOf(source)) {
    case Kind::Pdf:
    case Kind::PostScript:
        rendered = renderWithGhostscript(source, tiff);
        break;
    case Kind::Picture: {
        convertFileToFax(source, tiff);
        break;
    }
    case Kind::Unknown:
        throw VelquinError(
            QStringLiteral("%1 is not a PDF, PostScript or picture file.").arg(name));
    }

    int pages = 0;
    try {
        // Ghostscript's pages were counted as it wrote them; a picture's are counted here.
        pages = rendered ? *rendered : CountTiffPages(tiff);
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            QStringLiteral("Not enough memory to read the fax pages of %1.").arg(name));
    }
    if (pages < 1)
        throw VelquinError(QStringLiteral("%1 has no pages to fax.").arg(name));
    if (pages > FaxLimits().maxFaxPages)
        throw VelquinError(QStringLiteral("%1 has more than %2 pages; print it in smaller parts.")
                               .arg(name)
                               .arg(FaxLimits().maxFaxPages));
    QFile::setPermissions(tiff, PrivateFile::FileMode);

    // The job file comes last and whole, so a job file in the spool always names finished pages.
    QSaveFile job(m_jobFile);
    if (!PrivateFile::openForWriting(job))
        throw VelquinError(QStringLiteral("Cannot write %1: %2").arg(m_jobFile, job.errorString()));
    const QByteArray jobText = "[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n";
    if (!SaveFile::write(job, jobText) || !SaveFile::commit(job))
        throw VelquinError(
            QStringLiteral("Cannot write %1: %2").arg(m_jobFile, SaveFile::errorString(job)));
    partial.keep = true;
    return handOver(name, pages);
}

int FaxPrinter::renderWithGhostscript(const QString &source, const QString &tiff)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        throw VelquinError(
            QStringLiteral("Ghostscript (gs) is not installed; install the ghostscript package."));
    }
    // -dSAFER lets a document read, write and delete files in Ghostscript's temporary folder:
    // it gets a private, empty one (0700, in the user's spool, removed with everything in it),
    // which holds its output too. Beyond it the document reads only its own file and
    // Ghostscript's resources, and writes nothing.
    QTemporaryDir work(PrintSpool::folder() + u"/render-XXXXXX");
    if (!work.isValid()) {
        throw VelquinError(QStringLiteral("Cannot make a work folder in %1: %2")
                               .arg(PrintSpool::folder(), work.errorString()));
    }
    const QString output = work.filePath(QStringLiteral("pages.tif"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         {QStringLiteral("TMPDIR"), QStringLiteral("TEMP"), QStringLiteral("TMP")})
        environment.insert(name, work.path());

    // Every value is one argument of its own, never a command line; "-f" ends the options
    // before the document's name.
    QProcess render;
    render.setProcessEnvironment(environment);
    render.setWorkingDirectory(work.path());
    render.setProcessChannelMode(QProcess::SeparateChannels);
    render.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                      QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=tiffg3"),
                      QStringLiteral("-r204x196"),
                      u"-sPAPERSIZE=" + QLatin1StringView(m_paper->ghostscript),
                      QStringLiteral("-dFIXEDMEDIA"), QStringLiteral("-dPDFFitPage"),
                      QStringLiteral("-sOutputFile=") + output, QStringLiteral("-f"), source});
    if (!render.waitForStarted()) {
        throw VelquinError(u"Cannot start Ghostscript: " + render.errorString());
    }

    // The render is watched while it runs: a document that makes pages or messages without end
    // is stopped before it fills the disk or the memory.
    const int maxPages = FaxLimits().maxFaxPages;
    GrowingTiffPages pages(output);
    RenderMessages messages;
    QElapsedTimer clock;
    clock.start();
    while (!render.waitForFinished(WatchIntervalMs)) {
        if (render.state() == QProcess::NotRunning)
            break;
        messages.take(render);
        QString stop;
        if (messages.total > MaxMessageBytes)
            stop = QStringLiteral("The document was stopped: it made Ghostscript write more than "
                                  "%1 MB of messages instead of pages.")
                       .arg(MaxMessageBytes / (1024 * 1024));
        else if (folderBytes(work.path()) > m_maxRenderBytes)
            stop = QStringLiteral("The document was stopped: its fax pages took more than %1 MB; "
                                  "print it in smaller parts.")
                       .arg(m_maxRenderBytes / (1024 * 1024));
        else if (pages.count() > maxPages)
            stop = QStringLiteral("The document was stopped: it has more than %1 pages; print "
                                  "it in smaller parts.")
                       .arg(maxPages);
        else if (clock.elapsed() > RenderTimeoutMs)
            stop = QStringLiteral("Ghostscript did not finish rendering the document within %1 "
                                  "minutes.")
                       .arg(RenderTimeoutMs / 60000);
        if (!stop.isEmpty()) {
            render.kill();
            render.waitForFinished();
            throw VelquinError(stop);
        }
    }
    messages.take(render);

    // Ghostscript ends well on some PostScript errors without making a page.
    if (render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0 ||
        QFileInfo(output).size() == 0) {
        // Ghostscript's own first lines say what is wrong with the document; a bounded part.
        QString reason = QString::fromLocal8Bit(messages.head).simplified().left(300);
        if (reason.isEmpty())
            reason = QStringLiteral("no reason given");
        throw VelquinError(u"Ghostscript cannot render the document: " + reason);
    }
    // The pages Ghostscript wrote since the last look.
    const int count = pages.count();
    // The work folder is in the spool: the pages move into place in one step.
    if (!QFile::rename(output, tiff)) {
        throw VelquinError(QStringLiteral("Cannot move the fax pages to %1.").arg(tiff));
    }
    return count;
}

FaxPrinter::Outcome FaxPrinter::handOver(const QString &name, int pages)
{
    const QString waiting =
        QStringLiteral("%1 (%2 pages) waits in %3 and opens when Velquin starts.")
            .arg(name)
            .arg(pages)
            .arg(PrintSpool::folder());
    QProcess velquin;
    velquin.setProcessChannelMode(QProcess::ForwardedChannels);
    velquin.start(m_velquin, {QString::fromLatin1(HandOff::IfRunningOption), m_jobFile});
    if (!velquin.waitForFinished(HandOverTimeoutMs)) {
        velquin.kill();
        velquin.waitForFinished();
        m_message = u"Velquin did not take the fax in time. " + waiting;
        return Outcome::Waiting;
    }
    if (velquin.exitStatus() == QProcess::NormalExit && velquin.exitCode() == 0) {
        m_message = QStringLiteral("%1 (%2 pages) was handed to Velquin.").arg(name).arg(pages);
        return Outcome::HandedOver;
    }
    m_message = (velquin.exitCode() == HandOff::NotRunningExitCode
                     ? QStringLiteral("Velquin is not running. ")
                     : QStringLiteral("Velquin could not take the fax. ")) +
                waiting;
    return Outcome::Waiting;
}
