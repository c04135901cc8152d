#include "faxprinter.h"

#include "common/handoffcommand.h"
#include "common/printspool.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "imaging/imgconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <new>

namespace {

enum class Kind
{
    Pdf,
    PostScript,
    Picture,
    Unknown
};

Kind KindOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Unknown;
    const QByteArray head = file.read(1024);
    if (head.startsWith("%PDF-"))
        return Kind::Pdf;
    if (head.startsWith("%!") || head.startsWith("\x04%!"))
        return Kind::PostScript;
    file.seek(0);
    return QImageReader(&file).canRead() ? Kind::Picture : Kind::Unknown;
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

} // namespace

FaxPrinter::Outcome FaxPrinter::Fail(const QString &message)
{
    fMessage = message;
    return Outcome::Failed;
}

FaxPrinter::Outcome FaxPrinter::PrintFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Fail(QStringLiteral("%1 is not a file that can be printed.").arg(path));
    if (info.size() == 0)
        return Fail(QStringLiteral("%1 is empty: there is nothing to fax.").arg(path));
    if (info.size() > MaxDocumentBytes)
        return Fail(QStringLiteral("%1 is larger than %2 MB; split it into smaller documents.")
                        .arg(path)
                        .arg(MaxDocumentBytes / (1024 * 1024)));
    return Render(info.absoluteFilePath(), info.fileName());
}

FaxPrinter::Outcome FaxPrinter::PrintStream(QIODevice &source)
{
    QString error;
    if (!PrintSpool::Prepare(error))
        return Fail(error);
    const QString copy =
        PrintSpool::Folder() + u'/' + QUuid::createUuid().toString(QUuid::Id128) + u".print";
    PartialFiles partial{{copy}};
    QFile target(copy);
    if (!target.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    QFile::setPermissions(copy, PrivateFile::FileMode);
    qint64 total = 0;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            return Fail(u"The printed document cannot be read: " + source.errorString());
        if (read == 0)
            break;
        total += read;
        if (total > MaxDocumentBytes)
            return Fail(QStringLiteral("The printed document is larger than %1 MB; print it in "
                                       "smaller parts.")
                            .arg(MaxDocumentBytes / (1024 * 1024)));
        if (target.write(block.constData(), read) != read)
            return Fail(QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    }
    if (!target.flush())
        return Fail(QStringLiteral("Cannot write %1: %2").arg(copy, target.errorString()));
    target.close();
    if (total == 0)
        return Fail(QStringLiteral("The printed document is empty: there is nothing to fax."));
    return Render(copy, QStringLiteral("the printed document"));
}

FaxPrinter::Outcome FaxPrinter::Render(const QString &source, const QString &name)
{
    QString error;
    if (!PrintSpool::Prepare(error))
        return Fail(error);
    const QString base = PrintSpool::Folder() + u'/' + QUuid::createUuid().toString(QUuid::Id128);
    const QString tiff = base + u".tif";
    fJobFile = base + QString::fromUtf16(PrintSpool::JobSuffix);
    PartialFiles partial{{tiff}};

    switch (KindOf(source)) {
    case Kind::Pdf:
    case Kind::PostScript:
        if (!RenderWithGhostscript(source, tiff))
            return Outcome::Failed;
        break;
    case Kind::Picture: {
        const FaxConversionResult converted = ConvertFileToFaxResult(source, tiff);
        if (!converted.ok)
            return Fail(converted.errorString);
        break;
    }
    case Kind::Unknown:
        return Fail(QStringLiteral("%1 is not a PDF, PostScript or picture file.").arg(name));
    }

    int pages = 0;
    try {
        pages = CountTiffPages(tiff);
    } catch (const VelquinError &e) {
        return Fail(e.Message());
    } catch (const std::bad_alloc &) {
        return Fail(QStringLiteral("Not enough memory to read the fax pages of %1.").arg(name));
    }
    if (pages < 1)
        return Fail(QStringLiteral("%1 has no pages to fax.").arg(name));
    QFile::setPermissions(tiff, PrivateFile::FileMode);

    // The job file comes last and whole, so a job file in the spool always names finished pages.
    QSaveFile job(fJobFile);
    if (!PrivateFile::openForWriting(job))
        return Fail(QStringLiteral("Cannot write %1: %2").arg(fJobFile, job.errorString()));
    job.write("[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
    if (!job.commit())
        return Fail(QStringLiteral("Cannot write %1: %2").arg(fJobFile, job.errorString()));
    partial.keep = true;
    return HandOver(name, pages);
}

bool FaxPrinter::RenderWithGhostscript(const QString &source, const QString &tiff)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        Fail(QStringLiteral("Ghostscript (gs) is not installed; install the ghostscript package."));
        return false;
    }
    // Every value is one argument of its own, never a command line; -dSAFER keeps the document
    // from reaching any file but its own, and "-f" ends the options before the document's name.
    QProcess render;
    render.setProcessChannelMode(QProcess::SeparateChannels);
    render.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                      QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=tiffg3"),
                      QStringLiteral("-r204x196"), QStringLiteral("-sPAPERSIZE=a4"),
                      QStringLiteral("-dFIXEDMEDIA"), QStringLiteral("-dPDFFitPage"),
                      QStringLiteral("-sOutputFile=") + tiff, QStringLiteral("-f"), source});
    if (!render.waitForFinished(RenderTimeoutMs)) {
        render.kill();
        render.waitForFinished();
        Fail(QStringLiteral("Ghostscript did not finish rendering the document within %1 "
                            "minutes.")
                 .arg(RenderTimeoutMs / 60000));
        return false;
    }
    // Ghostscript ends well on some PostScript errors without making a page.
    if (render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0 ||
        QFileInfo(tiff).size() == 0) {
        // Ghostscript's own first lines say what is wrong with the document; a bounded part.
        QString reason = QString::fromLocal8Bit(render.readAllStandardError().left(2048) +
                                                render.readAllStandardOutput().left(2048))
                             .simplified()
                             .left(300);
        if (reason.isEmpty())
            reason = QStringLiteral("no reason given");
        Fail(u"Ghostscript cannot render the document: " + reason);
        return false;
    }
    return true;
}

FaxPrinter::Outcome FaxPrinter::HandOver(const QString &name, int pages)
{
    const QString waiting =
        QStringLiteral("%1 (%2 pages) waits in %3 and opens when Velquin starts.")
            .arg(name)
            .arg(pages)
            .arg(PrintSpool::Folder());
    QProcess velquin;
    velquin.setProcessChannelMode(QProcess::ForwardedChannels);
    velquin.start(fVelquin, {QString::fromLatin1(HandOff::IfRunningOption), fJobFile});
    if (!velquin.waitForFinished(HandOverTimeoutMs)) {
        velquin.kill();
        velquin.waitForFinished();
        fMessage = u"Velquin did not take the fax in time. " + waiting;
        return Outcome::Waiting;
    }
    if (velquin.exitStatus() == QProcess::NormalExit && velquin.exitCode() == 0) {
        fMessage = QStringLiteral("%1 (%2 pages) was handed to Velquin.").arg(name).arg(pages);
        return Outcome::HandedOver;
    }
    fMessage = (velquin.exitCode() == HandOff::NotRunningExitCode
                    ? QStringLiteral("Velquin is not running. ")
                    : QStringLiteral("Velquin could not take the fax. ")) +
               waiting;
    return Outcome::Waiting;
}
