/*
 * Runs one fax submission as a state machine driven by the connection's signals and one shared
 * timer, m_timer, which each step re-arms with its own bound. start() checks the request, may
 * first wait for the CA certificates to be read in the background, and then opens a connection,
 * retrying once on serverip2 when it fails. Replies collect in m_inbox and are cut into lines by
 * m_reader, which leads from credentials to header to READY. pump() then feeds the blocks to the
 * socket in pieces below a high-water mark, and checkDrained() polls the system's send queue until
 * it is empty. Every path ends in closed(), which emits finished() once, or in refuse() or
 * cancel().
 */
#include "submissionclient.h"

#include "common/backgroundtasks.h"
#include "common/velquinerror.h"
#include "platform/socketqueue.h"
#include "sending/recipientlist.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Compared whole against a reply line: only this exact text, in the credentials wait, counts as a
// refusal; any other line lets the header go out.
const QString NotAuthorisedReply = QStringLiteral("_USER_UNAUTH_");
// Any other line in the READY wait still ends the fax as Submitted, but without sending the image.
const QString ReadyReply = QStringLiteral("READY");

// The transfer keeps at most this much unsent in the socket's buffers, so a page is handed
// over piece by piece as the connection takes it and no single event takes long.
constexpr qint64 HighWaterMark = 2 * Wire::MaxPieceSize;

// How often the send queue is looked at while the last bytes leave.
constexpr int DrainCheckMs = 20;

} // namespace

// Delegates to the clock-taking constructor with the system clock.
SubmissionClient::SubmissionClient(QObject *parent) : SubmissionClient(Clock::system(), parent) {}

SubmissionClient::SubmissionClient(Clock &clock, QObject *parent)
    : QObject(parent), m_timer(clock.createTimer([this] {
          // One time-out per start.
          m_timer->stop();
          // onTimeout() picks the meaning of the time-out from the state at the moment it fires.
          onTimeout();
      })),
      m_connection(clock), m_drainTimer(clock.createTimer([this] { checkDrained(); })),
      m_tasks(std::make_unique<BackgroundTasks>(this))
{
    // checkDrained() is called at this interval until the queue is empty or the stall bound fires.
    m_drainTimer->setInterval(DrainCheckMs);
    // The TLS handshake gets the read time-out once the TCP connection is up.
    connect(&m_connection, &ServerConnection::connected, this,
            [this] { armTimeout(m_readTimeoutMs); });
    // onConnected() ignores a ready signal unless the state is Connecting, so one that comes late
    // after a time-out or a cancel does nothing.
    connect(&m_connection, &ServerConnection::ready, this, &SubmissionClient::onConnected);
    connect(&m_connection, &ServerConnection::failed, this, &SubmissionClient::onSocketError);
    // Only counts while connecting; once ready has moved the state on, a late connect time-out is
    // ignored.
    connect(&m_connection, &ServerConnection::connectTimedOut, this, [this] {
        if (m_state == State::Connecting)
            attemptFailed(QStringLiteral("The server %1 did not answer in time.").arg(m_host));
    });
}

SubmissionClient::~SubmissionClient() = default;

// Restarting the shared timer replaces whatever bound was pending, so each step waits on at most
// one bound.
void SubmissionClient::armTimeout(int ms)
{
    m_timer->setInterval(ms);
    m_timer->start();
}

// These values are read when a bound is next armed or a connection opened, so they must be set
// before start().
void SubmissionClient::setTimeouts(int connectMs, int readMs)
{
    m_connectTimeoutMs = connectMs;
    m_readTimeoutMs = readMs;
}

void SubmissionClient::setStallTimeout(int ms)
{
    m_stallTimeoutMs = ms;
}

