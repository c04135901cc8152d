/*
 * Runs the fax service inside the test process. The constructor forces a plain port of 0, so the
 * service picks one, sets the SSL port to −1, and points the records at a temporary folder. start
 * creates the FaxSim and listens, turning a VelquinError into a test failure. Submissions are read
 * through FaxSimRecords.
 */
#include "faxsimserver.h"

#include "common/velquinerror.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

FaxSimServer::FaxSimServer(SimOptions options) : m_options(std::move(options))
{
    m_options.plainPort = 0;
    m_options.sslPort = -1;
    m_options.recordDir = m_records.path();
}

FaxSimServer::~FaxSimServer() = default;

bool FaxSimServer::start()
{
    m_sim = std::make_unique<FaxSim>(m_options);
    try {
        m_sim->listen(QSslConfiguration());
    } catch (const VelquinError &error) {
        ADD_FAILURE() << "the fax service cannot listen: " << error.message().toStdString();
        return false;
    }
    return true;
}

quint16 FaxSimServer::port() const
{
    return m_sim ? m_sim->plainPort() : 0;
}

std::optional<FaxSimProcess::Submission> FaxSimServer::waitForSubmission(int n, int timeoutMs) const
{
    return FaxSimRecords::waitForSubmission(m_records.path(), n, timeoutMs);
}

int FaxSimServer::submissionCount() const
{
    return FaxSimRecords::submissionCount(m_records.path());
}

int FaxSimServer::openConnections() const
{
    // Counts the SimSession objects still parented to the service.
    return m_sim ? int(m_sim->findChildren<SimSession *>().size()) : 0;
}
