#pragma once

#include "faxpaper.h"

#include <QString>

class QIODevice;

// What the fax printer does with one printed document: renders it into fax pages in the user's
// print spool, writes the print job file that names them and hands the job file to the user's
// running Velquin. PDF and PostScript are rendered by Ghostscript (bilevel, 204 x 196 dpi, on
// the printer's paper: the system's default unless set), pictures by the program's own fax
// image conversion, which keeps their own size.
class FaxPrinter
{
public:
    // A document larger than this is refused rather than copied into the spool.
    static constexpr qint64 MaxDocumentBytes = 512LL * 1024 * 1024;
    // Ghostscript gets this long for one document (a few hundred pages) before it is stopped.
    static constexpr int RenderTimeoutMs = 10 * 60 * 1000;
    // Ghostscript's pages of one document may take this much disk at most: far above 2000 pages
    // of dense scans (a page of text is 10-100 KB), far below a full home folder. A document
    // that prints pages in an endless loop is stopped here or at the page limit.
    static constexpr qint64 MaxRenderBytes = 1024LL * 1024 * 1024;
    // Ghostscript's messages (its standard output and error) of one document, far above its
    // warnings about every page of a damaged 2000-page document: a document that prints
    // endlessly is stopped here. Only their first part is kept, to explain a failure.
    static constexpr qint64 MaxMessageBytes = 16LL * 1024 * 1024;
    // How often the running render is looked at.
    static constexpr int WatchIntervalMs = 100;
    // The later start that hands a job over waits at most 10 s for the server lock.
    static constexpr int HandOverTimeoutMs = 60 * 1000;

    // Where a printed document went; a document that cannot be printed throws VelquinError
    // with one line the user can act on, and leaves nothing in the spool.
    enum class Outcome
    {
        HandedOver,
        Waiting
    };

    // velquinProgram: the program that takes the job (`velquin --if-running JOBFILE`).
    explicit FaxPrinter(QString velquinProgram) : m_velquin(std::move(velquinProgram)) {}

    // Lowers the disk the pages of one render may take (MaxRenderBytes).
    void setMaxRenderBytes(qint64 bytes) { m_maxRenderBytes = bytes; }

    // The paper PDF and PostScript documents are rendered on; each page is fitted onto it.
    void setPaper(const FaxPaper &paper) { m_paper = &paper; }

    // Prints the file at path; name is the document's name in messages.
    Outcome printFile(const QString &path);
    // Prints the document read from source (the printer service's data), copied into the spool
    // first: Ghostscript needs a file it can seek in.
    Outcome printStream(QIODevice &source);

    // What the last call that printed did: one line for the user.
    const QString &message() const { return m_message; }
    // The job file of the last call that made one.
    const QString &jobFile() const { return m_jobFile; }

private:
    Outcome renderDocument(const QString &source, const QString &name);
    // Renders source into tiff; returns the number of pages.
    int renderWithGhostscript(const QString &source, const QString &tiff);
    Outcome handOver(const QString &name, int pages);

    QString m_velquin;
    QString m_spool;
    QString m_message;
    QString m_jobFile;
    qint64 m_maxRenderBytes = MaxRenderBytes;
    const FaxPaper *m_paper = &FaxPapers::systemDefault();
};
