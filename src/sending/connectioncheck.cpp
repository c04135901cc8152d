/*
 * Checks a fax server connection step by step and reports each step with stepDone. start clears
 * the previous result and queues the name lookup. The check then moves through Resolving,
 * PreparingTls (CA certificates read in the background), Connecting, Handshaking (only when SSL is
 * on) and AwaitingAnswer, where a status query must get a four-byte answer. A failing step marks
 * the steps after it Skipped, and every run ends in finish, which adds a note on credentials and
 * emits finished. One timer serves every phase with its own interval. A generation counter, raised
 * by cancel, makes callbacks of an abandoned run ignore themselves.
 */
#include "connectioncheck.h"

#include "common/backgroundtasks.h"
#include "common/velquinerror.h"
#include "sending/statusexchange.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

namespace {

// The key of no fax: the service answers the query with some status code without knowing it.
const QString NoFaxKey = QString(32, u'0');

const QString IniName = QStringLiteral("the [COMM] section of the installation's ini/params.ini");

// The lookup that asks the system resolver through QHostInfo; the id it returns is the one abort
// hands back to cancel that lookup.
class SystemHostLookup : public HostLookup
{
public:
    int lookup(const QString &name, QObject *context,
               std::function<void(const QHostInfo &)> done) override
    {
        return QHostInfo::lookupHost(name, context, std::move(done));
    }
    void abort(int id) override { QHostInfo::abortHostLookup(id); }
};

// Letters, digits, hyphens and underscores in dot-separated labels of 1 to 63 characters, after
// an international name is put in its ASCII form. Anything else is never looked up.
bool isHostName(const QString &name)
{
    const QByteArray ace = QUrl::toAce(name);
    // An empty ACE form means the name could not be converted; 253 characters is the longest a
    // whole domain name may be.
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    // A label starts and ends with a letter, digit or underscore, with at most 61 characters
    // between, so 1 to 63 in all: "mail-1" matches, "-a" and "a-" do not.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}"
                                                         "[A-Za-z0-9_])?$"));
    QString text = QString::fromLatin1(ace);
    // A trailing dot would leave an empty last label that fails the pattern; "a..b" still fails on
    // its empty middle label.
    if (text.endsWith(u'.'))
        text.chop(1);
    const QStringList labels = text.split(u'.');
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

// The names a certificate is made out for: its subject alternative names when it has any,
// otherwise its common names, each once, for the host name mismatch message.
QString certificateNames(const QSslCertificate &certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        names << it.value();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    names.removeDuplicates();
    return names.isEmpty() ? QStringLiteral("no host name") : names.join(QStringLiteral(", "));
}

} // namespace

// A single resolver object, shared by every check made with the default constructor.
HostLookup &HostLookup::system()
{
    static SystemHostLookup lookup;
    return lookup;
}

ConnectionCheck::ConnectionCheck(QObject *parent)
    : ConnectionCheck(Clock::system(), HostLookup::system(), parent)
{}

// The timer always calls onTimeout, and onTimeout decides by the current state what ran out. The
// background tasks are owned here so the CA certificate reading ends with the check.
ConnectionCheck::ConnectionCheck(Clock &clock, HostLookup &lookup, QObject *parent)
    : QObject(parent), m_lookup(lookup), m_timer(clock.createTimer([this] { onTimeout(); })),
      m_connection(clock), m_tasks(std::make_unique<BackgroundTasks>(this))
{
    connect(&m_connection, &ServerConnection::connected, this, &ConnectionCheck::onConnected);
    connect(&m_connection, &ServerConnection::ready, this, &ConnectionCheck::onReady);
    connect(&m_connection, &ServerConnection::failed, this, &ConnectionCheck::onFailed);
    // This timeout belongs to the connect phase only; one arriving in any other state, or after a
    // cancel, is ignored.
    connect(&m_connection, &ServerConnection::connectTimedOut, this, [this] {
        if (m_state == State::Connecting)
            fail(Step::Connect, Failure::TimedOut,
                 QStringLiteral("%1 did not accept a connection within %2 ms. A firewall may "
                                "drop the connection, or the host is switched off.")
                     .arg(where())
                     .arg(ConnectTimeoutMs));
    });
}

