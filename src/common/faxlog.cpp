/*
 * Builds and sends log datagrams. Create resolves the target, counts the datagram in InFlight and
 * hands a copy of a TFaxLog to a detached thread. That thread's Execute builds the fixed record,
 * sends it and marks it done. WaitForDatagramsInFlight sleeps on InFlight's condition until the
 * count is back at zero or the bound passes, which FaxLogExitWait relies on at the end of main.
 * putText fills the record at fixed offsets of a zeroed 300-byte buffer.
 */
#include "faxlog.h"

#include "platform/codepage.h"
#include "platform/datagram.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QtEndian>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint16_t DefaultPort = 12345;
constexpr char BroadcastAddress[] = "255.255.255.255";

// One text field: a length byte and at most maxChars characters of the code page.
void putText(QByteArray &record, int offset, int maxChars, const QString &text)
{
    // The cut is in code-page bytes, one per character, so the length byte never exceeds maxChars,
    // for example 254 for the message.
    const QByteArray bytes = CodePage::fromUnicode(text).left(maxChars);
    record[offset] = char(bytes.size());
    // The characters follow the length byte. The rest of the field keeps the zeros the buffer was
    // made with.
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset + 1);
}

// The datagrams whose threads have not ended yet.
struct InFlight
{
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;

    void add()
    {
        const std::lock_guard lock(mutex);
        ++count;
    }
    void done()
    {
        const std::lock_guard lock(mutex);
        // Notified only on reaching zero, the one state the waiter's predicate tests.
        if (--count == 0)
            none.notify_all();
    }
};

InFlight &inFlight()
{
    // Never destroyed: a thread that outlives the wait at the end still finds it.
    static InFlight *const state = new InFlight;
    return *state;
}

} // namespace

std::optional<TFaxLog::Target> TFaxLog::ParseTarget(QStringView text)
{
    // The last colon splits host from port, so "[::1]:514" gives host "::1" and port 514.
    const qsizetype colon = text.lastIndexOf(u':');
    // Also refuses a colon with nothing before it, such as ":514".
    if (colon <= 0)
        return std::nullopt;
    QStringView host = text.first(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    else if (host.contains(u':') || host.contains(u'['))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    // An empty or non-numeric port, as in "host:", fails toUInt.
    const uint port = text.sliced(colon + 1).toUInt(&ok);
    if (host.isEmpty() || !ok || port == 0 || port > 65535)
        return std::nullopt;
    for (const QChar c : host) {
        // Only ASCII without blanks gets through, so toLatin1 loses nothing.
        if (c.unicode() > 127 || c.isSpace())
            return std::nullopt;
    }
    return Target{host.toLatin1(), std::uint16_t(port)};
}

std::optional<TFaxLog::Target> TFaxLog::CurrentTarget()
{
    if (!qEnvironmentVariableIsSet("VELQUIN_LOG_TARGET"))
        return Target{QByteArray(BroadcastAddress), DefaultPort};
    return ParseTarget(qEnvironmentVariable("VELQUIN_LOG_TARGET"));
}

QByteArray TFaxLog::Record(const QString &message, const QString &fileExtension,
                           const QString &programFileName, bool isError)
{
    QByteArray record(RecordSize, '\0');
    putText(record, 0, 254, message);
    putText(record, 255, 6, fileExtension);
    putText(record, 262, 32, programFileName);
    // The flag fills bytes 296 to 299, the last four of the record; byte 295 stays zero.
    qToLittleEndian<qint32>(isError ? 1 : 0, record.data() + 296);
    return record;
}

TFaxLog::TFaxLog(const QString &fn, const QString &str, bool AisError, const Target &target)
    : fMessage(str), fFileExtension(fn), fIsError(AisError), fTarget(target)
{}

void TFaxLog::Create(const QString &fn, const QString &str, bool AisError)
{
    const std::optional<Target> target = CurrentTarget();
    if (!target)
        return;
    // Counted before the thread starts, so a wait begun right after Create already sees this
    // datagram.
    inFlight().add();
    try {
        // The lambda owns its own copy of the entry, so the caller's strings may go at once.
        std::thread([log = TFaxLog(fn, str, AisError, *target)] {
            log.Execute();
            inFlight().done();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the entry is dropped like any other that cannot be sent.
        inFlight().done();
    }
}

bool TFaxLog::WaitForDatagramsInFlight(std::chrono::milliseconds bound)
{
    InFlight &state = inFlight();
    std::unique_lock lock(state.mutex);
    // The predicate makes a wakeup without a change wait on, and its value at the bound is what is
    // returned.
    return state.none.wait_for(lock, bound, [&state] { return state.count == 0; });
}

void TFaxLog::Execute() const
{
    try {
        const QString program = QFileInfo(Platform::executablePath()).fileName();
        Platform::sendDatagram(fTarget.host, fTarget.port,
                               Record(fMessage, fFileExtension, program, fIsError));
    } catch (const std::bad_alloc &) {
        // Dropped, as a datagram that cannot be sent is.
    }
}

void PostFaxLog(const QString &fn, const QString &Message)
{
    // The comparison is exact, so ".WEB" or any other fn is posted as an error entry.
    if (fn == u".web")
        TFaxLog::Create(QStringLiteral(".web"), Message, false);
    else
        TFaxLog::Create(QStringLiteral(".err"), Message, true);
}
