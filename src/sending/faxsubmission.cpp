#include "faxsubmission.h"

#include "common/backgroundtasks.h"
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
#include <QTemporaryFile>

#include <new>

namespace {

const QString NoSubject = QStringLiteral("no subject");

// The line of four blanks the submission appends to the note, drawn as its last line.
const QString NoteEndLine = QStringLiteral("    ");

// The cover page drawn and converted to the fax form. Throws VelquinError saying why it could not
// be made; running out of memory while it is drawn passes as std::bad_alloc.
QByteArray makeCoverFax(const FaxSubmission::CoverPageComposer &composer,
                        const CoverPageFields &fields, int kind)
{
    return convertBytesToFax(composer(fields, kind));
}

QString coverFailure(const QString &reason)
{
    return QStringLiteral("The cover page could not be prepared: %1").arg(reason);
}

QString coverFailure(const Outcome<QByteArray> &outcome)
{
    return coverFailure(outcome.outOfMemory()
                            ? QStringLiteral("Not enough memory to draw the cover page")
                            : outcome.errorString());
}

// A preview file, removed with its last holder.
using PreviewFile = std::shared_ptr<const QString>;

// The fax with its cover page in a temporary file for the viewer. Throws VelquinError saying why
// it could not be made.
PreviewFile makePreviewFax(const FaxSubmission::CoverPageComposer &composer, CoverPageFields fields,
                           int kind, const QString &imagePath)
{
    fields.NrOfPages = CountTiffPages(imagePath) + 1;
    QByteArray cover;
    try {
        cover = makeCoverFax(composer, fields, kind);
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            coverFailure(QStringLiteral("Not enough memory to draw the cover page")));
    } catch (const std::exception &error) {
        throw VelquinError(coverFailure(failureMessage(error)));
    }
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/velquin-preview-XXXXXX.tif"));
    if (!temporary.open()) {
        throw VelquinError(QStringLiteral("Cannot create a file for the preview: %1")
                               .arg(temporary.errorString()));
    }
    temporary.setAutoRemove(false);
    PreviewFile file(new QString(temporary.fileName()), [](const QString *path) {
        QFile::remove(*path);
        delete path;
    });
    temporary.close();
    try {
        joinFaxImages(cover, imagePath, *file);
    } catch (const std::exception &error) {
        throw VelquinError(
            QStringLiteral("The preview could not be prepared: %1").arg(failureMessage(error)));
    }
    return file;
}

} // namespace

FaxSubmission::FaxSubmission(CabinetLink &cabinet, FaxToSend fax, Collaborators collaborators,
                             QObject *parent)
    : QObject(parent), m_cabinet(cabinet), m_fax(std::move(fax)),
      m_composeCover(std::move(collaborators.composeCover)),
      m_message(std::move(collaborators.message)), m_tasks(std::make_unique<BackgroundTasks>(this))
{
    if (!m_composeCover) {
        m_composeCover = [programDir = Folders::ProgramDir()](const CoverPageFields &fields,
                                                              int kind) {
            return CoverPageBmp(ComposeCoverPage(programDir, kind, fields));
        };
    }
    if (!m_message)
        m_message = [](const QString &defaultText, const QString &) { return defaultText; };
}

FaxSubmission::~FaxSubmission() = default;

std::optional<FaxRecord> FaxSubmission::beginResend()
{
    m_resentCorrelation = m_fax.correlation;
    m_fax.correlation = NewCorrelationId();
    return m_cabinet.findFax(m_resentCorrelation);
}

QStringList FaxSubmission::resentCoverNote() const
{
    return keptCoverNote(Folders::DataDir(), m_resentCorrelation);
}

void FaxSubmission::copyResentImage()
{
    m_fax.imagePath = copyFaxImage(Folders::DataDir(), m_resentCorrelation, m_fax.correlation);
}

int FaxSubmission::countPages()
{
    m_pageCount = CountTiffPages(m_fax.imagePath);
    return m_pageCount;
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
    fields.NrOfPages = m_pageCount + 1;
    fields.BodyText = order.coverNote;
    fields.BodyText.append(NoteEndLine);
    return fields;
}

void FaxSubmission::start(FaxOrder order)
{
    m_order = std::move(order);
    if (m_order.coverKind <= 0) {
        submit(std::nullopt);
        return;
    }
    // The cover page is drawn and converted before anything goes out, so a cover that cannot
    // be made stops the fax instead of reaching the server as an empty page.
    const int generation = ++m_generation;
    m_tasks->run([composer = m_composeCover,
                  fields = coverPageFields(m_order, m_order.entries.isEmpty()
                                                        ? QString()
                                                        : NumberPart(m_order.entries.constLast())),
                  kind = m_order.coverKind] { return makeCoverFax(composer, fields, kind); },
                 [this, generation](const Outcome<QByteArray> &cover) {
                     // Cancelled while the cover was drawn: nothing goes out.
                     if (generation != m_generation)
                         return;
                     if (!cover.ok()) {
                         Q_EMIT failed(coverFailure(cover));
                         return;
                     }
                     submit(cover.value());
                 });
}