ConnectionCheck::~ConnectionCheck()
{
    // Aborts a pending lookup and drops the connection, so no callback reaches a destroyed check.
    cancel();
}

int ConnectionCheck::exitStatus(Failure failure)
{
    // Each failure gets its own status number, with 0 for none; a value outside the enum gives 1.
    switch (failure) {
    case Failure::None:
        return 0;
    case Failure::UnknownHost:
        return 2;
    case Failure::Unreachable:
        return 3;
    case Failure::TimedOut:
        return 4;
    case Failure::Tls:
        return 5;
    case Failure::NoStatus:
        return 6;
    }
    return 1;
}

QString ConnectionCheck::stepName(Step step)
{
    switch (step) {
    case Step::Resolve:
        return QStringLiteral("Host name");
    case Step::Connect:
        return QStringLiteral("Connection");
    case Step::Tls:
        return QStringLiteral("TLS");
    case Step::Status:
        return QStringLiteral("Fax service");
    case Step::Credentials:
        return QStringLiteral("User name and password");
    }
    return {};
}

void ConnectionCheck::start(const ConnectionSettings &settings)
{
    // Cancelling first raises the generation, so every callback still pending from an earlier run
    // drops out.
    cancel();
    m_settings = settings;
    m_host = settings.serverip.trimmed();
    m_failure = Failure::None;
    m_sslErrors.clear();
    m_answer.clear();
    m_answerComplete = false;
    m_state = State::Resolving;
    // The caller hears of every step from the event loop, never from inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            // Checked again because cancel or another start may come before the queued call runs.
            if (generation == m_generation && m_state == State::Resolving)
                resolve();
        },
        Qt::QueuedConnection);
}

void ConnectionCheck::cancel()
{
    // Queued calls, lookup callbacks and CA-reading callbacks compare the generation they captured
    // with this one.
    ++m_generation;
    m_timer->stop();
    m_connection.drop();
    // An id of -1 means no lookup is pending.
    if (m_lookupId >= 0)
        m_lookup.abort(m_lookupId);
    m_lookupId = -1;
    m_state = State::Idle;
}

QString ConnectionCheck::where() const
{
    return QStringLiteral("%1 port %2").arg(m_host).arg(m_settings.activePort());
}

void ConnectionCheck::resolve()
{
    // A host of only spaces was trimmed to empty and fails here too.
    if (m_host.isEmpty()) {
        fail(Step::Resolve, Failure::UnknownHost,
             QStringLiteral("No server is named: set SERVERIP in %1.").arg(IniName));
        return;
    }
    // A literal IPv4 or IPv6 address needs no lookup. The state is checked after pass because a
    // slot of stepDone may have cancelled or restarted the check.
    if (QHostAddress address; address.setAddress(m_host)) {
        pass(Step::Resolve, QStringLiteral("%1 is an address; nothing to look up.").arg(m_host));
        if (m_state == State::Resolving)
            connectToServer();
        return;
    }
    // Names with characters a DNS label cannot hold fail here without a lookup.
    if (!isHostName(m_host)) {
        fail(Step::Resolve, Failure::UnknownHost,
             QStringLiteral("\"%1\" is not a host name. Correct SERVERIP in %2.")
                 .arg(m_host, IniName));
        return;
    }
    // If the lookup does not answer in time, onTimeout fails the Resolve step; the lookup is
    // aborted later by the cancel in finish.
    m_timer->setInterval(ResolveTimeoutMs);
    m_timer->start();
    m_lookupId =
        m_lookup.lookup(m_host, this, [this, generation = m_generation](const QHostInfo &info) {
            if (generation == m_generation && m_state == State::Resolving)
                resolved(info);
        });
}

