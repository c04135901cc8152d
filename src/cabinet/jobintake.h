#pragma once

#include <QString>

class TJobQueue;
class TPrintJob;

// Takes in the print jobs that program starts hand over: each job file becomes a job of the
// queue with its own correlation key and fax image, made from the printed document, and the
// printer driver's files are deleted.
class TJobIntake
{
public:
    explicit TJobIntake(TJobQueue &jobs);

    // Reads the job file, converts its printed TIFF into the job's fax image, deletes both input
    // files and queues the job. A failed conversion does not stop the job: its ConversionError
    // says why, for its Send Fax dialog to tell the user. Throws VelquinError when an input file
    // cannot be deleted; the job is then dropped.
    TPrintJob &Receive(const QString &FileName);

private:
    TJobQueue &fJobs;
};
