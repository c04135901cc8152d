#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <functional>

class BackgroundTasks;
class QSslSocket;

// Where and how the client reaches the fax service: the [COMM] section of the installation's
// "ini/params.ini". Read afresh for every connection, so a changed file takes effect at once.
//
//  SERVERIP     host for up to 10 recipients                              (empty)
//  SERVERIP2    second host, tried once when SERVERIP cannot be reached   (the SERVERIP value)
//  BROADCASTIP  host for 11 or more recipients                            (the SERVERIP value)
//  SSL          1: TLS from the first byte on SSLPORT; 0: plain TCP on PORT  (1)
//  PORT         plain TCP port                                            (8090)
//  SSLPORT      TLS port                                                  (8094)
//  CAFILE       PEM file of further CA certificates trusted besides the system's; a relative
//               path is taken from the program folder                    (none)
//  VERIFYPEER   0 switches the server certificate check off, for a server without a valid
//               certificate                                               (1)
struct ConnectionSettings
{
    static constexpr quint16 DefaultPort = 8090;
    static constexpr quint16 DefaultSslPort = 8094;

    QString iniFile; // the file read; the server swap is written back to it
    // The user's own settings file, which keeps the order of SERVERIP and SERVERIP2 for a user
    // who cannot write iniFile (an installation's file in /etc); empty for none.
    QString userIniFile;
    QString serverip;
    QString serverip2;
    QString broadcastip;
    bool useSSL = true;
    quint16 port = DefaultPort;
    quint16 sslPort = DefaultSslPort;
    QString caFile; // absolute path, or empty
    bool verifyPeer = true;

    // The port of the connection: sslPort with TLS, else port.
    quint16 activePort() const { return useSSL ? sslPort : port; }
};

// Reads programDir + "ini/params.ini". A port outside 1..65535 gives its default. Where
// userIniFile names the two hosts of SERVERIP and SERVERIP2 the other way round (a swap the user
// could not write into the installation's file), that order counts.
ConnectionSettings ReadConnectionSettings(const QString &programDir,
                                          const QString &userIniFile = QString());
// The same for the running installation (Folders::ProgramDir), with the user's own settings
// file (params.ini of the data folder).
ConnectionSettings ReadInstallationConnectionSettings();

// The operating system's CA certificates, read once per process and kept: reading them takes
// well over 100 ms, so a window has them read off its thread first (see the submission client).
// The first call reads them; later calls return the same list at once. Thread-safe.
QList<QSslCertificate> SystemCaCertificates();
bool SystemCaCertificatesLoaded();

// When a connection with these settings needs the system's CA certificates and they are not
// read yet, tasks reads them and then calls `then` on its owner's thread (not at all once the
// owner has gone or cancelled it); returns true. Returns false, calling nothing, when the
// connection can be set up at once.
bool StartReadingCaCertificates(const ConnectionSettings &settings, BackgroundTasks &tasks,
                                std::function<void()> then);

// The TLS set-up of the client side: every protocol version the TLS library allows, no client
// certificate, and the server certificate checked against the system's CA certificates plus
// those of CAFILE (host name included) unless VERIFYPEER is 0. Throws VelquinError when no TLS
// library is available or CAFILE names a file without a readable certificate.
QSslConfiguration ClientSslConfiguration(const ConnectionSettings &settings);

// Gives the socket that set-up; throws VelquinError when it cannot be made.
void ConfigureSslSocket(QSslSocket &socket, const ConnectionSettings &settings);

// Puts the host that answered first next time: SERVERIP gets the serverip2 value and
// SERVERIP2 the serverip value, in settings.iniFile; where that file cannot be written (an
// installation's file the user may not change), in [COMM] of settings.userIniFile. The fields
// of settings stay as they are. Throws VelquinError "Unable to write to <path>" when neither
// file can be written.
void SwapServers(const ConnectionSettings &settings);
