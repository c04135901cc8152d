#include "submissionclient.h"

#include "common/velquinerror.h"
#include "platform/socketqueue.h"
#include "sending/recipientlist.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

const QString NotAuthorisedReply = QStringLiteral("_USER_UNAUTH_");
const QString ReadyReply = QStringLiteral("READY");

// The transfer keeps at most this much unsent in the socket's buffers, so a page is handed
// over piece by piece as the connection takes it and no single event takes long.
constexpr qint64 HighWaterMark = 2 * Wire::MaxPieceSize;

// How often the send queue is looked at while the last bytes leave.
constexpr int DrainCheckMs = 20;

} // namespace

SubmissionClient::SubmissionClient(QObject *parent) : SubmissionClient(Clock::system(), parent) {}

SubmissionClient::SubmissionClient(Clock &clock, QObject *parent)
    : QObject(parent), fTimer(clock.createTimer([this] {
          // One time-out per start.
          fTimer->stop();
          onTimeout();
      })),
      fConnection(clock), fDrainTimer(clock.createTimer([this] { checkDrained(); }))
{
    fDrainTimer->setInterval(DrainCheckMs);
    // The TLS handshake gets the read time-out once the TCP connection is up.
    connect(&fConnection, &ServerConnection::connected, this,
            [this] { armTimeout(fReadTimeoutMs); });
    connect(&fConnection, &ServerConnection::ready, this, &SubmissionClient::onConnected);
    connect(&fConnection, &ServerConnection::failed, this, &SubmissionClient::onSocketError);
    connect(&fConnection, &ServerConnection::connectTimedOut, this, [this] {
        if (fState == State::Connecting)
            attemptFailed(QStringLiteral("The server %1 did not answer in time.").arg(fHost));
    });
}

SubmissionClient::~SubmissionClient() = default;

void SubmissionClient::armTimeout(int ms)
{
    fTimer->setInterval(ms);
    fTimer->start();
}

void SubmissionClient::setTimeouts(int connectMs, int readMs)
{
    fConnectTimeoutMs = connectMs;
    fReadTimeoutMs = readMs;
}

void SubmissionClient::setStallTimeout(int ms)
{
    fStallTimeoutMs = ms;
}

void SubmissionClient::start(SubmissionRequest request)
{
    Q_ASSERT(fState == State::Idle);
    fRequest = std::move(request);
    fResult = SubmissionResult();
    fState = State::Connecting;
    if (!fRequest.entries.isEmpty())
        fResult.numberPart = NumberPart(fRequest.entries.first());

    // Requests that cannot be sent whole end before anything goes to the server.
    QString problem;
    if (fRequest.entries.isEmpty())
        problem = QStringLiteral("There is no recipient to send the fax to.");
    else if (fRequest.coverPage && fRequest.coverPage->isEmpty())
        problem = QStringLiteral("The cover page could not be converted to a fax image. "
                                 "Nothing was sent.");
    else if (fRequest.pageCount < 0 || (fRequest.pageCount > 0 && !fRequest.pages))
        problem = QStringLiteral("The fax image has no pages to send.");
    else if (fRequest.settings.useSSL && !QSslSocket::supportsSsl())
        problem = QStringLiteral("TLS is not available: the OpenSSL library cannot be loaded.");
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }

    fHost = fRequest.entries.size() >= BroadcastFromEntries ? fRequest.settings.broadcastip
                                                            : fRequest.settings.serverip;
    fAttempt = 1;
    Q_EMIT statusLine(QStringLiteral("Connecting...please wait..."));
    if (StartReadingCaCertificates(fRequest.settings, this, [this] {
            if (fState == State::PreparingTls) // not cancelled meanwhile
                connectAttempt();
        })) {
        fState = State::PreparingTls;
        return;
    }
    connectAttempt();
}

void SubmissionClient::abort(const QString &message)
{
    if (!isRunning() || fState == State::Closing)
        return;
    // The connection itself is sound: what was sent so far is delivered before it closes.
    fResult.outcome = SubmissionResult::Outcome::Failed;
    fResult.errorMessage = message;
    beginClosing();
}

void SubmissionClient::cancel()
{
    switch (fState) {
    case State::Idle:
    case State::Done:
        return;
    case State::Closing:
        if (QTcpSocket *socket = fConnection.socket())
            socket->abort();
        closed();
        return;
    case State::PreparingTls:
    case State::Connecting:
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady:
    case State::Transferring:
    case State::Draining:
        fState = State::Done;
        fTimer->stop();
        fDrainTimer->stop();
        fConnection.drop();
        return;
    }
}