void FaxSubmission::submit(const std::optional<QByteArray> &coverPage)
{
    SubmissionRequest request;
    try {
        request.settings = ReadInstallationConnectionSettings();
        request.pages = FaxImagePages(m_fax.imagePath);
    } catch (const std::exception &error) {
        Q_EMIT failed(failureMessage(error));
        return;
    }
    request.username = m_order.sender.username;
    request.password = m_order.sender.password;
    request.subject = m_order.subject.isEmpty() ? NoSubject : m_order.subject;
    request.entries = m_order.entries;
    request.correlation = m_fax.correlation;
    request.pageCount = m_pageCount;
    request.coverPage = coverPage;

    m_client = new SubmissionClient(this);
    connect(m_client, &SubmissionClient::statusLine, this, &FaxSubmission::statusLine);
    connect(m_client, &SubmissionClient::progressLine, this, &FaxSubmission::progressLine);
    connect(m_client, &SubmissionClient::ready, this, [this, coverPage] {
        // The note is kept for sending the fax again and the cover page for the fax's report;
        // only a fax the server is ready to take has them.
        if (m_order.coverKind > 0) {
            try {
                writeCoverNote(Folders::DataDir(), m_fax.correlation, m_order.coverNote);
                if (coverPage)
                    writeCoverImage(Folders::DataDir(), m_fax.correlation, *coverPage);
            } catch (const VelquinError &error) {
                m_client->abort(error.message());
            }
        }
    });
    connect(m_client, &SubmissionClient::finished, this, [this](const SubmissionResult &result) {
        m_client->deleteLater();
        m_client = nullptr;
        submissionFinished(result);
    });
    m_client->start(std::move(request));
}

void FaxSubmission::submissionFinished(const SubmissionResult &result)
{
    if (!result.warning.isEmpty())
        Q_EMIT statusLine(result.warning);
    const SentFax fax{int(m_order.entries.size()), m_order.toName,
                      m_order.subject.isEmpty() ? NoSubject : m_order.subject, m_fax.correlation,
                      m_order.coverKind};
    const SubmissionOutcome outcome = OutcomeOfSubmission(result, fax, m_message);
    if (!outcome.record) {
        Q_EMIT failed(result.errorMessage);
        return;
    }
    if (!outcome.errorText.isEmpty())
        Q_EMIT outcomeError(outcome.errorText);
    m_cabinet.saveFaxInfo(*outcome.record, outcome.sentText);
    if (result.outcome != SubmissionResult::Outcome::Submitted || !m_order.saveContact) {
        Q_EMIT recorded();
        return;
    }
    // The whole address book is read and written again, off the event loop's thread. The fax is
    // recorded first: a contact that cannot be saved must not cost the fax its record, nor must a
    // window closed meanwhile, after which nothing more is told.
    const int generation = m_generation;
    m_tasks->run(
        [name = m_order.toName, number = result.numberPart] {
            SaveAddressToFile(name, QString(), QString(), number);
        },
        [this, generation](const Outcome<void> &saved) {
            if (generation != m_generation)
                return;
            if (!saved.ok())
                Q_EMIT contactNotSaved(saved.errorString());
            Q_EMIT recorded();
        });
}

void FaxSubmission::cancel()
{
    ++m_generation;
    if (!m_client)
        return;
    // cancel() reports an outcome only when nothing but the close was left; it is recorded then.
    m_client->cancel();
    if (m_client) {
        m_client->deleteLater();
        m_client = nullptr;
    }
}

void FaxSubmission::preparePreview(const FaxOrder &order, const QString &toFax)
{
    m_tasks->run(
        [composer = m_composeCover, fields = coverPageFields(order, toFax), kind = order.coverKind,
         image = m_fax.imagePath] { return makePreviewFax(composer, fields, kind, image); },
        [this](const Outcome<PreviewFile> &preview) {
            if (!preview.ok()) {
                Q_EMIT previewFailed(preview.errorString());
                return;
            }
            m_previewFile = preview.value();
            Q_EMIT previewReady(*m_previewFile);
        });
}

void FaxSubmission::dropPreview()
{
    m_previewFile.reset();
}
