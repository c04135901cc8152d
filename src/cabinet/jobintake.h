#pragma once

#include "common/backgroundtasks.h"
#include "imaging/imgconv.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

class Clock;
class QIODevice;
class JobQueue;
class TPrintJob;

// Takes in the print jobs that program starts hand over: each job file becomes a job of the
// queue with its own correlation key and fax image, made from the printed document on a worker
// thread, and the printer driver's files are deleted once the image is made. They are the
// driver's only where a driver writes them: the job file and the document in one folder, and
// that folder a print spool (PrintSpool::IsSpool). Elsewhere both are the user's own and kept.
//
// The job file and the printed document may name anything, so both are opened only when they
// are regular files (never through a final symbolic link, never waiting on a pipe), the document
// is converted from the very file that was checked, and a file is deleted only while its name
// still leads to that file. Anything else is refused and left as it is.
class JobIntake : public QObject
{
    Q_OBJECT
public:
    // A job file names one document in a few lines; anything larger is not one.
    static constexpr qint64 MaxJobFileSize = 64 * 1024;
    // A conversion running this long is shown to the user (preparing).
    static constexpr int SlowConversionMs = 1000;

    // Turns the open printed document (named sourcePath) into the fax image at targetPath and
    // returns its pages, or throws VelquinError saying why it cannot; runs on a worker thread.
    using Converter =
        std::function<int(QIODevice &source, const QString &sourcePath, const QString &targetPath)>;

    // The converter is the real one unless a test hands in its own.
    JobIntake(JobQueue &jobs, Clock &clock, Converter converter = convertDeviceToFax,
              QObject *parent = nullptr);
    // Waits for the conversions still running; their jobs are not queued.
    ~JobIntake() override;

    // Reads the job file and queues its job as Printing, in arrival order, and starts converting
    // the printed document it names into the job's fax image. When the conversion ends the job
    // becomes Generated; in a print spool the job file is deleted, the printed document too when
    // it was converted. A document that cannot be converted (refused, missing, unreadable) does
    // not stop the job: its ConversionError says why, for its Send Fax dialog to tell the user,
    // and the document is kept. A relative document path is taken from the job file's folder.
    // Throws VelquinError, queues nothing and deletes nothing when the job file is refused: not
    // a regular file, larger than MaxJobFileSize, or no print job (no [TIFF] entry "File0").
    TPrintJob &receive(const QString &FileName);
    // Whether the job file FileName is being taken in now, or its job waits for its turn.
    bool receiving(const QString &FileName) const;

Q_SIGNALS:
    // The document of the job DocName has been converting for SlowConversionMs.
    void preparing(const QString &DocName);
    // A job whose files could not be deleted; it has left the queue.
    void failed(const QString &message);

private:
    struct Intake;
    void startConversion(Intake &intake);
    void finish(Intake *intake);

    JobQueue &m_jobs;
    Clock &m_clock;
    Converter m_converter;
    std::vector<std::unique_ptr<Intake>> m_intakes;
    QThreadPool m_pool;
    // Goes first: it waits for the conversions still running, which read the intakes' documents.
    BackgroundTasks m_tasks{this, &m_pool};
};
