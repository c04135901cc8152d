#pragma once

#include "common/faxrecord.h"

#include <QString>

#include <functional>
#include <optional>

struct SubmissionResult;

// What the Send Fax dialog knows of a fax besides how its submission ended.
struct SentFax
{
    int recipientCount = 0;
    QString toName;  // the To field
    QString subject; // as sent
    QString correlation;
    qint32 cptype = 0; // the cover page sent, 0 for none
};

// What a finished submission leaves behind.
struct SubmissionOutcome
{
    // The register row, its time left for the cabinet to stamp; none when the submission failed,
    // so the user may try again.
    std::optional<FaxRecord> record;
    // Shown in an error box before the row is recorded; empty when nothing went wrong.
    QString errorText;
    // The balloon that announces a fax the server took; empty when it took none.
    QString sentText;
};

// A user message in the interface language: the English text and its key in the language file.
using LangMessage = std::function<QString(const QString &defaultText, const QString &key)>;

// Submitted: status InProgress for one recipient, Broadcast for several, with the host that took
// it and the advice to watch for the fax's confirmation. NotAuthorised: CredentialsRefused with
// the host, and the error that the user is not authorised. NoConnection: NoServer with no host,
// and the error that the server cannot be reached. Failed: nothing. Every row has the recipient
// text of RecordedRecipient and driver 1.
SubmissionOutcome OutcomeOfSubmission(const SubmissionResult &result, const SentFax &fax,
                                      const LangMessage &message);