void SubmissionClient::start(SubmissionRequest request)
{
    // Done never returns to Idle, so a second start() on the same object trips this assertion.
    Q_ASSERT(m_state == State::Idle);
    m_request = std::move(request);
    // A fresh result starts as Failed; every ending sets its own outcome.
    m_result = SubmissionResult();
    m_state = State::Connecting;
    // Gives the result a number part even for a refusal or a failed connection; sendHeader() later
    // overwrites it with each entry in turn.
    if (!m_request.entries.isEmpty())
        m_result.numberPart = NumberPart(m_request.entries.first());

    // Requests that cannot be sent whole end before anything goes to the server.
    QString problem;
    // The first problem that applies wins. For example, pageCount 2 with no page provider is
    // refused, while pageCount 0 with no cover page passes and sends zero blocks.
    if (m_request.entries.isEmpty())
        problem = QStringLiteral("There is no recipient to send the fax to.");
    else if (m_request.coverPage && m_request.coverPage->isEmpty())
        problem = QStringLiteral("The cover page could not be converted to a fax image. "
                                 "Nothing was sent.");
    else if (m_request.pageCount < 0 || (m_request.pageCount > 0 && !m_request.pages))
        problem = QStringLiteral("The fax image has no pages to send.");
    else if (m_request.settings.useSSL && !QSslSocket::supportsSsl())
        problem = QStringLiteral("TLS is not available: the OpenSSL library cannot be loaded.");
    if (!problem.isEmpty()) {
        // refuse() reports on the event loop, so the caller's connections to finished() see the
        // result after start() returns.
        refuse(problem);
        return;
    }

    // Example: 11 entries go to broadcastip, 10 entries to serverip.
    m_host = m_request.entries.size() >= BroadcastFromEntries ? m_request.settings.broadcastip
                                                              : m_request.settings.serverip;
    // Attempt 1 shows the connection status lines; the retry on the second host stays silent.
    m_attempt = 1;
    Q_EMIT statusLine(QStringLiteral("Connecting...please wait..."));
    // When the certificate read is started, the connection waits for it. The callback checks for
    // PreparingTls because cancel() sets Done, and a cancelled submission must not connect.
    if (StartReadingCaCertificates(m_request.settings, *m_tasks, [this] {
            if (m_state == State::PreparingTls) // not cancelled meanwhile
                connectAttempt();
        })) {
        m_state = State::PreparingTls;
        return;
    }
    connectAttempt();
}

void SubmissionClient::abort(const QString &message)
{
    if (!isRunning() || m_state == State::Closing)
        return;
    // The connection itself is sound: what was sent so far is delivered before it closes.
    m_result.outcome = SubmissionResult::Outcome::Failed;
    m_result.errorMessage = message;
    beginClosing();
}

void SubmissionClient::cancel()
{
    switch (m_state) {
    case State::Idle:
    case State::Done:
        return;
    case State::Closing:
        if (QTcpSocket *socket = m_connection.socket())
            socket->abort();
        closed();
        return;
    case State::PreparingTls:
    case State::Connecting:
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady:
    case State::Transferring:
    case State::Draining:
        m_state = State::Done;
        m_timer->stop();
        m_drainTimer->stop();
        m_connection.drop();
        return;
    }
}

void SubmissionClient::connectAttempt()
{
    // Also reached for the retry and after the certificate read, so the state is set here rather
    // than in start().
    m_state = State::Connecting;
    try {
        // An open that throws ends the submission at once, without the retry on the second host.
        m_connection.open(m_request.settings, m_host, m_connectTimeoutMs);
    } catch (const VelquinError &error) {
        finishWithoutConnection(SubmissionResult::Outcome::Failed, error.message());
        return;
    }
    QTcpSocket *socket = m_connection.socket();
    // Over TLS, encryptedBytesWritten says what reached the connection; a plain socket's
    // bytesWritten says the same on its own.
    if (QSslSocket *tls = m_connection.tlsSocket())
        connect(tls, &QSslSocket::encryptedBytesWritten, this,
                &SubmissionClient::onConnectionTookBytes);
    connect(socket, &QIODevice::readyRead, this, &SubmissionClient::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &SubmissionClient::onBytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, &SubmissionClient::onDisconnected);
}

