#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>

// The log datagram: one fixed-size UDP record that the service's log collector picks up from
// the local network. Layout, offsets in bytes, texts in the 8-bit code page, each a length byte
// and its characters with zeros after them:
//     0  255  message, up to 254 characters
//   255    7  file extension, up to 6 characters
//   262   33  the program file's name with its extension, up to 32 characters
//   295    1  reserved, zero
//   296    4  error flag, 32-bit little-endian: 1 for an error entry, else 0
class TFaxLog
{
public:
    static constexpr int RecordSize = 300;

    // Where the datagrams go: the limited broadcast address on port 12345, unless the
    // environment variable VELQUIN_LOG_TARGET names "host:port" ("[v6 address]:port" for IPv6).
    struct Target
    {
        QByteArray host;
        std::uint16_t port = 0;
    };
    static std::optional<Target> ParseTarget(QStringView text);
    // The target in effect; none when VELQUIN_LOG_TARGET is set but not a valid "host:port", so
    // a mistyped setting sends nothing rather than broadcasting.
    static std::optional<Target> CurrentTarget();

    // The record of one datagram.
    static QByteArray Record(const QString &message, const QString &fileExtension,
                             const QString &programFileName, bool isError);

    // Sends one datagram with these texts from a thread of its own, which ends and frees itself
    // when done; returns at once. A datagram that cannot be sent is dropped without notice.
    static void Create(const QString &fn, const QString &str, bool AisError);

    // How long the end of the program waits for datagrams still on their way.
    static constexpr std::chrono::milliseconds ExitWait{500};
    // Waits, at most bound, until every datagram created so far has been sent or dropped; true
    // when none is left. The threads that send them end with the process, so a program that
    // ends right after posting one waits here first.
    static bool WaitForDatagramsInFlight(std::chrono::milliseconds bound);

private:
    TFaxLog(const QString &fn, const QString &str, bool AisError, const Target &target);
    void Execute() const;

    QString fMessage;
    QString fFileExtension;
    bool fIsError = false;
    Target fTarget;
};

// Held for the whole of main: when it goes, the datagrams still on their way get up to
// TFaxLog::ExitWait to leave before the program ends.
class FaxLogExitWait
{
public:
    FaxLogExitWait() = default;
    ~FaxLogExitWait() { TFaxLog::WaitForDatagramsInFlight(TFaxLog::ExitWait); }
    FaxLogExitWait(const FaxLogExitWait &) = delete;
    FaxLogExitWait &operator=(const FaxLogExitWait &) = delete;
};

// Posts one log entry: fn ".web" sends a plain entry with the extension ".web"; any other fn an
// error entry with the extension ".err".
void PostFaxLog(const QString &fn, const QString &Message);
