#pragma once

#include "faxsim.h"
#include "faxsimprocess.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

// The local fax service inside the test's own process, plain TCP on 127.0.0.1 at a port it
// picks, scripted by the service's options: for tests that need a server to talk to but neither
// TLS nor the service's own process. It answers on the test's event loop, so a test waits with
// TestSupport::waitFor (or waitForSubmission), never with a blocking call.
class FaxSimServer
{
public:
    explicit FaxSimServer(SimOptions options = {});
    ~FaxSimServer();

    // Listens; false (and a test failure) when it cannot.
    bool start();
    quint16 port() const;

    std::optional<FaxSimProcess::Submission> waitForSubmission(int n, int timeoutMs = 10000) const;
    int submissionCount() const;
    // Connections the service has not seen closed yet.
    int openConnections() const;

private:
    QTemporaryDir m_records;
    SimOptions m_options;
    std::unique_ptr<FaxSim> m_sim;
};