void SubmissionClient::attemptFailed(const QString &reason)
{
    // Stopped first so the failed attempt's bound cannot fire during the next attempt.
    m_timer->stop();
    // Kept across attempts, so a certificate refused by the first host is still reported when the
    // second host merely does not answer.
    if (!m_connection.certificateProblem().isEmpty())
        m_certificateProblem = m_connection.certificateProblem();
    m_connection.drop();
    // Example: with 3 entries a failed serverip leads to serverip2; with 11 entries, or on the
    // second failure, the submission ends.
    if (m_attempt == 1 && m_request.entries.size() < BroadcastFromEntries) {
        // One more try on the second host, without status lines.
        m_attempt = 2;
        m_host = m_request.settings.serverip2;
        connectAttempt();
        return;
    }
    // A refused certificate is a failure with its own message, not a missing server.
    if (!m_certificateProblem.isEmpty())
        finishWithoutConnection(SubmissionResult::Outcome::Failed, m_certificateProblem);
    else
        finishWithoutConnection(SubmissionResult::Outcome::NoConnection, reason);
}

void SubmissionClient::onConnected()
{
    if (m_state != State::Connecting)
        return;
    m_timer->stop();
    // Only the first host's success is announced, matching the silent retry.
    if (m_attempt == 1)
        Q_EMIT statusLine(QStringLiteral("Connected."));
    m_result.host = m_host;
    // Runs when serverip2 or the broadcast host answered.
    if (m_host != m_request.settings.serverip) {
        // The host that answered comes first next time. A file that cannot be written costs
        // the order of the hosts, not the fax.
        try {
            SwapServers(m_request.settings);
        } catch (const VelquinError &e) {
            m_result.warning = e.message();
        }
    }
    // The three credential lines go out together; the reply is awaited in
    // AwaitingCredentialsReply.
    write(Wire::EncodeTextLine(u"START_NEW_VER6"));
    write(Wire::EncodeTextLine(m_request.username));
    write(Wire::EncodeTextLine(m_request.password));
    m_state = State::AwaitingCredentialsReply;
    armTimeout(m_readTimeoutMs);
    // Handles any reply bytes already held in m_inbox before more arrive.
    processInbox();
}

void SubmissionClient::onSocketError(const QString &reason)
{
    switch (m_state) {
    case State::Connecting:
        attemptFailed(reason);
        break;
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady: {
        // A reply that came with the close still counts.
        m_inbox += m_connection.socket()->readAll();
        processInbox();
        // If those bytes held the awaited reply, processInbox() has moved the state on and the
        // loss no longer matters.
        if (m_state == State::AwaitingCredentialsReply || m_state == State::AwaitingReady)
            fail(QStringLiteral("The connection to the server %1 was lost while waiting for its "
                                "reply: %2")
                     .arg(m_host, reason));
        break;
    }
    // Once blocks are going out, a lost connection fails the fax, since the server may lack part
    // of it.
    case State::Transferring:
    case State::Draining:
        fail(QStringLiteral("The connection to the server %1 was lost while sending the fax: %2")
                 .arg(m_host, reason));
        break;
    case State::Closing:
        // An error during the close just finishes it, keeping the outcome already set.
        closed();
        break;
    case State::Idle:
    case State::PreparingTls:
    case State::Done:
        break;
    }
}

void SubmissionClient::onReadyRead()
{
    QTcpSocket *socket = m_connection.socket();
    if (!socket)
        return;
    // Replies are read only in the two wait states; other bytes are discarded so they do not pile
    // up in the socket.
    if (m_state == State::AwaitingCredentialsReply || m_state == State::AwaitingReady) {
        m_inbox += socket->readAll();
        processInbox();
    } else {
        socket->readAll(); // nothing more is read from the server
    }
}

void SubmissionClient::processInbox()
{
    // Loops because one read may hold several replies: the credentials reply and READY can arrive
    // together, and each handled reply changes the state.
    while (m_state == State::AwaitingCredentialsReply || m_state == State::AwaitingReady) {
        qsizetype consumed = 0;
        // The reader takes what it needs of m_inbox and reports how much; the rest stays for the
        // next line.
        const auto result = m_reader.feed(m_inbox, &consumed);
        m_inbox.remove(0, consumed);
        if (result == Wire::ReplyLineReader::Result::Incomplete)
            return;
        if (result == Wire::ReplyLineReader::Result::Bad) {
            fail(m_reader.errorString());
            return;
        }
        // A complete line drives the state forward; if the state leaves the wait states, the loop
        // ends.
        handleReply(m_reader.line());
    }
}

