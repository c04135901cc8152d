/*
 * Checks that OutcomeOfSubmission turns a SubmissionResult and the SentFax it concerns into the
 * optional record row, the error text and the sent text. The test is table-driven: each case sets
 * the outcome, recipient count and host, then compares all three outputs. Passing tagged as the
 * translator lets each expected message show which language key produced it.
 */
#include "sending/submissionclient.h"
#include "sending/submissionoutcome.h"

#include <gtest/gtest.h>

namespace {

using Outcome = SubmissionResult::Outcome;

// Tags each text with its language file key, so the table shows which message was chosen and
// that it went through the translation.
QString tagged(const QString &defaultText, const QString &key)
{
    // For example, tagged("Cannot connect…", "CannotConnect") gives "<CannotConnect>Cannot
    // connect…", which is how Unreachable begins.
    return u'<' + key + u'>' + defaultText;
}

// Only compared as the record's correlation value; its content is never read.
const QString Key = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// Expected after the confirmation text in every Submitted row, and in no failure row.
const QString Notice =
    QStringLiteral("\r\n\r\n<BroadcastNotice>NOTICE: If you do not have a Broadcast account, you "
                   "are limited\r\nto sending to only 10 destinations at a time.");
// Expected when exactly one recipient was taken.
const QString OneSent = QStringLiteral(
    "<CheckEmail2>Please check your e-mail in few minutes or stay\r\nconnected to the Internet "
    "for Real-Time confirmation.");
// Expected when two or more recipients were taken.
const QString SeveralSent =
    QStringLiteral("<CheckEmail1>Please check your e-mail or web reporting for fax status.");
const QString Refused = QStringLiteral(
    "<NotAuthorized>User not authorized!\r\nPlease check your configuration or contact the "
    "support.");
const QString Unreachable = QStringLiteral(
    "<CannotConnect>Cannot connect to the server.\r\nPlease confirm your PC is connected to the "
    "internet\r\nand you do not have a firewall issue.");

} // namespace

TEST(SubmissionOutcome, EachEndOfASubmissionLeavesItsRowAndMessage)
{
    struct Case
    {
        const char *name;
        Outcome outcome;
        int recipients;
        QString host;
        // When this is empty, the case expects no record at all instead of a row with a status.
        std::optional<qint32> status; // none: nothing recorded
        // One recipient gives "number@name". Several give "N-Numbers@Broadcast", so three
        // recipients give "3-Numbers@Broadcast".
        QString recip;
        // Empty in every NoConnection row, even when a host was named.
        QString serverip;
        QString errorText;
        QString sentText;
    };
    const QString host = QStringLiteral("127.0.0.1");
    const QString one = QStringLiteral("15550100123@Anna Example");
    const Case cases[] = {
        {"one recipient taken",
         Outcome::Submitted,
         1,
         host,
         FaxStatus::InProgress,
         one,
         host,
         {},
         OneSent + Notice},
        {"two recipients taken",
         Outcome::Submitted,
         2,
         host,
         FaxStatus::Broadcast,
         QStringLiteral("2-Numbers@Broadcast"),
         host,
         {},
         SeveralSent + Notice},
        {"a broadcast host took eleven",
         Outcome::Submitted,
         11,
         QStringLiteral("::1"),
         FaxStatus::Broadcast,
         QStringLiteral("11-Numbers@Broadcast"),
         QStringLiteral("::1"),
         {},
         SeveralSent + Notice},
        {"credentials refused",
         Outcome::NotAuthorised,
         1,
         host,
         FaxStatus::CredentialsRefused,
         one,
         host,
         Refused,
         {}},
        {"credentials refused for several",
         Outcome::NotAuthorised,
         3,
         host,
         FaxStatus::CredentialsRefused,
         QStringLiteral("3-Numbers@Broadcast"),
         host,
         Refused,
         {}},
        {"no server reached",
         Outcome::NoConnection,
         1,
         {},
         FaxStatus::NoServer,
         one,
         {},
         Unreachable,
         {}},
        {"a host named without a connection is not recorded",
         Outcome::NoConnection,
         2,
         host,
         FaxStatus::NoServer,
         QStringLiteral("2-Numbers@Broadcast"),
         {},
         Unreachable,
         {}},
        {"broken off", Outcome::Failed, 1, host, std::nullopt, {}, {}, {}, {}},
    };
    // SCOPED_TRACE adds the case name to any failure, so a failed expectation points to its table
    // row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SubmissionResult result;
        result.outcome = c.outcome;
        result.host = c.host;
        result.numberPart = QStringLiteral("15550100123");
        // This text never appears in any expected errorText, so the message must be chosen from
        // the outcome alone.
        result.errorMessage = QStringLiteral("The connection was closed.");
        // The final 2 is expected to come back as the record's cptype.
        const SentFax fax{c.recipients, QStringLiteral("Anna Example"), QStringLiteral("Invoice"),
                          Key, 2};

        const SubmissionOutcome got = OutcomeOfSubmission(result, fax, &tagged);

        if (c.status) {
            FaxRecord expected;
            expected.recip = c.recip;
            expected.subject = QStringLiteral("Invoice");
            expected.status = *c.status;
            expected.correlation = Key;
            expected.serverip = c.serverip;
            expected.cptype = 2;
            // Expected to be 1 in every row, whatever the input.
            expected.driver = 1;
            EXPECT_EQ(got.record, expected);
        } else {
            EXPECT_FALSE(got.record.has_value());
        }
        EXPECT_EQ(got.errorText, c.errorText);
        // Both texts are compared even when empty, so a failure row must leave sentText empty and
        // a success row must leave errorText empty.
        EXPECT_EQ(got.sentText, c.sentText);
    }
}
