#include "faxsim.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

bool saveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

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

SimSession::SimSession(QTcpSocket *socket, const SimOptions &options, QDir records, bool tls,
                       QObject *parent)
    : QObject(parent), fSocket(socket), fOptions(options), fRecords(std::move(records)), fTls(tls)
{
    fSocket->setParent(this);
    fStatusTimer.setSingleShot(true);
    fStatusTimer.setTimerType(Qt::PreciseTimer);
    connect(&fStatusTimer, &QTimer::timeout, this, &SimSession::answerStatus);
    connect(fSocket, &QIODevice::readyRead, this, &SimSession::onReadyRead);
    connect(fSocket, &QAbstractSocket::disconnected, this, &SimSession::finish);
    connect(fSocket, &QAbstractSocket::errorOccurred, this, [this] {
        if (fSocket->state() != QAbstractSocket::ConnectedState)
            finish();
    });
    log(QStringLiteral("connection from %1 (%2)")
            .arg(fSocket->peerAddress().toString(), fTls ? u"TLS" : u"plain"));
    if (fSocket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SimSession::onReadyRead, Qt::QueuedConnection);
}

void SimSession::onReadyRead()
{
    if (fFinished || fStalled)
        return;
    fInbox += fSocket->readAll();
    process();
}

bool SimSession::takeLine(QString *line)
{
    qsizetype consumed = 0;
    const auto result = fReader.feed(fInbox, &consumed);
    fInbox.remove(0, consumed);
    if (result == Wire::ReplyLineReader::Result::Bad) {
        log(QStringLiteral("line too long; closing"));
        fSocket->abort();
        return false;
    }
    if (result != Wire::ReplyLineReader::Result::Ok)
        return false;
    *line = fReader.line();
    return true;
}

bool SimSession::takeInteger(qint32 *value)
{
    if (fInbox.size() < 4)
        return false;
    *value = Wire::DecodeInteger(fInbox);
    fInbox.remove(0, 4);
    return true;
}

