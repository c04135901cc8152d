/*
 * Turns the client's result and the dialog's fax details into the register row and the texts shown
 * to the user. The row is first filled with the fields every outcome shares. The switch then sets
 * its status and picks either the balloon text or the error text. Each text goes through message
 * with its key, so the interface language can replace the English.
 */
#include "submissionoutcome.h"

#include "sending/recipientlist.h"
#include "sending/submissionclient.h"

namespace {

const QString CannotConnectText =
    QStringLiteral("Cannot connect to the server.\r\nPlease confirm your PC is connected to the "
                   "internet\r\nand you do not have a firewall issue.");
const QString NotAuthorizedText = QStringLiteral(
    "User not authorized!\r\nPlease check your configuration or contact the support.");
const QString CheckEmail1Text =
    QStringLiteral("Please check your e-mail or web reporting for fax status.");
const QString CheckEmail2Text =
    QStringLiteral("Please check your e-mail in few minutes or stay\r\nconnected to the Internet "
                   "for Real-Time confirmation.");
const QString BroadcastNoticeText =
    QStringLiteral("NOTICE: If you do not have a Broadcast account, you are limited\r\nto sending "
                   "to only 10 destinations at a time.");

// The driver that made the fax: the client's own Send Fax dialog.
constexpr qint32 SendFaxDriver = 1;

} // namespace

SubmissionOutcome OutcomeOfSubmission(const SubmissionResult &result, const SentFax &fax,
                                      const LangMessage &message)
{
    using Outcome = SubmissionResult::Outcome;
    SubmissionOutcome outcome;
    FaxRecord record;
    // The number part is the last entry's for a submitted fax and the first entry's otherwise.
    record.recip = RecordedRecipient(fax.recipientCount, result.numberPart, fax.toName);
    record.subject = fax.subject;
    record.correlation = fax.correlation;
    record.serverip = result.host;
    record.cptype = fax.cptype;
    record.driver = SendFaxDriver;

    switch (result.outcome) {
    case Outcome::Submitted:
        // Example: three recipients give Broadcast with the CheckEmail1 text; one recipient gives
        // InProgress with CheckEmail2.
        record.status = fax.recipientCount == 1 ? FaxStatus::InProgress : FaxStatus::Broadcast;
        // The broadcast notice is appended to both texts after a blank line.
        outcome.sentText =
            (fax.recipientCount == 1 ? message(CheckEmail2Text, QStringLiteral("CheckEmail2"))
                                     : message(CheckEmail1Text, QStringLiteral("CheckEmail1"))) +
            QStringLiteral("\r\n\r\n") +
            message(BroadcastNoticeText, QStringLiteral("BroadcastNotice"));
        break;
    case Outcome::NotAuthorised:
        record.status = FaxStatus::CredentialsRefused;
        outcome.errorText = message(NotAuthorizedText, QStringLiteral("NotAuthorized"));
        break;
    case Outcome::NoConnection:
        record.status = FaxStatus::NoServer;
        // A server that was never reached is recorded with no host.
        record.serverip.clear();
        outcome.errorText = message(CannotConnectText, QStringLiteral("CannotConnect"));
        break;
    case Outcome::Failed:
        // Returns before the row is set, so record and both texts stay empty.
        return {};
    }
    outcome.record = std::move(record);
    return outcome;
}
