/*
 * Reads the [COMM] section into ConnectionSettings, builds the client's TLS set-up from it, keeps
 * the system's CA certificates once per process, and writes a server swap back.
 * ClientSslConfiguration reads the system certificates only when TLS, peer verification and a CA
 * file all apply, which is exactly the case in which StartReadingCaCertificates reads them on a
 * background task first. SwapServers writes the installation's file and falls back to the user's
 * file.
 */
#include "connectionsettings.h"

#include "common/backgroundtasks.h"
#include "common/clientfile.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "common/velquinerror.h"

#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

const QString Section = QStringLiteral("COMM");

quint16 readPort(const IniFile &ini, const QString &key, quint16 defaultPort)
{
    const int value = ini.readInteger(Section, key, defaultPort);
    // readInteger gives an int, so a value such as 0 or 70000 falls back to the default instead of
    // being truncated into a quint16.
    return value >= 1 && value <= 65535 ? static_cast<quint16>(value) : defaultPort;
}

struct SystemCaCache
{
    std::once_flag once;
    // Set only after the certificates are assigned, so reading true means the list is complete; as
    // an atomic it can be read from any thread without waiting on the once_flag.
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
    // Concurrent first callers block here until the one read ends; every later call returns the
    // kept list.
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

bool StartReadingCaCertificates(const ConnectionSettings &settings, BackgroundTasks &tasks,
                                std::function<void()> then)
{
    // Without TLS, with verification off, or with no CA file, ClientSslConfiguration never reads
    // the system certificates, so there is nothing to read in advance.
    if (!settings.useSSL || !settings.verifyPeer || settings.caFile.isEmpty() ||
        SystemCaCertificatesLoaded())
        return false;
    tasks.run([] { SystemCaCertificates(); },
              [then = std::move(then)](const Outcome<void> &) { then(); });
    return true;
}

ConnectionSettings ReadConnectionSettings(const QString &programDir, const QString &userIniFile)
{
    ConnectionSettings s;
    const QString dir = WithTrailingBackslash(programDir);
    s.iniFile = dir + u"ini/params.ini";
    s.userIniFile = userIniFile;
    const IniFile ini(s.iniFile);
    s.serverip = ini.readString(Section, QStringLiteral("SERVERIP"));
    s.serverip2 = ini.readString(Section, QStringLiteral("SERVERIP2"), s.serverip);
    // Equal hosts, including SERVERIP2 left to default to SERVERIP, skip the user file. Example:
    // installation A,B and user B,A gives B,A; user A,C leaves A,B.
    if (!userIniFile.isEmpty() && s.serverip != s.serverip2) {
        // The user's order counts while it names the installation's two hosts; once the
        // administrator names others, the installation's order is back.
        const IniFile user(userIniFile);
        if (user.readString(Section, QStringLiteral("SERVERIP")) == s.serverip2 &&
            user.readString(Section, QStringLiteral("SERVERIP2")) == s.serverip)
            std::swap(s.serverip, s.serverip2);
    }
    // Read after the possible swap, so a missing BROADCASTIP follows the host now first.
    s.broadcastip = ini.readString(Section, QStringLiteral("BROADCASTIP"), s.serverip);
    s.useSSL = ini.readBool(Section, QStringLiteral("SSL"), true);
    s.port = readPort(ini, QStringLiteral("PORT"), ConnectionSettings::DefaultPort);
    s.sslPort = readPort(ini, QStringLiteral("SSLPORT"), ConnectionSettings::DefaultSslPort);
    const QString caFile = ini.readString(Section, QStringLiteral("CAFILE"));
    // A relative path such as "ini/ca.pem" becomes programDir/ini/ca.pem; an absolute path stays
    // as it is.
    if (!caFile.isEmpty())
        s.caFile = QDir::cleanPath(QDir(dir).absoluteFilePath(caFile));
    s.verifyPeer = ini.readBool(Section, QStringLiteral("VERIFYPEER"), true);
    return s;
}

ConnectionSettings ReadInstallationConnectionSettings()
{
    // The user's settings file is the data folder's params.ini, as UserSettings names it.
    const QString dataDir = Folders::DataDir();
    return ReadConnectionSettings(Folders::ProgramDir(),
                                  dataDir.isEmpty() ? QString() : dataDir + u"params.ini");
}

QSslConfiguration ClientSslConfiguration(const ConnectionSettings &settings)
{
    if (!QSslSocket::supportsSsl())
        throw VelquinError(
            QStringLiteral("TLS is not available: the OpenSSL library cannot be loaded."));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::AnyProtocol);
    // Emptying the default's chain and key makes the client present no certificate of its own.
    config.setLocalCertificateChain({});
    config.setPrivateKey({});
    // Returning here means a CAFILE is neither read nor checked when verification is off.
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
            throw VelquinError(QStringLiteral("The CA file %1 named in the installation settings "
                                              "holds no readable PEM certificate.")
                                   .arg(settings.caFile));
        // Naming CA certificates ends Qt's lookup of the system's on demand, so they are
        // named as well.
        config.setCaCertificates(SystemCaCertificates() + extra);
    }
    return config;
}

void ConfigureSslSocket(QSslSocket &socket, const ConnectionSettings &settings)
{
    socket.setSslConfiguration(ClientSslConfiguration(settings));
}

void SwapServers(const ConnectionSettings &settings)
{
    const auto write = [&settings](const QString &fileName) {
        IniFile ini(fileName);
        ini.writeString(Section, QStringLiteral("SERVERIP"), settings.serverip2);
        ini.writeString(Section, QStringLiteral("SERVERIP2"), settings.serverip);
        ini.save();
    };
    try {
        // Any VelquinError from the installation's file tries the user's file; an error there
        // propagates unchanged.
        write(settings.iniFile);
    } catch (const VelquinError &) {
        // An installation's file in /etc is the administrator's: the user keeps the order.
        if (settings.userIniFile.isEmpty())
            throw;
        write(settings.userIniFile);
    }
}
