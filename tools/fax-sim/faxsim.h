#pragma once

#include "sending/wireformat.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSslServer;
class QTcpServer;
class QTcpSocket;

// What the local fax service does, set from its command line.
struct SimOptions
{
    int plainPort = 0; // 0: pick a free port; -1: no plain listener
    int sslPort = 0;   // the same for TLS
    QString recordDir;
    QString expectedUser;     // empty: any user name
    QString expectedPassword; // empty: any password
    bool refuseCredentials = false;
    QString reply1 = QStringLiteral("OK");
    QString reply2 = QStringLiteral("READY");
    bool silentReply1 = false;
    bool silentReply2 = false;
    int longReply1 = 0;           // > 0: the credentials reply is a line of that many bytes
    int closeInBlock = 0;         // > 0: the connection is cut in the middle of that block (from 1)
    bool stallAfterReady = false; // after READY, read nothing more: the client's writes back up
    bool discardBlocks = false;   // count the blocks but write no block files
    qint32 statusCode = 1888;
    // >= 0: a fax answers statusCode until it is this many seconds old, finalCode afterwards (and
    // a fax this service does not know answers finalCode at once).
    int finalAfterSec = -1;
    qint32 finalCode = 0;
    int statusDelayMs = 0;
    bool statusSilent = false;
};

// One connection: a submission or a status query.
class SimSession : public QObject
{
    Q_OBJECT

public:
    SimSession(QTcpSocket *socket, const SimOptions &options, QDir records, bool tls,
               QObject *parent);

Q_SIGNALS:
    void ended();

private:
    enum class Step
    {
        FirstLine,
        User,
        Password,
        Subject,
        EntryCount,
        Entries,
        PageCount,
        Correlation,
        BlockLength,
        BlockData,
        StatusCorrelation,
        Ignore,
    };

    void onReadyRead();
    void process();
    bool takeLine(QString *line);
    bool takeInteger(qint32 *value);
    void handleLine(const QString &line);
    void answerCredentials();
    void answerReady();
    void stall();
    void rememberSubmission();
    qint32 statusAnswer() const;
    void answerStatus();
    void finishBlock();
    void writeLine(const QByteArray &bytes);
    void writeHeader();
    void finish();
    void log(const QString &text) const;

    QTcpSocket *m_socket;
    const SimOptions &m_options;
    QDir m_records;
    bool m_tls;
    Step m_step = Step::FirstLine;
    QByteArray m_inbox;
    Wire::ReplyLineReader m_reader;
    QTimer m_statusTimer;

    bool m_submission = false;
    QDir m_folder;
    QString m_user;
    QString m_passwordCheck;
    QString m_credentials;
    QString m_subject;
    qint32 m_entryCount = 0;
    QStringList m_entries;
    qint32 m_pageCount = 0;
    QString m_correlation;
    QString m_reply1;
    QString m_reply2;
    int m_blocksReceived = 0;
    qint32 m_blockLength = 0;
    QByteArray m_block;
    bool m_cut = false;
    bool m_stalled = false;
    bool m_finished = false;
};

// The local fax service: plain and TLS listeners on 127.0.0.1 answering the submission and
// GET_STATUS exchanges as the options script them, and recording each submission in a folder.
class FaxSim : public QObject
{
    Q_OBJECT

public:
    explicit FaxSim(SimOptions options, QObject *parent = nullptr);

    // Listens as the options say; throws VelquinError naming the port when a listener cannot be
    // opened.
    void listen(const QSslConfiguration &tls);
    quint16 plainPort() const;
    quint16 sslPort() const;

private:
    void adopt(QTcpSocket *socket, bool tls);

    SimOptions m_options;
    QDir m_records;
    QTcpServer *m_plain = nullptr;
    QSslServer *m_ssl = nullptr;
};