void ConnectionCheck::resolved(const QHostInfo &info)
{
    m_timer->stop();
    m_lookupId = -1;
    // A lookup that reports no error but returns no address still counts as an unknown host, with
    // the reason "it has no address".
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        const QString reason = info.error() == QHostInfo::NoError
                                   ? QStringLiteral("it has no address")
                                   : info.errorString();
        fail(Step::Resolve, Failure::UnknownHost,
             QStringLiteral("The server name %1 cannot be resolved (%2). Check SERVERIP in %3 "
                            "and this computer's name service (DNS).")
                 .arg(m_host, reason, IniName));
        return;
    }
    QStringList addresses;
    for (const QHostAddress &address : info.addresses())
        addresses << address.toString();
    // At most the first three addresses are shown, e.g. five addresses give "h resolves to a1, a2,
    // a3.".
    pass(Step::Resolve, QStringLiteral("%1 resolves to %2.")
                            .arg(m_host, addresses.mid(0, 3).join(QStringLiteral(", "))));
    if (m_state == State::Resolving)
        connectToServer();
}

void ConnectionCheck::connectToServer()
{
    // PreparingTls covers reading the CA certificates, before any socket exists.
    m_state = State::PreparingTls;
    const quint64 generation = m_generation;
    const auto open = [this] {
        m_state = State::Connecting;
        // open throws when the TLS set-up cannot be made. Connect is then marked Skipped, and the
        // failure is reported at the TLS step, which marks the later steps Skipped.
        try {
            m_connection.open(m_settings, m_host, ConnectTimeoutMs);
        } catch (const VelquinError &error) {
            Q_EMIT stepDone(Step::Connect, Mark::Skipped,
                            QStringLiteral("Not tried: the TLS set-up could not be made."));
            fail(Step::Tls, Failure::Tls, error.message());
            return;
        }
        // The certificate errors are kept so that a failed handshake can be explained by
        // certificateMessage.
        if (QSslSocket *tls = m_connection.tlsSocket())
            connect(tls, &QSslSocket::sslErrors, this,
                    [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
        connect(m_connection.socket(), &QIODevice::readyRead, this, &ConnectionCheck::onReadyRead);
    };
    // When StartReadingCaCertificates returns false, nothing runs in the background and the
    // connection opens at once. Otherwise it opens from the callback, and only if the same run is
    // still waiting for it.
    if (!StartReadingCaCertificates(m_settings, *m_tasks, [this, generation, open] {
            if (generation == m_generation && m_state == State::PreparingTls)
                open();
        }))
        open();
}

void ConnectionCheck::onConnected()
{
    if (m_state != State::Connecting)
        return;
    pass(Step::Connect, QStringLiteral("%1 accepts connections (%2).")
                            .arg(where(), m_settings.useSSL ? QStringLiteral("TLS, SSL=1")
                                                            : QStringLiteral("plain TCP, SSL=0")));
    // With plain TCP the check stays in Connecting and waits for ready. With TLS the handshake
    // gets its own time limit.
    if (m_state != State::Connecting || !m_settings.useSSL)
        return;
    m_state = State::Handshaking;
    m_timer->setInterval(HandshakeTimeoutMs);
    m_timer->start();
}

void ConnectionCheck::onReady()
{
    // Handshaking means the TLS handshake finished. Connecting means a plain connection is ready,
    // so the TLS step was not used.
    if (m_state == State::Handshaking) {
        m_timer->stop();
        pass(Step::Tls, m_settings.verifyPeer
                            ? QStringLiteral("The server's certificate is valid for %1 and "
                                             "signed by a trusted CA.")
                                  .arg(m_host)
                            : QStringLiteral("The connection is encrypted, but the server's "
                                             "certificate is not checked (VERIFYPEER=0)."));
    } else if (m_state == State::Connecting) {
        Q_EMIT stepDone(Step::Tls, Mark::Skipped,
                        QStringLiteral("Not used: SSL=0 connects with plain TCP."));
    }
    // A slot of the emissions above may have cancelled the check, which drops the socket.
    if ((m_state != State::Handshaking && m_state != State::Connecting) || !m_connection.socket())
        return;
    m_state = State::AwaitingAnswer;
    // The query is written once; the answer is collected in onReadyRead.
    m_connection.socket()->write(StatusExchange::EncodeRequest(NoFaxKey));
    m_timer->setInterval(AnswerTimeoutMs);
    m_timer->start();
}

void ConnectionCheck::onReadyRead()
{
    QTcpSocket *socket = m_connection.socket();
    if (m_state != State::AwaitingAnswer || !socket)
        return;
    m_answer += socket->readAll();
    // A status code is four bytes, so more than four, e.g. a web server's reply, means something
    // else is listening.
    if (m_answer.size() > 4) {
        fail(Step::Status, Failure::NoStatus,
             QStringLiteral("%1 answered the status query with %2 bytes, not a status code: it "
                            "is not the fax service. Check %3 in %4.")
                 .arg(where())
                 .arg(m_answer.size())
                 .arg(m_settings.useSSL ? QStringLiteral("SSLPORT") : QStringLiteral("PORT"),
                      IniName));
        return;
    }
    // After four bytes the check waits AfterAnswerMs in case more follow; if none do, onTimeout
    // passes the step.
    if (m_answer.size() == 4 && !m_answerComplete) {
        m_answerComplete = true;
        m_timer->setInterval(AfterAnswerMs);
        m_timer->start();
    }
}

void ConnectionCheck::onFailed(const QString &reason)
{
    QTcpSocket *socket = m_connection.socket();
    // Without a socket the error stays UnknownSocketError, which while connecting reads as
    // unreachable.
    const QAbstractSocket::SocketError error =
        socket ? socket->error() : QAbstractSocket::UnknownSocketError;
    // The same failure signal means a different step failed depending on the state, and the
    // socket's error picks the message.
    switch (m_state) {
    case State::Connecting:
        if (error == QAbstractSocket::ConnectionRefusedError)
            fail(Step::Connect, Failure::Unreachable,
                 QStringLiteral("%1 refused the connection: nothing listens there. Check that "
                                "the fax service runs and that %2 in %3 is its port.")
                     .arg(where(),
                          m_settings.useSSL ? QStringLiteral("SSLPORT") : QStringLiteral("PORT"),
                          IniName));
        else if (error == QAbstractSocket::HostNotFoundError)
            fail(Step::Connect, Failure::UnknownHost,
                 QStringLiteral("The server name %1 cannot be resolved (%2).").arg(m_host, reason));
        else if (error == QAbstractSocket::SocketTimeoutError)
            fail(Step::Connect, Failure::TimedOut,
                 QStringLiteral("%1 did not accept a connection in time (%2).")
                     .arg(where(), reason));
        else
            fail(Step::Connect, Failure::Unreachable,
                 QStringLiteral("%1 cannot be reached (%2). Check this computer's network "
                                "connection and firewall.")
                     .arg(where(), reason));
        return;
    case State::Handshaking:
        if (!m_sslErrors.isEmpty())
            fail(Step::Tls, Failure::Tls, certificateMessage());
        else
            fail(Step::Tls, Failure::Tls,
                 QStringLiteral("The TLS handshake with %1 failed (%2). Check that SSLPORT in %3 "
                                "is the service's TLS port.")
                     .arg(where(), reason, IniName));
        return;
    // A server may send its answer and close at once, so the last bytes are read before judging.
    // Exactly four bytes pass even though the connection closed.
    case State::AwaitingAnswer:
        // The answer may come with the close.
        onReadyRead();
        if (m_state != State::AwaitingAnswer)
            return;
        if (m_answer.size() == 4) {
            pass(Step::Status, QStringLiteral("The fax service answered a status query."));
            finish();
        } else {
            fail(Step::Status, Failure::NoStatus,
                 QStringLiteral("%1 closed the connection without answering the status query: "
                                "it is not the fax service, or the service is not working. "
                                "Check %2 in %3.")
                     .arg(where(),
                          m_settings.useSSL ? QStringLiteral("SSLPORT") : QStringLiteral("PORT"),
                          IniName));
        }
        return;
    default:
        return;
    }
}

void ConnectionCheck::onTimeout()
{
    m_timer->stop();
    // The Connecting phase has its own timeout in connectTimedOut, and other states have no timer
    // running, so they fall to default.
    switch (m_state) {
    case State::Resolving:
        fail(Step::Resolve, Failure::TimedOut,
             QStringLiteral("Looking up %1 took longer than %2 ms. Check this computer's name "
                            "service (DNS) or use the server's address as SERVERIP.")
                 .arg(m_host)
                 .arg(ResolveTimeoutMs));
        return;
    case State::Handshaking:
        fail(Step::Tls, Failure::TimedOut,
             QStringLiteral("%1 accepted the connection but did not finish the TLS handshake "
                            "within %2 ms.")
                 .arg(where())
                 .arg(HandshakeTimeoutMs));
        return;
    case State::AwaitingAnswer:
        // The quiet period after a complete four-byte answer ended without extra bytes.
        if (m_answerComplete) {
            pass(Step::Status, QStringLiteral("The fax service answered a status query."));
            finish();
            return;
        }
        fail(Step::Status, Failure::TimedOut,
             QStringLiteral("%1 accepted the connection but did not answer the status query "
                            "within %2 ms: it is not the fax service, or the service is busy.")
                 .arg(where())
                 .arg(AnswerTimeoutMs));
        return;
    default:
        return;
    }
}

QString ConnectionCheck::certificateMessage() const
{
    QStringList reasons;
    // Several chain errors often report one cause; equal reasons are listed once, so e.g.
    // self-signed and untrusted give a single CA reason.
    for (const QSslError &error : m_sslErrors) {
        QString reason;
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            reason = QStringLiteral("it is made out for %1, not for %2")
                         .arg(certificateNames(error.certificate()), m_host);
            break;
        case QSslError::CertificateExpired:
            reason = QStringLiteral("it expired on %1")
                         .arg(error.certificate().expiryDate().toString(Qt::ISODate));
            break;
        case QSslError::CertificateNotYetValid:
            reason = QStringLiteral("it is valid only from %1")
                         .arg(error.certificate().effectiveDate().toString(Qt::ISODate));
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            // The advice differs on whether a CA file was named.
            reason = m_settings.caFile.isEmpty()
                         ? QStringLiteral("it is not signed by a trusted CA; name the CA's "
                                          "certificate as CAFILE")
                         : QStringLiteral("it is not signed by a trusted CA, nor by the CA of "
                                          "CAFILE %1")
                               .arg(m_settings.caFile);
            break;
        case QSslError::CertificateRevoked:
            reason = QStringLiteral("it was revoked");
            break;
        default:
            reason = error.errorString();
            break;
        }
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return QStringLiteral("The certificate of %1 was not accepted: %2. See CAFILE and "
                          "VERIFYPEER in %3.")
        .arg(m_host, reasons.join(QStringLiteral("; ")), IniName);
}

void ConnectionCheck::pass(Step step, const QString &message)
{
    Q_EMIT stepDone(step, Mark::Passed, message);
}

void ConnectionCheck::fail(Step step, Failure failure, const QString &message)
{
    // The generation is captured so the loop can tell when a slot of stepDone has cancelled or
    // restarted the check.
    const quint64 generation = m_generation;
    // m_failure outlives the cancel in finish and is what finished carries.
    m_failure = failure;
    m_timer->stop();
    m_connection.drop();
    Q_EMIT stepDone(step, Mark::Failed, message);
    // Every step between this one and Credentials is marked Skipped; Credentials gets its note
    // from finish instead.
    for (int later = int(step) + 1; later < int(Step::Credentials); ++later) {
        if (generation != m_generation)
            return;
        Q_EMIT stepDone(Step(later), Mark::Skipped,
                        QStringLiteral("Not checked: the step before failed."));
    }
    if (generation == m_generation)
        finish();
}

void ConnectionCheck::finish()
{
    // The Credentials note ends every run, passed or failed.
    const quint64 generation = m_generation;
    Q_EMIT stepDone(Step::Credentials, Mark::Note,
                    QStringLiteral("Not checked: the service checks them only when a fax is "
                                   "sent."));
    if (generation != m_generation)
        return;
    // The check is back to Idle before finished is emitted, so a slot of finished may start it
    // again; the failure is emitted from m_failure, which cancel leaves as it is.
    cancel();
    Q_EMIT finished(m_failure);
}