void SubmissionClient::handleReply(const QString &line)
{
    // Any reply ends the current wait; the next step arms its own bound.
    m_timer->stop();
    if (m_state == State::AwaitingCredentialsReply) {
        // An empty line from a time-out is not this text, so a silent server gets the header too.
        if (line == NotAuthorisedReply) {
            m_result.outcome = SubmissionResult::Outcome::NotAuthorised;
            beginClosing();
            return;
        }
        sendHeader();
        return;
    }
    if (m_state == State::AwaitingReady) {
        // Example: "BUSY", or the empty reply after a time-out, ends as Submitted and the
        // connection closes with no page sent.
        if (line != ReadyReply) {
            // No image is sent, yet the fax counts as submitted.
            m_result.outcome = SubmissionResult::Outcome::Submitted;
            beginClosing();
            return;
        }
        m_result.ready = true;
        Q_EMIT ready();
        // A ready() handler may have called abort(), which moved the state to Closing.
        if (m_state == State::AwaitingReady) // the handler may have aborted
            startTransfer();
    }
}

void SubmissionClient::sendHeader()
{
    write(Wire::EncodeTextLine(m_request.subject));
    // The count goes out as a 32-bit integer, then each entry as its own line.
    write(Wire::EncodeInteger(static_cast<qint32>(m_request.entries.size())));
    for (const QString &entry : std::as_const(m_request.entries)) {
        // Overwritten per entry, so a submitted fax reports the last entry's number part.
        m_result.numberPart = NumberPart(entry);
        write(Wire::EncodeTextLine(entry));
    }
    // The announced count includes the cover page: 3 pages with a cover page announce 4.
    write(Wire::EncodeInteger(m_request.pageCount + (m_request.coverPage ? 1 : 0)));
    write(Wire::EncodeTextLine(m_request.correlation));
    m_state = State::AwaitingReady;
    armTimeout(m_readTimeoutMs);
    // Handles a READY that arrived with the credentials reply; the caller's loop then finds the
    // state moved on.
    processInbox();
}

void SubmissionClient::startTransfer()
{
    m_state = State::Transferring;
    // Nothing more is read from the server, so leftover reply bytes are dropped.
    m_inbox.clear();
    m_blockCount = m_request.pageCount + (m_request.coverPage ? 1 : 0);
    // -1 means no block is loaded yet; pump() increments before loading.
    m_blockIndex = -1;
    m_blockOffset = 0;
    m_block.clear();
    // From here the stall bound replaces the read bound.
    armTimeout(m_stallTimeoutMs);
    pump();
}

bool SubmissionClient::loadBlock()
{
    const int index = m_blockIndex;
    const bool cover = m_request.coverPage.has_value();
    if (cover && index == 0) {
        Q_EMIT statusLine(QStringLiteral("Sending Cover Page..."));
        m_progressLineShown = true;
        emitProgress();
        m_block = *m_request.coverPage;
    } else {
        // Block indices shift by one when there is a cover page: index 3 with a cover page is page
        // 2, the third page.
        const int page = index - (cover ? 1 : 0);
        if (page == 0) {
            Q_EMIT statusLine(QStringLiteral("Sending your fax. Please wait..."));
            // With a cover page, the progress line was already shown at index 0, so it is not
            // shown twice.
            if (!m_progressLineShown) {
                m_progressLineShown = true;
                emitProgress();
            }
        }
        QByteArray bytes;
        QString failure;
        try {
            bytes = m_request.pages(page);
        } catch (const std::exception &error) {
            // The exception's own message is preferred; the fallback numbers pages from 1.
            failure = failureMessage(error);
            if (failure.isEmpty())
                failure =
                    QStringLiteral("Page %1 of the fax image could not be read.").arg(page + 1);
        }
        // A handler of the status line emitted above may have cancelled or aborted the submission;
        // then nothing is written.
        if (m_state != State::Transferring)
            return false;
        if (!failure.isEmpty()) {
            // abort() closes gracefully, so the blocks already written still reach the server.
            abort(failure);
            return false;
        }
        m_block = std::move(bytes);
    }
    m_blockOffset = 0;
    // Each block is preceded by its length; an empty block is only this header.
    write(Wire::EncodeBlockHeader(static_cast<qint32>(m_block.size())));
    return true;
}

