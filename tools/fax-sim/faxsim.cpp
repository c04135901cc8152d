/*
 * Runs a scripted local fax service: FaxSim opens plain and TLS listeners on localhost and gives
 * each accepted socket to a new SimSession, which owns the socket and deletes itself when the
 * connection ends. Each session is a state machine driven by readyRead. Bytes collect in an inbox,
 * process() takes lines or 4-byte integers from it according to the current Step, and handleLine
 * moves the Step on and writes the replies the options choose. A submission gets its own numbered
 * folder with block files and a header.txt written once at the end. A GET_STATUS query gets one
 * integer back, looked up against submitted.txt in the records folder that all sessions share.
 */
#include "faxsim.h"

#include "common/velquinerror.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a partly written
// block or header never appears under its final name; a short write returns false before commit
// and the temporary is discarded.
bool saveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Counts up from submission-0001 and returns the first folder it manages to create; with 0001 and
// 0002 present it returns submission-0003, and past 9999 the name simply grows to five digits.
QDir nextSubmissionFolder(const QDir &records)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("submission-%1").arg(n, 4, 10, QLatin1Char('0'));
        // mkdir fails for an existing folder, so two sessions never share one.
        if (!records.exists(name) && records.mkdir(name))
            return QDir(records.filePath(name));
    }
}

} // namespace

// m_options refers to FaxSim's own options, so FaxSim must outlive every session; as the sessions
// are its children, they are destroyed with it.
SimSession::SimSession(QTcpSocket *socket, const SimOptions &options, QDir records, bool tls,
                       QObject *parent)
    : QObject(parent), m_socket(socket), m_options(options), m_records(std::move(records)),
      m_tls(tls)
{
    // Reparenting makes the socket die with the session.
    m_socket->setParent(this);
    // One status query gets one answer, statusDelayMs after its correlation line.
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_statusTimer, &QTimer::timeout, this, &SimSession::answerStatus);
    connect(m_socket, &QIODevice::readyRead, this, &SimSession::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &SimSession::finish);
    // errorOccurred can fire while the socket stays connected; only a lost connection ends the
    // session, and finish() ignores a second call when disconnected follows.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            finish();
    });
    log(QStringLiteral("connection from %1 (%2)")
            .arg(m_socket->peerAddress().toString(), m_tls ? u"TLS" : u"plain"));
    // Data that was already buffered before the connections were made raises no new readyRead, so
    // a read is queued for when the event loop runs after the constructor returns.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SimSession::onReadyRead, Qt::QueuedConnection);
}

void SimSession::onReadyRead()
{
    // After a stall nothing more is read, so the one-byte read buffer stays full; after finish the
    // session is about to be deleted.
    if (m_finished || m_stalled)
        return;
    m_inbox += m_socket->readAll();
    process();
}

// Hands the whole inbox to the reader and drops whatever it consumed. A line is produced only on
// Ok, Bad aborts the connection, and any other result returns false so that process() waits for
// more data.
bool SimSession::takeLine(QString *line)
{
    qsizetype consumed = 0;
    const auto result = m_reader.feed(m_inbox, &consumed);
    m_inbox.remove(0, consumed);
    if (result == Wire::ReplyLineReader::Result::Bad) {
        log(QStringLiteral("line too long; closing"));
        m_socket->abort();
        return false;
    }
    if (result != Wire::ReplyLineReader::Result::Ok)
        return false;
    *line = m_reader.line();
    return true;
}

// With fewer than four bytes buffered it waits; otherwise it decodes the front of the inbox with
// Wire::DecodeInteger and removes those four bytes.
bool SimSession::takeInteger(qint32 *value)
{
    if (m_inbox.size() < 4)
        return false;
    *value = Wire::DecodeInteger(m_inbox);
    m_inbox.remove(0, 4);
    return true;
}