void SubmissionClient::connectAttempt()
{
    fState = State::Connecting;
    QString problem;
    if (!fConnection.open(fRequest.settings, fHost, fConnectTimeoutMs, &problem)) {
        finishWithoutConnection(SubmissionResult::Outcome::Failed, problem);
        return;
    }
    QTcpSocket *socket = fConnection.socket();
    if (QSslSocket *tls = fConnection.tlsSocket())
        connect(tls, &QSslSocket::encryptedBytesWritten, this,
                &SubmissionClient::onConnectionTookBytes);
    connect(socket, &QIODevice::readyRead, this, &SubmissionClient::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &SubmissionClient::onBytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, &SubmissionClient::onDisconnected);
}

void SubmissionClient::attemptFailed(const QString &reason)
{
    fTimer->stop();
    if (!fConnection.certificateProblem().isEmpty())
        fCertificateProblem = fConnection.certificateProblem();
    fConnection.drop();
    if (fAttempt == 1 && fRequest.entries.size() < BroadcastFromEntries) {
        // One more try on the second host, without status lines.
        fAttempt = 2;
        fHost = fRequest.settings.serverip2;
        connectAttempt();
        return;
    }
    if (!fCertificateProblem.isEmpty())
        finishWithoutConnection(SubmissionResult::Outcome::Failed, fCertificateProblem);
    else
        finishWithoutConnection(SubmissionResult::Outcome::NoConnection, reason);
}

void SubmissionClient::onConnected()
{
    if (fState != State::Connecting)
        return;
    fTimer->stop();
    if (fAttempt == 1)
        Q_EMIT statusLine(QStringLiteral("Connected."));
    fResult.host = fHost;
    if (fHost != fRequest.settings.serverip) {
        // The host that answered comes first next time. A file that cannot be written costs
        // the order of the hosts, not the fax.
        try {
            SwapServers(fRequest.settings);
        } catch (const VelquinError &e) {
            fResult.warning = e.message();
        }
    }
    write(Wire::EncodeTextLine(u"START_NEW_VER6"));
    write(Wire::EncodeTextLine(fRequest.username));
    write(Wire::EncodeTextLine(fRequest.password));
    fState = State::AwaitingCredentialsReply;
    armTimeout(fReadTimeoutMs);
    processInbox();
}

