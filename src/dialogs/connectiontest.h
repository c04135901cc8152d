#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One run of the connection test that the settings dialog shows, with the installation's
// connection settings as they are saved (read afresh at start()). The network side provides it;
// the dialog shows a line per step. Deleting it ends a running test without a further signal.
class ConnectionTest : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Passed,
        Failed,
        NotChecked // a step left out, or a note
    };

    using QObject::QObject;

    virtual void start() = 0;

Q_SIGNALS:
    void stepDone(ConnectionTest::Outcome outcome, const QString &step, const QString &message);
    void finished(bool passed);
};

using ConnectionTestFactory = std::function<std::unique_ptr<ConnectionTest>()>;
