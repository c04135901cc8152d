#pragma once

#include <QString>

#include <stdexcept>

// The error the client raises where an operation fails with a message for the user (a failed
// ini write, a job file that cannot be deleted). Windows catch it at their event handlers and
// show it through the default error display; it never crosses the Qt event loop.
class VelquinError : public std::runtime_error
{
public:
    explicit VelquinError(const QString &message)
        : std::runtime_error(message.toStdString()), fMessage(message)
    {}
    const QString &Message() const { return fMessage; }

private:
    QString fMessage;
};