qint64 SubmissionClient::pendingBytes() const
{
    const QSslSocket *tls = m_connection.tlsSocket();
    // Over TLS, both the plain queue and the encrypted queue count as unsent.
    return m_connection.socket()->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void SubmissionClient::pump()
{
    bool loadedOne = false;
    // Called again from the write signals, so each call tops the socket up to the high-water mark
    // and returns.
    while (m_state == State::Transferring && pendingBytes() < HighWaterMark) {
        if (m_blockOffset < m_block.size()) {
            // Example: a block of two and a half pieces goes out as two full pieces and one half
            // piece.
            const qsizetype piece = std::min(Wire::MaxPieceSize, m_block.size() - m_blockOffset);
            write(m_block.sliced(m_blockOffset, piece));
            m_blockOffset += piece;
            if (m_blockOffset == m_block.size()) {
                // A block counts as sent once its last byte has been written to the socket.
                ++m_result.blocksSent;
                m_block.clear();
                m_blockOffset = 0;
            }
            continue;
        }
        if (m_blockIndex + 1 >= m_blockCount) {
            // Setting the index past the end makes emitProgress() report every page as sent.
            m_blockIndex = m_blockCount;
            // While bytes remain queued, the next write signal runs pump() again and returns here.
            if (pendingBytes() == 0)
                startDraining();
            return;
        }
        // One page is read per event, so reading pages never holds the event loop long.
        if (loadedOne) {
            // The flag keeps a second queued call from being added while one is pending.
            if (!m_pumpQueued) {
                m_pumpQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_pumpQueued = false;
                        pump();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        ++m_blockIndex;
        // False means the submission ended while the block was loading.
        if (!loadBlock())
            return;
        loadedOne = true;
        // An empty block has no bytes for the loop to write, so it is counted here.
        if (m_block.isEmpty())
            ++m_result.blocksSent;
    }
}

void SubmissionClient::startDraining()
{
    m_state = State::Draining;
    // -1 marks that there is no earlier reading to compare with.
    m_unsentAtLastCheck = -1;
    // Checked once at once, so an already empty queue finishes without waiting a tick.
    checkDrained();
    if (m_state == State::Draining)
        m_drainTimer->start();
}

// The bytes handed to the system may still sit in its send queue when the server has stopped
// reading; only an empty queue says the server's side has them all.
void SubmissionClient::checkDrained()
{
    if (m_state != State::Draining)
        return;
    const std::optional<qint64> unsent =
        Platform::unsentSocketBytes(m_connection.socket()->socketDescriptor());
    // A system that cannot tell leaves the rest to the close, which still delivers it.
    if (!unsent || *unsent == 0) {
        transferDone();
        return;
    }
    // The queue shrinking means the server is still taking the fax: the stall bound starts anew.
    if (m_unsentAtLastCheck >= 0 && *unsent < m_unsentAtLastCheck)
        armTimeout(m_stallTimeoutMs);
    m_unsentAtLastCheck = *unsent;
}

void SubmissionClient::transferDone()
{
    m_drainTimer->stop();
    // The block index is past the end here, so this is the final "N of N pages sent" line.
    emitProgress();
    Q_EMIT statusLine(QStringLiteral("Sending Done."));
    m_result.outcome = SubmissionResult::Outcome::Submitted;
    beginClosing();
}

void SubmissionClient::onBytesWritten(qint64 bytes)
{
    if (m_state != State::Transferring)
        return;
    // Counts the bytes the socket reports written, block headers included.
    m_result.bytesSent += bytes;
    emitProgress();
    // Over TLS this only says the bytes were encrypted; what reached the connection is told by
    // encryptedBytesWritten.
    if (m_connection.tlsSocket())
        pump();
    else
        onConnectionTookBytes();
}

void SubmissionClient::onConnectionTookBytes()
{
    if (m_state != State::Transferring)
        return;
    // Bytes taken by the connection prove progress, so the stall bound starts anew.
    armTimeout(m_stallTimeoutMs);
    pump();
}

void SubmissionClient::emitProgress()
{
    // No progress is reported until the first sending status line has appeared.
    if (!m_progressLineShown)
        return;
    // Example: index 1 of 4 shows "Sending page 2 of 4"; after the last block the index equals the
    // count and shows "4 of 4 pages sent".
    const int current = std::min(m_blockIndex + 1, m_blockCount);
    if (m_blockIndex >= m_blockCount)
        Q_EMIT progressLine(QStringLiteral("%1 of %1 pages sent, %2 bytes")
                                .arg(m_blockCount)
                                .arg(m_result.bytesSent));
    else
        Q_EMIT progressLine(QStringLiteral("Sending page %1 of %2, %3 bytes sent")
                                .arg(current)
                                .arg(m_blockCount)
                                .arg(m_result.bytesSent));
}

void SubmissionClient::onDisconnected()
{
    // A disconnect only matters while closing; in other states the error signal handles it.
    if (m_state == State::Closing)
        closed();
    // Elsewhere the error signal that comes with the disconnection ends the exchange.
}

void SubmissionClient::onTimeout()
{
    switch (m_state) {
    case State::Connecting:
        // May lead to the retry on the second host.
        attemptFailed(QStringLiteral("The server %1 did not answer in time.").arg(m_host));
        break;
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady:
        // A reply that does not come in time is the empty reply.
        handleReply(QString());
        break;
    case State::Closing:
        // A close that takes too long is cut short; the outcome stays as set.
        if (QTcpSocket *socket = m_connection.socket())
            socket->abort();
        closed();
        break;
    case State::Transferring:
    case State::Draining:
        fail(QStringLiteral("The server %1 stopped taking the fax: nothing could be sent for %2 "
                            "seconds. The fax was not sent; try again later.")
                 .arg(m_host)
                 .arg(m_stallTimeoutMs / 1000.0));
        break;
    case State::Idle:
    case State::PreparingTls:
    case State::Done:
        break;
    }
}

void SubmissionClient::write(const QByteArray &bytes)
{
    m_connection.socket()->write(bytes);
}

void SubmissionClient::beginClosing()
{
    m_state = State::Closing;
    m_timer->stop();
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    QTcpSocket *socket = m_connection.socket();
    // Without a live connection there is nothing to wait for, so the close is reported at once.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        closed();
        return;
    }
    // The read bound limits how long the close may take.
    armTimeout(m_readTimeoutMs);
    socket->disconnectFromHost();
    // A handler of the disconnection may have dropped the socket already.
    if (m_state == State::Closing && m_connection.socket() &&
        m_connection.socket()->state() == QAbstractSocket::UnconnectedState)
        closed();
}

void SubmissionClient::closed()
{
    // Runs once per submission; calls in any other state, including after cancel(), do nothing.
    if (m_state != State::Closing)
        return;
    // Done is set before the drop, so handlers reached during it find nothing to do.
    m_state = State::Done;
    m_timer->stop();
    m_drainTimer->stop();
    m_connection.drop();
    Q_EMIT statusLine(QStringLiteral("Disconnected."));
    // Emitted after the closing status lines, as the last signal.
    Q_EMIT finished(m_result);
}

void SubmissionClient::fail(const QString &message)
{
    m_result.outcome = SubmissionResult::Outcome::Failed;
    m_result.errorMessage = message;
    // Unlike abort(), the connection is dropped at once and unsent bytes are lost. Passing through
    // Closing lets closed() accept the ending.
    m_connection.drop();
    m_state = State::Closing;
    m_timer->stop();
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    closed();
}

void SubmissionClient::finishWithoutConnection(SubmissionResult::Outcome outcome,
                                               const QString &message)
{
    m_result.outcome = outcome;
    m_result.errorMessage = message;
    // No server took part, so no host is reported, even after a refused certificate.
    m_result.host.clear();
    m_state = State::Closing;
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    closed();
}

void SubmissionClient::refuse(const QString &message)
{
    m_result.outcome = SubmissionResult::Outcome::Failed;
    m_result.errorMessage = message;
    // Set straight to Done: no close status lines are emitted, only finished().
    m_state = State::Done;
    // Reported from the event loop, so finished() never comes from inside start().
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT finished(m_result); }, Qt::QueuedConnection);
}