void SubmissionClient::onSocketError(const QString &reason)
{
    switch (fState) {
    case State::Connecting:
        attemptFailed(reason);
        break;
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady: {
        // A reply that came with the close still counts.
        fInbox += fConnection.socket()->readAll();
        processInbox();
        if (fState == State::AwaitingCredentialsReply || fState == State::AwaitingReady)
            fail(QStringLiteral("The connection to the server %1 was lost while waiting for its "
                                "reply: %2")
                     .arg(fHost, reason));
        break;
    }
    case State::Transferring:
    case State::Draining:
        fail(QStringLiteral("The connection to the server %1 was lost while sending the fax: %2")
                 .arg(fHost, reason));
        break;
    case State::Closing:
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
    QTcpSocket *socket = fConnection.socket();
    if (!socket)
        return;
    if (fState == State::AwaitingCredentialsReply || fState == State::AwaitingReady) {
        fInbox += socket->readAll();
        processInbox();
    } else {
        socket->readAll(); // nothing more is read from the server
    }
}

void SubmissionClient::processInbox()
{
    while (fState == State::AwaitingCredentialsReply || fState == State::AwaitingReady) {
        qsizetype consumed = 0;
        const auto result = fReader.feed(fInbox, &consumed);
        fInbox.remove(0, consumed);
        if (result == Wire::ReplyLineReader::Result::Incomplete)
            return;
        if (result == Wire::ReplyLineReader::Result::Bad) {
            fail(fReader.errorString());
            return;
        }
        handleReply(fReader.line());
    }
}

void SubmissionClient::handleReply(const QString &line)
{
    fTimer->stop();
    if (fState == State::AwaitingCredentialsReply) {
        if (line == NotAuthorisedReply) {
            fResult.outcome = SubmissionResult::Outcome::NotAuthorised;
            beginClosing();
            return;
        }
        sendHeader();
        return;
    }
    if (fState == State::AwaitingReady) {
        if (line != ReadyReply) {
            // No image is sent, yet the fax counts as submitted.
            fResult.outcome = SubmissionResult::Outcome::Submitted;
            beginClosing();
            return;
        }
        fResult.ready = true;
        Q_EMIT ready();
        if (fState == State::AwaitingReady) // the handler may have aborted
            startTransfer();
    }
}

void SubmissionClient::sendHeader()
{
    write(Wire::EncodeTextLine(fRequest.subject));
    write(Wire::EncodeInteger(static_cast<qint32>(fRequest.entries.size())));
    for (const QString &entry : std::as_const(fRequest.entries)) {
        fResult.numberPart = NumberPart(entry);
        write(Wire::EncodeTextLine(entry));
    }
    write(Wire::EncodeInteger(fRequest.pageCount + (fRequest.coverPage ? 1 : 0)));
    write(Wire::EncodeTextLine(fRequest.correlation));
    fState = State::AwaitingReady;
    armTimeout(fReadTimeoutMs);
    processInbox();
}

void SubmissionClient::startTransfer()
{
    fState = State::Transferring;
    fInbox.clear();
    fBlockCount = fRequest.pageCount + (fRequest.coverPage ? 1 : 0);
    fBlockIndex = -1;
    fBlockOffset = 0;
    fBlock.clear();
    armTimeout(fStallTimeoutMs);
    pump();
}

bool SubmissionClient::loadBlock()
{
    const int index = fBlockIndex;
    const bool cover = fRequest.coverPage.has_value();
    if (cover && index == 0) {
        Q_EMIT statusLine(QStringLiteral("Sending Cover Page..."));
        fProgressLineShown = true;
        emitProgress();
        fBlock = *fRequest.coverPage;
    } else {
        const int page = index - (cover ? 1 : 0);
        if (page == 0) {
            Q_EMIT statusLine(QStringLiteral("Sending your fax. Please wait..."));
            if (!fProgressLineShown) {
                fProgressLineShown = true;
                emitProgress();
            }
        }
        const PageResult result = fRequest.pages(page);
        if (fState != State::Transferring)
            return false;
        if (!result.ok) {
            abort(result.error.isEmpty()
                      ? QStringLiteral("Page %1 of the fax image could not be read.").arg(page + 1)
                      : result.error);
            return false;
        }
        fBlock = result.bytes;
    }
    fBlockOffset = 0;
    write(Wire::EncodeBlockHeader(static_cast<qint32>(fBlock.size())));
    return true;
}

qint64 SubmissionClient::pendingBytes() const
{
    const QSslSocket *tls = fConnection.tlsSocket();
    return fConnection.socket()->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void SubmissionClient::pump()
{
    bool loadedOne = false;
    while (fState == State::Transferring && pendingBytes() < HighWaterMark) {
        if (fBlockOffset < fBlock.size()) {
            const qsizetype piece = std::min(Wire::MaxPieceSize, fBlock.size() - fBlockOffset);
            write(fBlock.sliced(fBlockOffset, piece));
            fBlockOffset += piece;
            if (fBlockOffset == fBlock.size()) {
                ++fResult.blocksSent;
                fBlock.clear();
                fBlockOffset = 0;
            }
            continue;
        }
        if (fBlockIndex + 1 >= fBlockCount) {
            fBlockIndex = fBlockCount;
            if (pendingBytes() == 0)
                startDraining();
            return;
        }
        // One page is read per event, so reading pages never holds the event loop long.
        if (loadedOne) {
            if (!fPumpQueued) {
                fPumpQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        fPumpQueued = false;
                        pump();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        ++fBlockIndex;
        if (!loadBlock())
            return;
        loadedOne = true;
        if (fBlock.isEmpty())
            ++fResult.blocksSent;
    }
}

void SubmissionClient::startDraining()
{
    fState = State::Draining;
    fUnsentAtLastCheck = -1;
    checkDrained();
    if (fState == State::Draining)
        fDrainTimer->start();
}

// The bytes handed to the system may still sit in its send queue when the server has stopped
// reading; only an empty queue says the server's side has them all.
void SubmissionClient::checkDrained()
{
    if (fState != State::Draining)
        return;
    const std::optional<qint64> unsent =
        Platform::unsentSocketBytes(fConnection.socket()->socketDescriptor());
    // A system that cannot tell leaves the rest to the close, which still delivers it.
    if (!unsent || *unsent == 0) {
        transferDone();
        return;
    }
    // The queue shrinking means the server is still taking the fax: the stall bound starts anew.
    if (fUnsentAtLastCheck >= 0 && *unsent < fUnsentAtLastCheck)
        armTimeout(fStallTimeoutMs);
    fUnsentAtLastCheck = *unsent;
}

void SubmissionClient::transferDone()
{
    fDrainTimer->stop();
    emitProgress();
    Q_EMIT statusLine(QStringLiteral("Sending Done."));
    fResult.outcome = SubmissionResult::Outcome::Submitted;
    beginClosing();
}

void SubmissionClient::onBytesWritten(qint64 bytes)
{
    if (fState != State::Transferring)
        return;
    fResult.bytesSent += bytes;
    emitProgress();
    // Over TLS this only says the bytes were encrypted; what reached the connection is told by
    // encryptedBytesWritten.
    if (fConnection.tlsSocket())
        pump();
    else
        onConnectionTookBytes();
}

void SubmissionClient::onConnectionTookBytes()
{
    if (fState != State::Transferring)
        return;
    armTimeout(fStallTimeoutMs);
    pump();
}

void SubmissionClient::emitProgress()
{
    if (!fProgressLineShown)
        return;
    const int current = std::min(fBlockIndex + 1, fBlockCount);
    if (fBlockIndex >= fBlockCount)
        Q_EMIT progressLine(QStringLiteral("%1 of %1 pages sent, %2 bytes")
                                .arg(fBlockCount)
                                .arg(fResult.bytesSent));
    else
        Q_EMIT progressLine(QStringLiteral("Sending page %1 of %2, %3 bytes sent")
                                .arg(current)
                                .arg(fBlockCount)
                                .arg(fResult.bytesSent));
}

void SubmissionClient::onDisconnected()
{
    if (fState == State::Closing)
        closed();
    // Elsewhere the error signal that comes with the disconnection ends the exchange.
}

void SubmissionClient::onTimeout()
{
    switch (fState) {
    case State::Connecting:
        attemptFailed(QStringLiteral("The server %1 did not answer in time.").arg(fHost));
        break;
    case State::AwaitingCredentialsReply:
    case State::AwaitingReady:
        // A reply that does not come in time is the empty reply.
        handleReply(QString());
        break;
    case State::Closing:
        if (QTcpSocket *socket = fConnection.socket())
            socket->abort();
        closed();
        break;
    case State::Transferring:
    case State::Draining:
        fail(QStringLiteral("The server %1 stopped taking the fax: nothing could be sent for %2 "
                            "seconds. The fax was not sent; try again later.")
                 .arg(fHost)
                 .arg(fStallTimeoutMs / 1000.0));
        break;
    case State::Idle:
    case State::PreparingTls:
    case State::Done:
        break;
    }
}

void SubmissionClient::write(const QByteArray &bytes)
{
    fConnection.socket()->write(bytes);
}

void SubmissionClient::beginClosing()
{
    fState = State::Closing;
    fTimer->stop();
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    QTcpSocket *socket = fConnection.socket();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        closed();
        return;
    }
    armTimeout(fReadTimeoutMs);
    socket->disconnectFromHost();
    // A handler of the disconnection may have dropped the socket already.
    if (fState == State::Closing && fConnection.socket() &&
        fConnection.socket()->state() == QAbstractSocket::UnconnectedState)
        closed();
}

void SubmissionClient::closed()
{
    if (fState != State::Closing)
        return;
    fState = State::Done;
    fTimer->stop();
    fDrainTimer->stop();
    fConnection.drop();
    Q_EMIT statusLine(QStringLiteral("Disconnected."));
    Q_EMIT finished(fResult);
}

void SubmissionClient::fail(const QString &message)
{
    fResult.outcome = SubmissionResult::Outcome::Failed;
    fResult.errorMessage = message;
    fConnection.drop();
    fState = State::Closing;
    fTimer->stop();
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    closed();
}

void SubmissionClient::finishWithoutConnection(SubmissionResult::Outcome outcome,
                                               const QString &message)
{
    fResult.outcome = outcome;
    fResult.errorMessage = message;
    fResult.host.clear();
    fState = State::Closing;
    Q_EMIT statusLine(QStringLiteral("Disconnecting..."));
    closed();
}

void SubmissionClient::refuse(const QString &message)
{
    fResult.outcome = SubmissionResult::Outcome::Failed;
    fResult.errorMessage = message;
    fState = State::Done;
    // Reported from the event loop, so finished() never comes from inside start().
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT finished(fResult); }, Qt::QueuedConnection);
}
