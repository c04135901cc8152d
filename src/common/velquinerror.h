#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// How a failure travels in Velquin.
//
// An operation that cannot do its work throws VelquinError with one line the user can act on,
// naming what failed and why ("Cannot write the list to /tmp/x.txt: No space left on device").
// The message is made where the reason is known; code between that place and the user passes
// the exception on untouched. It becomes a message for the user in one of three places only:
// a window's handler (MessageDlg's ShowException), a tool's main (printed, exit 1), and the
// end of background work (BackgroundTasks hands the message to the caller's thread as a failed
// Outcome). Running out of memory travels the same way, as std::bad_alloc.
//
// Where the design says an operation reports failure by its result (ConvertTiffToFax's bool),
// it catches at its own boundary and returns that result.
class VelquinError : public std::runtime_error
{
public:
    explicit VelquinError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The message for the user of a failure caught as error: VelquinError's own message, "Not
// enough memory." for std::bad_alloc, otherwise what() as the local encoding reads it.
QString failureMessage(const std::exception &error);
// The same for a failure caught as an exception_ptr; "Unknown error." for one that is not a
// std::exception.
QString failureMessage(std::exception_ptr error);
