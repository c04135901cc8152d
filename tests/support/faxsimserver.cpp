#include "faxsimserver.h"

#include "common/velquinerror.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

FaxSimServer::FaxSimServer(SimOptions options) : fOptions(std::move(options))
{
    fOptions.plainPort = 0;
    fOptions.sslPort = -1;
    fOptions.recordDir = fRecords.path();
}

FaxSimServer::~FaxSimServer() = default;

bool FaxSimServer::start()
{
    fSim = std::make_unique<FaxSim>(fOptions);
    try {
        fSim->listen(QSslConfiguration());
    } catch (const VelquinError &error) {
        ADD_FAILURE() << "the fax service cannot listen: " << error.message().toStdString();
        return false;
    }
    return true;
}

quint16 FaxSimServer::port() const
{
    return fSim ? fSim->plainPort() : 0;
}

std::optional<FaxSimProcess::Submission> FaxSimServer::waitForSubmission(int n, int timeoutMs) const
{
    return FaxSimRecords::waitForSubmission(fRecords.path(), n, timeoutMs);
}

int FaxSimServer::submissionCount() const
{
    return FaxSimRecords::submissionCount(fRecords.path());
}

int FaxSimServer::openConnections() const
{
    return fSim ? int(fSim->findChildren<SimSession *>().size()) : 0;
}
