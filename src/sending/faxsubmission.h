#pragma once

#include "common/faxrecord.h"
#include "imaging/coverpage.h"
#include "sending/submissionoutcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BackgroundTasks;

class SubmissionClient;
class CabinetLink;
struct SubmissionResult;

// What a Send Fax window is opened for: the fax image of a print job, or a fax sent again.
struct FaxToSend
{
    QString imagePath;   // a print job's fax image; a resend gets its copy in restoreResend
    QString correlation; // the print job's key, or the key of the fax sent again
    // Why the print job's image could not be made; told when the window opens.
    QString conversionError;
    bool resend = false;

    static FaxToSend printJob(const QString &imagePath, const QString &correlation,
                              const QString &conversionError = {})
    {
        return {imagePath, correlation, conversionError, false};
    }
    static FaxToSend resendOf(const QString &correlation) { return {{}, correlation, {}, true}; }
};

// Who sends: the account at the fax service and the sender details a cover page shows.
struct SenderSettings
{
    QString username;
    QString password;
    QString name;
    QString company;
    QString email;
    QString myFax;
    QString companyLine; // the installation's line at the foot of a cover page
};

// What the user chose in the window when Send (or Preview) was pressed.
struct FaxOrder
{
    SenderSettings sender;
    QString subject;     // as typed; an empty one goes out as "no subject"
    QStringList entries; // recipient entries, number "@" name, in list order
    QString toName;      // the To field
    int coverKind = 0;   // 0 for no cover page
    QStringList coverNote;
    bool saveContact = false; // keep To and the number as a contact once the server took the fax
};

// One fax on its way from the Send Fax window to the fax service and into the register, without
// a window: the fax's key and image (a resend's own copy), the cover page drawn off the event
// loop's thread, the submission with its status lines and cancel, the cover note kept for a later
// resend, the contact saved and the outcome recorded through the cabinet. The window shows what
// it reports and asks the user where a choice is needed.
//
// One object per opened window; a failed submission may be started again.
class FaxSubmission : public QObject
{
    Q_OBJECT

public:
    // Draws the cover page of the given kind with the given texts as a BMP image, or throws
    // VelquinError. Runs on a worker thread.
    using CoverPageComposer = std::function<QByteArray(const CoverPageFields &fields, int kind)>;

    struct Collaborators
    {
        // Empty: the installation's cover files (ComposeCoverPage).
        CoverPageComposer composeCover;
        // The user messages of the outcome; empty: the English texts.
        LangMessage message;
    };

    FaxSubmission(CabinetLink &cabinet, FaxToSend fax, Collaborators collaborators = {},
                  QObject *parent = nullptr);
    ~FaxSubmission() override;

    const QString &correlation() const { return m_fax.correlation; }
    const QString &imagePath() const { return m_fax.imagePath; }
    const QString &conversionError() const { return m_fax.conversionError; }
    bool isResend() const { return m_fax.resend; }

    // A resend: the fax takes a key of its own, so the old row keeps its key and files. Returns
    // the old row, or nothing when the register no longer has it.
    std::optional<FaxRecord> beginResend();
    // The note kept with the fax sent again; none when it has no note file.
    QStringList resentCoverNote() const;
    // Copies the image of the fax sent again as this fax's own; throws VelquinError naming the
    // file when it cannot.
    void copyResentImage();

    // Counts the pages of the fax image, as the submission and the cover page announce them;
    // throws VelquinError when the image cannot be read.
    int countPages();
    // The pages of the fax image as counted elsewhere (the window counts them off its thread).
    void setPageCount(int pages) { m_pageCount = pages; }

    // Sends the fax: the cover page (when one is chosen) is drawn and converted first, so one
    // that cannot be made stops the fax before anything goes out. Ends with recorded() or
    // failed(), unless cancel() comes first.
    void start(FaxOrder order);
    // The connection to the fax service is open.
    bool isSending() const { return m_client != nullptr; }
    // Stops the fax at once; no signal follows, unless only the close of a settled submission was
    // left, whose outcome is then recorded. A cover still being drawn is dropped.
    void cancel();

    // Prepares the fax with its cover page as the recipient gets it, for the viewer: ends with
    // previewReady() or previewFailed(). The file stays until dropPreview() or this object goes,
    // or until the next preview is ready.
    void preparePreview(const FaxOrder &order, const QString &toFax);
    void dropPreview();

    // The texts the cover page of this fax shows, for the given destination number.
    CoverPageFields coverPageFields(const FaxOrder &order, const QString &toFax) const;

Q_SIGNALS:
    // A new status line, to be appended and selected.
    void statusLine(const QString &text);
    // The progress line of the transfer: the first one of a submission is a new status line,
    // each later one replaces its text.
    void progressLine(const QString &text);
    // Nothing was recorded; the user may try again. The message says why.
    void failed(const QString &message);
    // The server did not take the fax; shown before the attempt is recorded.
    void outcomeError(const QString &text);
    // The contact could not be saved; the fax is recorded all the same.
    void contactNotSaved(const QString &message);
    // The outcome is in the register; the fax is done with.
    void recorded();
    void previewReady(const QString &file);
    void previewFailed(const QString &message);

private:
    void submit(const std::optional<QByteArray> &coverPage);
    void submissionFinished(const SubmissionResult &result);

    CabinetLink &m_cabinet;
    FaxToSend m_fax;
    CoverPageComposer m_composeCover;
    LangMessage m_message;
    QString m_resentCorrelation; // the key of the fax sent again, once this one has its own
    int m_pageCount = 0;

    FaxOrder m_order;
    SubmissionClient *m_client = nullptr;
    // Bumped by cancel(), so a cover drawn for an earlier start is dropped.
    int m_generation = 0;
    // The fax the last preview showed, removed with the last holder.
    std::shared_ptr<const QString> m_previewFile;
    // The cover drawn, the preview made and the contact saved, off the event loop's thread. Last,
    // so its work ends before the members it was given go.
    std::unique_ptr<BackgroundTasks> m_tasks;
};
