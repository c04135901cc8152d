#include "jobintake.h"

#include "cabinet/jobqueue.h"
#include "common/correlation.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "common/velquinerror.h"
#include "imaging/imgconv.h"

#include <QFile>

TJobIntake::TJobIntake(TJobQueue &jobs) : fJobs(jobs) {}

TPrintJob &TJobIntake::Receive(const QString &FileName)
{
    auto created = std::make_unique<TPrintJob>();
    created->DocName = FileName;
    created->FileName = FileName;
    created->Correlation = NewCorrelationId();
    // A fresh key is always a valid one, so it always names an image.
    created->APFImageName = FaxImagePath(Folders::DataDir(), created->Correlation).value();
    TPrintJob &job = fJobs.Add(std::move(created));

    const QString printedTiff =
        IniReadString(FileName, QStringLiteral("TIFF"), QStringLiteral("File0"));
    if (printedTiff.isEmpty()) {
        job.ConversionError =
            QStringLiteral("The print job %1 names no printed document.").arg(FileName);
    } else {
        const FaxConversionResult converted = ConvertFileToFaxResult(printedTiff, job.APFImageName);
        if (!converted.ok)
            job.ConversionError = converted.errorString;
    }

    // A job whose files cannot be deleted is reported once and leaves the queue, so it never
    // holds back the jobs behind it.
    for (const QString &input : {FileName, printedTiff}) {
        QFile file(input);
        if (!input.isEmpty() && file.exists() && !file.remove()) {
            const QString reason = file.errorString();
            fJobs.Remove(job);
            throw VelquinError(QStringLiteral("Cannot delete %1: %2").arg(input, reason));
        }
    }

    if (TPrintJob *printing = fJobs.FirstInState(TState::Printing))
        fJobs.SetState(*printing, TState::Generated);
    return job;
}
