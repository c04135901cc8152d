#include "connectionsettings.h"

#include "common/clientfile.h"
#include "common/folders.h"
#include "common/inifile.h"

#include <QDir>
#include <QFutureWatcher>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>

namespace {

const QString Section = QStringLiteral("COMM");

quint16 readPort(const IniFile &ini, const QString &key, quint16 defaultPort)
{
    const int value = ini.readInteger(Section, key, defaultPort);
    return value >= 1 && value <= 65535 ? static_cast<quint16>(value) : defaultPort;
}

struct SystemCaCache
{
    std::once_flag once;
    std::atomic<bool> loaded = false;
    QList<QSslCertificate> certificates;
};

SystemCaCache &systemCaCache()
{
    static SystemCaCache cache;
    return cache;
}

} // namespace

QList<QSslCertificate> SystemCaCertificates()
{
    SystemCaCache &cache = systemCaCache();
    std::call_once(cache.once, [&cache] {
        cache.certificates = QSslConfiguration::systemCaCertificates();
        cache.loaded = true;
    });
    return cache.certificates;
}

bool SystemCaCertificatesLoaded()
{
    return systemCaCache().loaded;
}

bool StartReadingCaCertificates(const ConnectionSettings &settings, QObject *context,
                                std::function<void()> then)
{
    if (!settings.useSSL || !settings.verifyPeer || settings.caFile.isEmpty() ||
        SystemCaCertificatesLoaded())
        return false;
    auto *watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context,
                     [watcher, then = std::move(then)] {
                         watcher->deleteLater();
                         then();
                     });
    watcher->setFuture(QtConcurrent::run([] { SystemCaCertificates(); }));
    return true;
}

ConnectionSettings ReadConnectionSettings(const QString &programDir)
{
    ConnectionSettings s;
    const QString dir = WithTrailingBackslash(programDir);
    s.iniFile = dir + u"ini/params.ini";
    const IniFile ini(s.iniFile);
    s.serverip = ini.readString(Section, QStringLiteral("SERVERIP"));
    s.serverip2 = ini.readString(Section, QStringLiteral("SERVERIP2"), s.serverip);
    s.broadcastip = ini.readString(Section, QStringLiteral("BROADCASTIP"), s.serverip);
    s.useSSL = ini.readBool(Section, QStringLiteral("SSL"), true);
    s.port = readPort(ini, QStringLiteral("PORT"), ConnectionSettings::DefaultPort);
    s.sslPort = readPort(ini, QStringLiteral("SSLPORT"), ConnectionSettings::DefaultSslPort);
    const QString caFile = ini.readString(Section, QStringLiteral("CAFILE"));
    if (!caFile.isEmpty())
        s.caFile = QDir::cleanPath(QDir(dir).absoluteFilePath(caFile));
    s.verifyPeer = ini.readBool(Section, QStringLiteral("VERIFYPEER"), true);
    return s;
}

ConnectionSettings ReadInstallationConnectionSettings()
{
    return ReadConnectionSettings(Folders::ProgramDir());
}

std::optional<QSslConfiguration> ClientSslConfiguration(const ConnectionSettings &settings,
                                                        QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("TLS is not available: the OpenSSL library cannot be loaded."));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::AnyProtocol);
    config.setLocalCertificateChain({});
    config.setPrivateKey({});
    if (!settings.verifyPeer) {
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.caFile.isEmpty()) {
        const ClientFile::Contents pem = ClientFile::read(settings.caFile);
        const QList<QSslCertificate> extra =
            pem.bytes ? QSslCertificate::fromData(*pem.bytes, QSsl::Pem) : QList<QSslCertificate>();
        if (extra.isEmpty())
            return fail(QStringLiteral("The CA file %1 named in the installation settings holds "
                                       "no readable PEM certificate.")
                            .arg(settings.caFile));
        // Naming CA certificates ends Qt's lookup of the system's on demand, so they are
        // named as well.
        config.setCaCertificates(SystemCaCertificates() + extra);
    }
    return config;
}

bool ConfigureSslSocket(QSslSocket &socket, const ConnectionSettings &settings, QString *error)
{
    const std::optional<QSslConfiguration> config = ClientSslConfiguration(settings, error);
    if (!config)
        return false;
    socket.setSslConfiguration(*config);
    return true;
}

void SwapServers(const ConnectionSettings &settings)
{
    IniFile ini(settings.iniFile);
    ini.writeString(Section, QStringLiteral("SERVERIP"), settings.serverip2);
    ini.writeString(Section, QStringLiteral("SERVERIP2"), settings.serverip);
    ini.save();
}
