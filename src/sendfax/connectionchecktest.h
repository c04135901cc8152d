#pragma once

#include "dialogs/connectiontest.h"
#include "sending/connectioncheck.h"

// The settings dialog's connection test: a ConnectionCheck of the installation's [COMM] settings.
class ConnectionCheckTest : public ConnectionTest
{
    Q_OBJECT

public:
    explicit ConnectionCheckTest(QObject *parent = nullptr);

    void start() override;

    // The factory the settings dialog's openers hand in.
    static std::unique_ptr<ConnectionTest> make();

private:
    ConnectionCheck m_check;
};
