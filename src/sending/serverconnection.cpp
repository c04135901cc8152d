#include "serverconnection.h"

#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

ServerConnection::ServerConnection(QObject *parent) : ServerConnection(Clock::system(), parent) {}

ServerConnection::ServerConnection(Clock &clock, QObject *parent)
    : QObject(parent), fConnectTimer(clock.createTimer([this] {
          fConnectTimer->stop();
          Q_EMIT connectTimedOut();
      }))
{}

ServerConnection::~ServerConnection()
{
    drop();
}

bool ServerConnection::open(const ConnectionSettings &settings, const QString &host,
                            int connectTimeoutMs, QString *problem)
{
    drop();
    fHost = host;
    fCertificateProblem.clear();
    if (settings.useSSL) {
        const std::optional<QSslConfiguration> config = ClientSslConfiguration(settings, problem);
        if (!config)
            return false;
        fTlsSocket = new QSslSocket(this);
        fSocket = fTlsSocket;
        fTlsSocket->setSslConfiguration(*config);
        connect(fTlsSocket, &QSslSocket::encrypted, this, &ServerConnection::ready);
        connect(fTlsSocket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            fCertificateProblem =
                QStringLiteral("The certificate of the server %1 was not accepted: %2\n"
                               "To trust it, name its CA certificate as CAFILE in the [COMM] "
                               "section of the installation's ini/params.ini.")
                    .arg(fHost, texts.join(QStringLiteral("; ")));
        });
        connect(fTlsSocket, &QAbstractSocket::connected, this, [this] {
            fConnectTimer->stop();
            Q_EMIT connected();
        });
    } else {
        fSocket = new QTcpSocket(this);
        connect(fSocket, &QAbstractSocket::connected, this, [this] {
            fConnectTimer->stop();
            Q_EMIT connected();
            // A handler of connected() may have dropped the connection.
            if (fSocket)
                Q_EMIT ready();
        });
    }
    connect(fSocket, &QAbstractSocket::errorOccurred, this, &ServerConnection::onError);

    fConnectTimer->setInterval(connectTimeoutMs);
    fConnectTimer->start();
    if (fTlsSocket)
        fTlsSocket->connectToHostEncrypted(host, settings.activePort());
    else
        fSocket->connectToHost(host, settings.activePort());
    return true;
}

void ServerConnection::onError()
{
    fConnectTimer->stop();
    Q_EMIT failed(fCertificateProblem.isEmpty() ? fSocket->errorString() : fCertificateProblem);
}

void ServerConnection::drop()
{
    fConnectTimer->stop();
    if (!fSocket)
        return;
    // Every receiver goes, the exchange's own included.
    fSocket->disconnect();
    fSocket->abort();
    fSocket->deleteLater();
    fSocket = nullptr;
    fTlsSocket = nullptr;
}