void SimSession::process()
{
    // Each pass either consumes input and moves to another step, or returns to wait for the next
    // readyRead; an abort takes the socket out of ConnectedState and so also ends the loop.
    while (!m_finished && m_socket->state() == QAbstractSocket::ConnectedState) {
        QString line;
        switch (m_step) {
        case Step::EntryCount:
            if (!takeInteger(&m_entryCount))
                return;
            // A zero or negative count skips the entry lines; a count of 2 reads two lines in
            // Step::Entries before the page count.
            m_step = m_entryCount > 0 ? Step::Entries : Step::PageCount;
            break;
        case Step::PageCount:
            if (!takeInteger(&m_pageCount))
                return;
            m_step = Step::Correlation;
            break;
        case Step::BlockLength:
            if (!takeInteger(&m_blockLength))
                return;
            // A negative length would make the wanted byte count in BlockData negative.
            if (m_blockLength < 0) {
                log(QStringLiteral("negative block length; closing"));
                m_socket->abort();
                return;
            }
            m_block.clear();
            m_step = Step::BlockData;
            // An empty block is complete at once, and finishBlock chooses the next step.
            if (m_blockLength == 0)
                finishBlock();
            break;
        case Step::BlockData: {
            // A block may span many reads: with length 1000, 300 bytes held and 900 buffered, take
            // is 700 and the remaining 200 bytes start the next length.
            const qsizetype want = m_blockLength - m_block.size();
            const qsizetype take = std::min(want, m_inbox.size());
            // want is positive here, so zero means the inbox is empty.
            if (take == 0)
                return;
            m_block += m_inbox.first(take);
            m_inbox.remove(0, take);
            // Cuts only in the closeInBlock-th block (counted from 1), once at least half of it is
            // held but not all; for a 1000-byte block that is a read leaving 500 to 999 bytes. A
            // single read that completes the block from under half is saved normally.
            if (m_options.closeInBlock == m_blocksReceived + 1 &&
                m_block.size() * 2 >= m_blockLength && m_block.size() < m_blockLength) {
                log(QStringLiteral("cutting the connection in block %1").arg(m_blocksReceived + 1));
                m_cut = true;
                m_socket->abort();
                return;
            }
            if (m_block.size() == m_blockLength)
                finishBlock();
            break;
        }
        // Whatever the peer sends after the exchange is over is thrown away.
        case Step::Ignore:
            m_inbox.clear();
            return;
        // Every remaining step expects a text line.
        default:
            if (!takeLine(&line))
                return;
            handleLine(line);
            break;
        }
    }
}

void SimSession::handleLine(const QString &line)
{
    switch (m_step) {
    case Step::FirstLine:
        // The first line picks the exchange. A submission claims its folder at once, so even a
        // refused login leaves a folder and a header, written by finish().
        if (line == u"START_NEW_VER6") {
            m_submission = true;
            m_folder = nextSubmissionFolder(m_records);
            log(QStringLiteral("submission into %1").arg(m_folder.path()));
            m_step = Step::User;
        } else if (line == u"GET_STATUS") {
            m_step = Step::StatusCorrelation;
        } else {
            log(QStringLiteral("unknown first line; closing"));
            // disconnectFromHost lets queued writes go out first; Ignore swallows anything else
            // that arrives.
            m_socket->disconnectFromHost();
            m_step = Step::Ignore;
        }
        break;
    case Step::User:
        m_user = line;
        m_step = Step::Password;
        break;
    case Step::Password:
        // Only whether it matched is ever kept.
        m_passwordCheck = m_options.expectedPassword.isEmpty()
                              ? QStringLiteral("not-checked")
                              : (line == m_options.expectedPassword ? QStringLiteral("yes")
                                                                    : QStringLiteral("no"));
        answerCredentials();
        break;
    case Step::Subject:
        m_subject = line;
        m_step = Step::EntryCount;
        break;
    case Step::Entries:
        m_entries << line;
        // With a count of 3, the third line moves on to the page count.
        if (m_entries.size() >= m_entryCount)
            m_step = Step::PageCount;
        break;
    case Step::Correlation:
        m_correlation = line;
        // The submission is recorded before reply2 goes out, so a status query sent right after
        // READY already finds it; it is recorded even when reply2 is silent or not READY.
        rememberSubmission();
        answerReady();
        break;
    case Step::StatusCorrelation:
        m_correlation = line;
        m_step = Step::Ignore;
        // The timer calls answerStatus; with a delay of 0 that happens on the next pass of the
        // event loop. When silent, the connection stays open until the peer closes it.
        if (m_options.statusSilent)
            log(QStringLiteral("status query for %1: staying silent").arg(line));
        else
            m_statusTimer.start(m_options.statusDelayMs);
        break;
    default:
        break;
    }
}

void SimSession::answerCredentials()
{
    // Refused when any of three holds: refuseCredentials is set, an expected user name is set and
    // differs, or the password check said no.
    const bool refused = m_options.refuseCredentials ||
                         (!m_options.expectedUser.isEmpty() && m_user != m_options.expectedUser) ||
                         m_passwordCheck == u"no";
    m_credentials = refused ? QStringLiteral("refused") : QStringLiteral("accepted");
    if (refused) {
        m_reply1 = QStringLiteral("_USER_UNAUTH_");
        writeLine("_USER_UNAUTH_");
        m_step = Step::Ignore;
        m_socket->disconnectFromHost();
        return;
    }
    m_step = Step::Subject;
    // Every mode, silent included, moves on to Subject, so the client's following lines are still
    // read; longReply1 writes that many 'x' bytes plus the line end.
    if (m_options.silentReply1) {
        m_reply1 = QStringLiteral("(silent)");
    } else if (m_options.longReply1 > 0) {
        m_reply1 = QStringLiteral("(%1 bytes)").arg(m_options.longReply1);
        writeLine(QByteArray(m_options.longReply1, 'x'));
    } else {
        m_reply1 = m_options.reply1;
        writeLine(m_options.reply1.toUtf8());
    }
}

