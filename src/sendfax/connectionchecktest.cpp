/*
 * Adapts a ConnectionCheck to the settings dialog's ConnectionTest. Each step the check reports is
 * passed on with its step's name and an Outcome, and the check's end becomes a plain pass or fail.
 * start runs the check on the installation's connection settings.
 */
#include "connectionchecktest.h"

#include "sending/connectionsettings.h"

ConnectionCheckTest::ConnectionCheckTest(QObject *parent) : ConnectionTest(parent)
{
    connect(&m_check, &ConnectionCheck::stepDone, this,
            [this](ConnectionCheck::Step step, ConnectionCheck::Mark mark, const QString &message) {
                // Passed and Failed carry over; any other mark, such as Skipped or the Note given
                // for credentials, shows as NotChecked.
                const Outcome outcome = mark == ConnectionCheck::Mark::Passed ? Outcome::Passed
                                        : mark == ConnectionCheck::Mark::Failed
                                            ? Outcome::Failed
                                            : Outcome::NotChecked;
                Q_EMIT stepDone(outcome, ConnectionCheck::stepName(step), message);
            });
    connect(&m_check, &ConnectionCheck::finished, this, [this](ConnectionCheck::Failure failure) {
        // The test passed only when the check ended with no failure.
        Q_EMIT finished(failure == ConnectionCheck::Failure::None);
    });
}

void ConnectionCheckTest::start()
{
    m_check.start(ReadInstallationConnectionSettings());
}

std::unique_ptr<ConnectionTest> ConnectionCheckTest::make()
{
    return std::make_unique<ConnectionCheckTest>();
}
