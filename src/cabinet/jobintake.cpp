#include "jobintake.h"

#include "cabinet/jobqueue.h"
#include "common/correlation.h"
#include "common/exceptionreport.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "common/inidocument.h"
#include "common/inifile.h"
#include "common/printspool.h"
#include "common/velquinerror.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Two conversions at a time: a long document does not hold back a short one, and memory stays
// that of two documents.
constexpr int ConversionThreads = 2;

// The printer driver writes the document's path in the bytes the file system names it with,
// UTF-8 here; a job file with a byte-order mark, or one that is not UTF-8, reads as it says or
// in the code page.
QString jobFileText(const QByteArray &bytes)
{
    const CodePage::DecodedText decoded = CodePage::decodeText(bytes);
    if (decoded.encoding != CodePage::TextEncoding::Ansi)
        return decoded.text;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? decoded.text : text;
}

// The printed document the job file names, absolute; empty when it names none. A file without
// the entry is no job file at all: a document opened with the program, say.
QString printedDocument(RegularFile &jobFile)
{
    const std::optional<QByteArray> bytes = jobFile.readAll(JobIntake::MaxJobFileSize);
    if (!bytes)
        throw VelquinError(u"The print job was refused: " + jobFile.errorString() + u'.');
    const std::optional<QString> entry =
        IniDocument(jobFileText(*bytes)).profileValue(u"TIFF", u"File0");
    if (!entry) {
        throw VelquinError(QStringLiteral("%1 is not a print job, and was left as it is. To fax "
                                          "a document, print it to the printer \"Velquin Fax\".")
                               .arg(jobFile.path()));
    }
    const QString named = entry->left(IniFile::MaxStringLength);
    if (named.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(jobFile.path()).absoluteDir().absoluteFilePath(named));
}

// Whether the job file and its document are a printer driver's to be deleted once taken: both
// in one folder, and that folder a print spool. Anywhere else they may be the user's own files.
bool InSpool(const QString &jobFile, const QString &document)
{
    const QString folder = QFileInfo(jobFile).absolutePath();
    if (!PrintSpool::isSpool(folder))
        return false;
    return document.isEmpty() ||
           QFileInfo(QFileInfo(document).absolutePath()).canonicalFilePath() ==
               QFileInfo(folder).canonicalFilePath();
}

} // namespace

// One job on its way in: its two files, held open from the check to the deletion, and its
// conversion.
struct JobIntake::Intake
{
    TPrintJob *job = nullptr;
    bool inSpool = false;
    RegularFile jobFile;
    RegularFile document;
    std::unique_ptr<Timer> slowTimer;
    bool converted = false;  // the conversion made the fax image
    QString conversionError; // or why it did not, once its outcome has come
};

JobIntake::JobIntake(JobQueue &jobs, Clock &clock, Converter converter, QObject *parent)
    : QObject(parent), m_jobs(jobs), m_clock(clock), m_converter(std::move(converter))
{
    m_pool.setMaxThreadCount(ConversionThreads);
}

JobIntake::~JobIntake() = default;

TPrintJob &JobIntake::receive(const QString &FileName)
{
    auto intake = std::make_unique<Intake>();
    if (!intake->jobFile.open(FileName))
        throw VelquinError(u"The print job was refused: " + intake->jobFile.errorString() + u'.');
    const QString document = printedDocument(intake->jobFile);
    intake->inSpool = InSpool(FileName, document);

    auto created = std::make_unique<TPrintJob>();
    created->DocName = FileName;
    created->FileName = FileName;
    created->Correlation = NewCorrelationId();
    // A fresh key is always a valid one, so it always names an image.
    created->APFImageName = faxImagePath(Folders::DataDir(), created->Correlation).value();
    TPrintJob &job = m_jobs.add(std::move(created));
    intake->job = &job;

    // A document that never reaches the conversion has failed all the same, and is reported
    // like every failed conversion.
    try {
        if (document.isEmpty()) {
            throw VelquinError(
                QStringLiteral("The print job %1 names no printed document.").arg(FileName));
        }
        if (!intake->document.open(document)) {
            throw VelquinError(u"The printed document was not converted and was left as it is: " +
                               intake->document.errorString() + u'.');
        }
    } catch (const VelquinError &error) {
        WriteExceptionReport(error, QString());
        intake->conversionError = error.message();
    }
    Intake &started = *m_intakes.emplace_back(std::move(intake));
    if (started.document.isOpen()) {
        startConversion(started);
    } else {
        QMetaObject::invokeMethod(
            this, [this, pending = &started] { finish(pending); }, Qt::QueuedConnection);
    }
    return job;
}

bool JobIntake::receiving(const QString &FileName) const
{
    return std::ranges::any_of(
               m_intakes, [&](const auto &intake) { return intake->jobFile.path() == FileName; }) ||
           m_jobs.waiting(FileName);
}

void JobIntake::startConversion(Intake &intake)
{
    intake.slowTimer = m_clock.createTimer([this, &intake] {
        intake.slowTimer->stop();
        Q_EMIT preparing(intake.job->DocName);
    });
    intake.slowTimer->setInterval(SlowConversionMs);
    intake.slowTimer->start();

    // The worker gets copies of everything it reads; the document stays open in the intake
    // until the outcome has come.
    const int descriptor = intake.document.descriptor();
    const QString sourcePath = intake.document.path();
    const QString targetPath = intake.job->APFImageName;
    m_tasks.run(
        [converter = m_converter, descriptor, sourcePath, targetPath] {
            QFile source;
            // Read from the descriptor that was checked, so a name swapped since is never read.
            if (!source.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                throw VelquinError(u"Cannot read '" + sourcePath + u"': " + source.errorString());
            return converter(source, sourcePath, targetPath);
        },
        [this, pending = &intake](const Outcome<int> &outcome) {
            pending->converted = outcome.ok();
            pending->conversionError = outcome.errorString();
            finish(pending);
        });
}

void JobIntake::finish(Intake *intake)
{
    TPrintJob &job = *intake->job;
    const bool converted = intake->converted;
    if (!converted)
        job.ConversionError = intake->conversionError;

    // A printer driver's files go: the printed document only once it has become the fax image,
    // the job file either way, as it has done its part. Files outside a spool are kept.
    QString failure;
    if (intake->inSpool) {
        if (!intake->jobFile.remove())
            failure = intake->jobFile.errorString();
        else if (converted && !intake->document.remove())
            failure = intake->document.errorString();
    }

    // A job whose files cannot be deleted is reported once and leaves the queue, so it never
    // holds back the jobs behind it.
    const QString docName = job.DocName;
    if (failure.isEmpty())
        m_jobs.setState(job, TState::Generated);
    else
        m_jobs.remove(job);
    std::erase_if(m_intakes, [intake](const auto &held) { return held.get() == intake; });
    if (!failure.isEmpty())
        Q_EMIT failed(QStringLiteral("The print job %1 was dropped: %2.").arg(docName, failure));
}