void SimSession::process()
{
    while (!fFinished && fSocket->state() == QAbstractSocket::ConnectedState) {
        QString line;
        switch (fStep) {
        case Step::EntryCount:
            if (!takeInteger(&fEntryCount))
                return;
            fStep = fEntryCount > 0 ? Step::Entries : Step::PageCount;
            break;
        case Step::PageCount:
            if (!takeInteger(&fPageCount))
                return;
            fStep = Step::Correlation;
            break;
        case Step::BlockLength:
            if (!takeInteger(&fBlockLength))
                return;
            if (fBlockLength < 0) {
                log(QStringLiteral("negative block length; closing"));
                fSocket->abort();
                return;
            }
            fBlock.clear();
            fStep = Step::BlockData;
            if (fBlockLength == 0)
                finishBlock();
            break;
        case Step::BlockData: {
            const qsizetype want = fBlockLength - fBlock.size();
            const qsizetype take = std::min(want, fInbox.size());
            if (take == 0)
                return;
            fBlock += fInbox.first(take);
            fInbox.remove(0, take);
            if (fOptions.closeInBlock == fBlocksReceived + 1 && fBlock.size() * 2 >= fBlockLength &&
                fBlock.size() < fBlockLength) {
                log(QStringLiteral("cutting the connection in block %1").arg(fBlocksReceived + 1));
                fCut = true;
                fSocket->abort();
                return;
            }
            if (fBlock.size() == fBlockLength)
                finishBlock();
            break;
        }
        case Step::Ignore:
            fInbox.clear();
            return;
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
    switch (fStep) {
    case Step::FirstLine:
        if (line == u"START_NEW_VER6") {
            fSubmission = true;
            fFolder = nextSubmissionFolder(fRecords);
            log(QStringLiteral("submission into %1").arg(fFolder.path()));
            fStep = Step::User;
        } else if (line == u"GET_STATUS") {
            fStep = Step::StatusCorrelation;
        } else {
            log(QStringLiteral("unknown first line; closing"));
            fSocket->disconnectFromHost();
            fStep = Step::Ignore;
        }
        break;
    case Step::User:
        fUser = line;
        fStep = Step::Password;
        break;
    case Step::Password:
        // Only whether it matched is ever kept.
        fPasswordCheck = fOptions.expectedPassword.isEmpty()
                             ? QStringLiteral("not-checked")
                             : (line == fOptions.expectedPassword ? QStringLiteral("yes")
                                                                  : QStringLiteral("no"));
        answerCredentials();
        break;
    case Step::Subject:
        fSubject = line;
        fStep = Step::EntryCount;
        break;
    case Step::Entries:
        fEntries << line;
        if (fEntries.size() >= fEntryCount)
            fStep = Step::PageCount;
        break;
    case Step::Correlation:
        fCorrelation = line;
        rememberSubmission();
        answerReady();
        break;
    case Step::StatusCorrelation:
        fCorrelation = line;
        fStep = Step::Ignore;
        if (fOptions.statusSilent)
            log(QStringLiteral("status query for %1: staying silent").arg(line));
        else
            fStatusTimer.start(fOptions.statusDelayMs);
        break;
    default:
        break;
    }
}

void SimSession::answerCredentials()
{
    const bool refused = fOptions.refuseCredentials ||
                         (!fOptions.expectedUser.isEmpty() && fUser != fOptions.expectedUser) ||
                         fPasswordCheck == u"no";
    fCredentials = refused ? QStringLiteral("refused") : QStringLiteral("accepted");
    if (refused) {
        fReply1 = QStringLiteral("_USER_UNAUTH_");
        writeLine("_USER_UNAUTH_");
        fStep = Step::Ignore;
        fSocket->disconnectFromHost();
        return;
    }
    fStep = Step::Subject;
    if (fOptions.silentReply1) {
        fReply1 = QStringLiteral("(silent)");
    } else if (fOptions.longReply1 > 0) {
        fReply1 = QStringLiteral("(%1 bytes)").arg(fOptions.longReply1);
        writeLine(QByteArray(fOptions.longReply1, 'x'));
    } else {
        fReply1 = fOptions.reply1;
        writeLine(fOptions.reply1.toUtf8());
    }
}

void SimSession::answerReady()
{
    if (fOptions.silentReply2) {
        fReply2 = QStringLiteral("(silent)");
        fStep = Step::Ignore;
        return;
    }
    fReply2 = fOptions.reply2;
    writeLine(fOptions.reply2.toUtf8());
    if (fOptions.reply2 == u"READY" && fOptions.stallAfterReady) {
        stall();
    } else if (fOptions.reply2 == u"READY" && fPageCount > 0) {
        fStep = Step::BlockLength;
    } else {
        fStep = Step::Ignore;
        writeHeader();
    }
}

void SimSession::stall()
{
    log(QStringLiteral("stalling: nothing more is read from this connection"));
    fStalled = true;
    fStep = Step::Ignore;
    // Qt stops reading from the connection once its buffer is full, so the kernel's buffers
    // fill and the client's writes back up, as with a server or network path that hangs.
    fSocket->setReadBufferSize(1);
    // No block will ever arrive: the record is complete now.
    writeHeader();
}

void SimSession::rememberSubmission()
{
    QFile submitted(fRecords.filePath(QStringLiteral("submitted.txt")));
    if (submitted.open(QIODevice::Append))
        submitted.write(fCorrelation.toUtf8() + ' ' +
                        QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
}

qint32 SimSession::statusAnswer() const
{
    if (fOptions.finalAfterSec < 0)
        return fOptions.statusCode;
    // The record of submissions outlives the service, so faxes of an earlier run are known too.
    QFile submitted(fRecords.filePath(QStringLiteral("submitted.txt")));
    if (submitted.open(QIODevice::ReadOnly)) {
        const QByteArray key = fCorrelation.toUtf8();
        while (!submitted.atEnd()) {
            const QList<QByteArray> fields = submitted.readLine().trimmed().split(' ');
            if (fields.size() == 2 && fields[0] == key) {
                const qint64 age = QDateTime::currentSecsSinceEpoch() - fields[1].toLongLong();
                return age < fOptions.finalAfterSec ? fOptions.statusCode : fOptions.finalCode;
            }
        }
    }
    return fOptions.finalCode;
}

void SimSession::answerStatus()
{
    const qint32 answer = statusAnswer();
    log(QStringLiteral("status query for %1: answering %2").arg(fCorrelation).arg(answer));
    QFile logFile(fRecords.filePath(QStringLiteral("status-queries.txt")));
    if (logFile.open(QIODevice::Append))
        logFile.write(fCorrelation.toUtf8() + ' ' + QByteArray::number(answer) + '\n');
    fSocket->write(Wire::EncodeInteger(answer));
    fSocket->disconnectFromHost();
}

void SimSession::finishBlock()
{
    ++fBlocksReceived;
    const QString name =
        QStringLiteral("block-%1.bin").arg(fBlocksReceived, 2, 10, QLatin1Char('0'));
    if (!fOptions.discardBlocks && !saveFile(fFolder.filePath(name), fBlock))
        log(QStringLiteral("cannot write %1").arg(fFolder.filePath(name)));
    fBlock.clear();
    if (fBlocksReceived >= fPageCount) {
        fStep = Step::Ignore;
        writeHeader();
    } else {
        fStep = Step::BlockLength;
    }
}

void SimSession::writeLine(const QByteArray &bytes)
{
    fSocket->write(bytes + "\r\n");
}

void SimSession::writeHeader()
{
    if (!fSubmission)
        return;
    QByteArray text;
    auto add = [&text](const char *key, const QString &value) {
        text += key;
        text += ": ";
        text += value.toUtf8();
        text += '\n';
    };
    add("transport", fTls ? QStringLiteral("tls") : QStringLiteral("plain"));
    add("user", fUser);
    add("password-matches", fPasswordCheck);
    add("credentials", fCredentials);
    add("reply-1", fReply1);
    add("subject", fSubject);
    add("entry-count", QString::number(fEntryCount));
    for (const QString &entry : std::as_const(fEntries))
        add("entry", entry);
    add("pages", QString::number(fPageCount));
    add("correlation", fCorrelation);
    add("reply-2", fReply2);
    add("blocks", QString::number(fBlocksReceived));
    add("cut", fCut ? QStringLiteral("yes") : QStringLiteral("no"));
    add("stalled", fStalled ? QStringLiteral("yes") : QStringLiteral("no"));
    // The header is written last, whole, so a reader that sees it sees every block.
    if (!saveFile(fFolder.filePath(QStringLiteral("header.txt")), text))
        log(QStringLiteral("cannot write the header in %1").arg(fFolder.path()));
    fSubmission = false;
}

void SimSession::finish()
{
    if (fFinished)
        return;
    fFinished = true;
    writeHeader();
    log(QStringLiteral("connection closed"));
    Q_EMIT ended();
    deleteLater();
}

void SimSession::log(const QString &text) const
{
    const QByteArray line = QDateTime::currentDateTime().toString(u"hh:mm:ss.zzz").toUtf8() + ' ' +
                            text.toUtf8() + '\n';
    std::fputs(line.constData(), stderr);
}

FaxSim::FaxSim(SimOptions options, QObject *parent)
    : QObject(parent), fOptions(std::move(options)), fRecords(fOptions.recordDir)
{}

bool FaxSim::listen(const QSslConfiguration &tls, QString *error)
{
    QDir().mkpath(fRecords.path());
    if (fOptions.plainPort >= 0) {
        fPlain = new QTcpServer(this);
        if (!fPlain->listen(QHostAddress::LocalHost, static_cast<quint16>(fOptions.plainPort))) {
            *error = QStringLiteral("plain port %1: %2")
                         .arg(fOptions.plainPort)
                         .arg(fPlain->errorString());
            return false;
        }
        connect(fPlain, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = fPlain->nextPendingConnection())
                adopt(socket, false);
        });
    }
    if (fOptions.sslPort >= 0) {
        fSsl = new QSslServer(this);
        fSsl->setSslConfiguration(tls);
        connect(fSsl, &QSslServer::errorOccurred, this,
                [](QSslSocket *, QAbstractSocket::SocketError e) {
                    std::fprintf(stderr, "TLS connection failed (socket error %d)\n",
                                 static_cast<int>(e));
                });
        if (!fSsl->listen(QHostAddress::LocalHost, static_cast<quint16>(fOptions.sslPort))) {
            *error =
                QStringLiteral("TLS port %1: %2").arg(fOptions.sslPort).arg(fSsl->errorString());
            return false;
        }
        connect(fSsl, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = fSsl->nextPendingConnection())
                adopt(socket, true);
        });
    }
    return true;
}

quint16 FaxSim::plainPort() const
{
    return fPlain ? fPlain->serverPort() : 0;
}

quint16 FaxSim::sslPort() const
{
    return fSsl ? fSsl->serverPort() : 0;
}

void FaxSim::adopt(QTcpSocket *socket, bool tls)
{
    new SimSession(socket, fOptions, fRecords, tls, this);
}