void SimSession::answerReady()
{
    // With no reply nothing more is read, and the header is written by finish() when the
    // connection ends.
    if (m_options.silentReply2) {
        m_reply2 = QStringLiteral("(silent)");
        m_step = Step::Ignore;
        return;
    }
    m_reply2 = m_options.reply2;
    writeLine(m_options.reply2.toUtf8());
    // Blocks follow only after READY with at least one page; any other reply, or zero pages,
    // completes the record at once.
    if (m_options.reply2 == u"READY" && m_options.stallAfterReady) {
        stall();
    } else if (m_options.reply2 == u"READY" && m_pageCount > 0) {
        m_step = Step::BlockLength;
    } else {
        m_step = Step::Ignore;
        writeHeader();
    }
}

void SimSession::stall()
{
    log(QStringLiteral("stalling: nothing more is read from this connection"));
    // m_stalled also makes onReadyRead return early.
    m_stalled = true;
    m_step = Step::Ignore;
    // Qt stops reading from the connection once its buffer is full, so the kernel's buffers
    // fill and the client's writes back up, as with a server or network path that hangs.
    m_socket->setReadBufferSize(1);
    // No block will ever arrive: the record is complete now.
    writeHeader();
}

void SimSession::rememberSubmission()
{
    // Appends one line per submission, the correlation and the current epoch seconds, to the
    // records root, which is shared by all sessions and kept between runs; if the file cannot be
    // opened, nothing is recorded.
    QFile submitted(m_records.filePath(QStringLiteral("submitted.txt")));
    if (submitted.open(QIODevice::Append))
        submitted.write(m_correlation.toUtf8() + ' ' +
                        QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
}

qint32 SimSession::statusAnswer() const
{
    // A negative finalAfterSec always answers statusCode. Otherwise the first line with this
    // correlation decides: with finalAfterSec 60, a fax taken 100 s ago gets finalCode and one
    // taken 20 s ago gets statusCode. An unknown correlation or an unreadable file gets finalCode.
    if (m_options.finalAfterSec < 0)
        return m_options.statusCode;
    // The record of submissions outlives the service, so faxes of an earlier run are known too.
    QFile submitted(m_records.filePath(QStringLiteral("submitted.txt")));
    if (submitted.open(QIODevice::ReadOnly)) {
        const QByteArray key = m_correlation.toUtf8();
        while (!submitted.atEnd()) {
            const QList<QByteArray> fields = submitted.readLine().trimmed().split(' ');
            if (fields.size() == 2 && fields[0] == key) {
                const qint64 age = QDateTime::currentSecsSinceEpoch() - fields[1].toLongLong();
                return age < m_options.finalAfterSec ? m_options.statusCode : m_options.finalCode;
            }
        }
    }
    return m_options.finalCode;
}

void SimSession::answerStatus()
{
    const qint32 answer = statusAnswer();
    log(QStringLiteral("status query for %1: answering %2").arg(m_correlation).arg(answer));
    // Every answered query is appended to status-queries.txt as the correlation and the code.
    QFile logFile(m_records.filePath(QStringLiteral("status-queries.txt")));
    if (logFile.open(QIODevice::Append))
        logFile.write(m_correlation.toUtf8() + ' ' + QByteArray::number(answer) + '\n');
    // The answer is the bare 4-byte integer with no line end, followed by the close.
    m_socket->write(Wire::EncodeInteger(answer));
    m_socket->disconnectFromHost();
}

void SimSession::finishBlock()
{
    // Blocks are numbered from 1 with at least two digits: block-01.bin, and block-100.bin for the
    // hundredth.
    ++m_blocksReceived;
    const QString name =
        QStringLiteral("block-%1.bin").arg(m_blocksReceived, 2, 10, QLatin1Char('0'));
    // A failed write is only logged; the block still counts.
    if (!m_options.discardBlocks && !saveFile(m_folder.filePath(name), m_block))
        log(QStringLiteral("cannot write %1").arg(m_folder.filePath(name)));
    m_block.clear();
    // Once pageCount blocks have arrived the record is complete and further input is ignored.
    if (m_blocksReceived >= m_pageCount) {
        m_step = Step::Ignore;
        writeHeader();
    } else {
        m_step = Step::BlockLength;
    }
}

void SimSession::writeLine(const QByteArray &bytes)
{
    // Every text reply ends with CR LF.
    m_socket->write(bytes + "\r\n");
}

void SimSession::writeHeader()
{
    // stall, answerReady, finishBlock and finish can all get here; clearing m_submission at the
    // end keeps the header to a single write, and status queries never set it, so they write none.
    if (!m_submission)
        return;
    QByteArray text;
    auto add = [&text](const char *key, const QString &value) {
        text += key;
        text += ": ";
        text += value.toUtf8();
        text += '\n';
    };
    add("transport", m_tls ? QStringLiteral("tls") : QStringLiteral("plain"));
    add("user", m_user);
    add("password-matches", m_passwordCheck);
    add("credentials", m_credentials);
    add("reply-1", m_reply1);
    add("subject", m_subject);
    add("entry-count", QString::number(m_entryCount));
    for (const QString &entry : std::as_const(m_entries))
        add("entry", entry);
    add("pages", QString::number(m_pageCount));
    add("correlation", m_correlation);
    add("reply-2", m_reply2);
    add("blocks", QString::number(m_blocksReceived));
    add("cut", m_cut ? QStringLiteral("yes") : QStringLiteral("no"));
    add("stalled", m_stalled ? QStringLiteral("yes") : QStringLiteral("no"));
    // The header is written last, whole, so a reader that sees it sees every block.
    if (!saveFile(m_folder.filePath(QStringLiteral("header.txt")), text))
        log(QStringLiteral("cannot write the header in %1").arg(m_folder.path()));
    m_submission = false;
}

void SimSession::finish()
{
    // Both disconnected and errorOccurred can lead here.
    if (m_finished)
        return;
    m_finished = true;
    writeHeader();
    log(QStringLiteral("connection closed"));
    // finish runs inside the socket's own signal, so the session and its child socket are deleted
    // later from the event loop rather than at once.
    Q_EMIT ended();
    deleteLater();
}

void SimSession::log(const QString &text) const
{
    // Log lines carry the local time to the millisecond and go to stderr.
    const QByteArray line = QDateTime::currentDateTime().toString(u"hh:mm:ss.zzz").toUtf8() + ' ' +
                            text.toUtf8() + '\n';
    std::fputs(line.constData(), stderr);
}

FaxSim::FaxSim(SimOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_records(m_options.recordDir)
{}

void FaxSim::listen(const QSslConfiguration &tls)
{
    // Creates the records folder, with any missing parents, before the listeners open.
    QDir().mkpath(m_records.path());
    // A negative port means no listener, and 0 lets the system pick one, which plainPort() then
    // reports.
    if (m_options.plainPort >= 0) {
        m_plain = new QTcpServer(this);
        if (!m_plain->listen(QHostAddress::LocalHost, static_cast<quint16>(m_options.plainPort))) {
            throw VelquinError(QStringLiteral("plain port %1: %2")
                                   .arg(m_options.plainPort)
                                   .arg(m_plain->errorString()));
        }
        // Takes every pending connection, since one signal can stand for several.
        connect(m_plain, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_plain->nextPendingConnection())
                adopt(socket, false);
        });
    }
    if (m_options.sslPort >= 0) {
        m_ssl = new QSslServer(this);
        m_ssl->setSslConfiguration(tls);
        // Failed TLS connections are only reported, as their socket error number, on stderr.
        connect(m_ssl, &QSslServer::errorOccurred, this,
                [](QSslSocket *, QAbstractSocket::SocketError e) {
                    std::fprintf(stderr, "TLS connection failed (socket error %d)\n",
                                 static_cast<int>(e));
                });
        if (!m_ssl->listen(QHostAddress::LocalHost, static_cast<quint16>(m_options.sslPort))) {
            throw VelquinError(
                QStringLiteral("TLS port %1: %2").arg(m_options.sslPort).arg(m_ssl->errorString()));
        }
        connect(m_ssl, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_ssl->nextPendingConnection())
                adopt(socket, true);
        });
    }
}

quint16 FaxSim::plainPort() const
{
    // Returns 0 when there is no listener.
    return m_plain ? m_plain->serverPort() : 0;
}

quint16 FaxSim::sslPort() const
{
    return m_ssl ? m_ssl->serverPort() : 0;
}

void FaxSim::adopt(QTcpSocket *socket, bool tls)
{
    // The session is parented to FaxSim and deletes itself in finish(), so no pointer to it is
    // kept.
    new SimSession(socket, m_options, m_records, tls, this);
}
