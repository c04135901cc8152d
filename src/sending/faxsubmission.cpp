#include "faxsubmission.h"

#include "common/correlation.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "imaging/faxpages.h"
#include "imaging/imgconv.h"
#include "sending/cabinetlink.h"
#include "sending/connectionsettings.h"
#include "sending/recipientlist.h"
#include "sending/submissionclient.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

namespace {

const QString NoSubject = QStringLiteral("no subject");

// The line of four blanks the submission appends to the note, drawn as its last line.
const QString NoteEndLine = QStringLiteral("    ");

// A cover page drawn and converted to the fax form, or why it could not be.
struct CoverFax
{
    FaxConversionResult converted;
    QByteArray fax;
};

CoverFax makeCoverFax(const FaxSubmission::CoverPageComposer &composer,
                      const CoverPageFields &fields, int kind)
{
    CoverFax cover;
    try {
        cover.converted = ConvertStreamToFaxResult(composer(fields, kind), cover.fax);
    } catch (const VelquinError &error) {
        cover.converted.errorString = error.message();
    } catch (const std::bad_alloc &) {
        cover.converted.errorString = QStringLiteral("Not enough memory to draw the cover page");
    }
    return cover;
}

// The fax with its cover page in a temporary file for the viewer, or why it could not be made.
struct PreviewFax
{
    std::shared_ptr<const QString> file; // removes the file with its last holder
    QString error;
};

PreviewFax makePreviewFax(const FaxSubmission::CoverPageComposer &composer, CoverPageFields fields,
                          int kind, const QString &imagePath)
{
    PreviewFax preview;
    try {
        fields.NrOfPages = CountTiffPages(imagePath) + 1;
    } catch (const VelquinError &error) {
        preview.error = error.message();
        return preview;
    }
    const CoverFax cover = makeCoverFax(composer, fields, kind);
    if (!cover.converted.ok) {
        preview.error = QStringLiteral("The cover page could not be prepared: %1")
                            .arg(cover.converted.errorString);
        return preview;
    }
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/velquin-preview-XXXXXX.tif"));
    if (!temporary.open()) {
        preview.error =
            QStringLiteral("Cannot create a file for the preview: %1").arg(temporary.errorString());
        return preview;
    }
    temporary.setAutoRemove(false);
    preview.file =
        std::shared_ptr<const QString>(new QString(temporary.fileName()), [](const QString *path) {
            QFile::remove(*path);
            delete path;
        });
    temporary.close();
    const FaxConversionResult joined = JoinFaxImagesResult(cover.fax, imagePath, *preview.file);
    if (!joined.ok) {
        preview.error =
            QStringLiteral("The preview could not be prepared: %1").arg(joined.errorString);
        preview.file.reset();
    }
    return preview;
}

// Runs work on a worker thread and hands its result to done on context's thread, unless
// context has gone by then.
template <typename Result>
void runInBackground(QObject *context, std::function<Result()> work,
                     std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

QString messageOf(const std::exception &error)
{
    const auto *velquinError = dynamic_cast<const VelquinError *>(&error);
    return velquinError ? velquinError->message() : QString::fromLocal8Bit(error.what());
}

} // namespace

FaxSubmission::FaxSubmission(CabinetLink &cabinet, FaxToSend fax, Collaborators collaborators,
                             QObject *parent)
    : QObject(parent), fCabinet(cabinet), fFax(std::move(fax)),
      fComposeCover(std::move(collaborators.composeCover)),
      fMessage(std::move(collaborators.message))
{
    if (!fComposeCover) {
        fComposeCover = [programDir = Folders::ProgramDir()](const CoverPageFields &fields,
                                                             int kind) {
            return CoverPageBmp(ComposeCoverPage(programDir, kind, fields));
        };
    }
    if (!fMessage)
        fMessage = [](const QString &defaultText, const QString &) { return defaultText; };
}

FaxSubmission::~FaxSubmission() = default;

std::optional<FaxRecord> FaxSubmission::beginResend()
{
    fResentCorrelation = fFax.correlation;
    fFax.correlation = NewCorrelationId();
    return fCabinet.FindFax(fResentCorrelation);
}

QStringList FaxSubmission::resentCoverNote() const
{
    return KeptCoverNote(Folders::DataDir(), fResentCorrelation);
}

void FaxSubmission::copyResentImage()
{
    fFax.imagePath = CopyFaxImage(Folders::DataDir(), fResentCorrelation, fFax.correlation);
}

int FaxSubmission::countPages()
{
    fPageCount = CountTiffPages(fFax.imagePath);
    return fPageCount;
}

CoverPageFields FaxSubmission::coverPageFields(const FaxOrder &order, const QString &toFax) const
{
    CoverPageFields fields;
    fields.To = order.toName;
    fields.From = order.sender.name;
    fields.ToFax = toFax;
    fields.FromFax = order.sender.myFax;
    fields.Subject = order.subject;
    fields.Company = order.sender.company;
    fields.FromEmail = order.sender.email;
    fields.CompanyLine = order.sender.companyLine;
    fields.NrOfPages = fPageCount + 1;
    fields.BodyText = order.coverNote;
    fields.BodyText.append(NoteEndLine);
    return fields;
}

void FaxSubmission::start(FaxOrder order)
{
    fOrder = std::move(order);
    if (fOrder.coverKind <= 0) {
        submit(std::nullopt);
        return;
    }
    // The cover page is drawn and converted before anything goes out, so a cover that cannot
    // be made stops the fax instead of reaching the server as an empty page.
    const int generation = ++fGeneration;
    runInBackground<CoverFax>(
        this,
        [composer = fComposeCover,
         fields = coverPageFields(
             fOrder, fOrder.entries.isEmpty() ? QString() : NumberPart(fOrder.entries.constLast())),
         kind = fOrder.coverKind] { return makeCoverFax(composer, fields, kind); },
        [this, generation](const CoverFax &cover) {
            // Cancelled while the cover was drawn: nothing goes out.
            if (generation != fGeneration)
                return;
            if (!cover.converted.ok) {
                Q_EMIT failed(QStringLiteral("The cover page could not be prepared: %1")
                                  .arg(cover.converted.errorString));
                return;
            }
            submit(cover.fax);
        });
}

void FaxSubmission::submit(const std::optional<QByteArray> &coverPage)
{
    SubmissionRequest request;
    try {
        request.settings = ReadInstallationConnectionSettings();
        request.pages = FaxImagePages(fFax.imagePath);
    } catch (const std::exception &error) {
        Q_EMIT failed(messageOf(error));
        return;
    }
    request.username = fOrder.sender.username;
    request.password = fOrder.sender.password;
    request.subject = fOrder.subject.isEmpty() ? NoSubject : fOrder.subject;
    request.entries = fOrder.entries;
    request.correlation = fFax.correlation;
    request.pageCount = fPageCount;
    request.coverPage = coverPage;

    fClient = new SubmissionClient(this);
    connect(fClient, &SubmissionClient::statusLine, this, &FaxSubmission::statusLine);
    connect(fClient, &SubmissionClient::progressLine, this, &FaxSubmission::progressLine);
    connect(fClient, &SubmissionClient::ready, this, [this, coverPage] {
        // The note is kept for sending the fax again and the cover page for the fax's report;
        // only a fax the server is ready to take has them.
        if (fOrder.coverKind > 0) {
            try {
                WriteCoverNote(Folders::DataDir(), fFax.correlation, fOrder.coverNote);
                if (coverPage)
                    WriteCoverImage(Folders::DataDir(), fFax.correlation, *coverPage);
            } catch (const VelquinError &error) {
                fClient->abort(error.message());
            }
        }
    });
    connect(fClient, &SubmissionClient::finished, this, [this](const SubmissionResult &result) {
        fClient->deleteLater();
        fClient = nullptr;
        submissionFinished(result);
    });
    fClient->start(std::move(request));
}

void FaxSubmission::submissionFinished(const SubmissionResult &result)
{
    if (!result.warning.isEmpty())
        Q_EMIT statusLine(result.warning);
    const SentFax fax{int(fOrder.entries.size()), fOrder.toName,
                      fOrder.subject.isEmpty() ? NoSubject : fOrder.subject, fFax.correlation,
                      fOrder.coverKind};
    const SubmissionOutcome outcome = OutcomeOfSubmission(result, fax, fMessage);
    if (!outcome.record) {
        Q_EMIT failed(result.errorMessage);
        return;
    }
    if (!outcome.errorText.isEmpty())
        Q_EMIT outcomeError(outcome.errorText);
    fCabinet.saveFaxInfo(*outcome.record, outcome.sentText);
    if (result.outcome != SubmissionResult::Outcome::Submitted || !fOrder.saveContact) {
        Q_EMIT recorded();
        return;
    }
    // The whole address book is read and written again, off the event loop's thread. The fax is
    // recorded first: a contact that cannot be saved must not cost the fax its record, nor must a
    // window closed meanwhile, after which nothing more is told.
    const int generation = fGeneration;
    runInBackground<QString>(
        this,
        [name = fOrder.toName, number = result.numberPart] {
            try {
                SaveAddressToFile(name, QString(), QString(), number);
                return QString();
            } catch (const std::exception &error) {
                return messageOf(error);
            }
        },
        [this, generation](const QString &error) {
            if (generation != fGeneration)
                return;
            if (!error.isEmpty())
                Q_EMIT contactNotSaved(error);
            Q_EMIT recorded();
        });
}

void FaxSubmission::cancel()
{
    ++fGeneration;
    if (!fClient)
        return;
    // cancel() reports an outcome only when nothing but the close was left; it is recorded then.
    fClient->cancel();
    if (fClient) {
        fClient->deleteLater();
        fClient = nullptr;
    }
}

void FaxSubmission::preparePreview(const FaxOrder &order, const QString &toFax)
{
    runInBackground<PreviewFax>(
        this,
        [composer = fComposeCover, fields = coverPageFields(order, toFax), kind = order.coverKind,
         image = fFax.imagePath] { return makePreviewFax(composer, fields, kind, image); },
        [this](const PreviewFax &preview) {
            if (!preview.file) {
                Q_EMIT previewFailed(preview.error);
                return;
            }
            fPreviewFile = preview.file;
            Q_EMIT previewReady(*fPreviewFile);
        });
}

void FaxSubmission::dropPreview()
{
    fPreviewFile.reset();
}
