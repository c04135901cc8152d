#pragma once

#include "common/faxrecord.h"

#include <QString>

class FaxRegister;
class StatusCaptions;

// The proof that a fax was sent, as a PDF: a first page with what the register knows of the fax
// (recipient, subject, when it was submitted, its status as the cabinet names it, pages, cover
// page, key and the host that took it) and a picture of its first page, then every page as it
// went out (the kept cover page, then the fax image), each on a page of its own at its true
// proportions. It needs only the register row and the images in the data folder, so it works
// offline and after the service has forgotten the fax.
//
// The register keeps a fax's last status but not when the service was last asked for it, so the
// report gives the status alone.
class TransmissionReport
{
public:
    // statusText: the status as the cabinet shows it; imagePath: the kept fax image;
    // coverImagePath: the kept cover page, empty for none.
    TransmissionReport(const FaxRecord &record, const QString &statusText, const QString &imagePath,
                       const QString &coverImagePath = QString());

    // The report of the fax with the key correlation: its row in faxData, its status caption
    // from captions and its image and cover page in the "temp" folder of dataDir (ending in a
    // separator). A fax sent before cover pages were kept is reported without its cover page.
    // Throws VelquinError when the register has no such fax or its image is not kept.
    static TransmissionReport forFax(const FaxRegister &faxData, const QString &correlation,
                                     const QString &dataDir, const StatusCaptions &captions);

    const FaxRecord &record() const { return m_record; }
    const QString &imagePath() const { return m_imagePath; }

    // Writes the PDF at pdfPath, replacing a file of that name only once the whole report is
    // written. The image is read one page at a time, so a long fax needs the memory of one page.
    // Uses nothing but its own values, so it may run on any thread. Throws VelquinError
    // "Cannot write the transmission report to <file>: <reason>".
    void write(const QString &pdfPath) const;

private:
    FaxRecord m_record;
    QString m_statusText;
    QString m_imagePath;
    QString m_coverImagePath;
};
