/*
 * Tests how connection settings are read from the program folder's ini/params.ini, how the two
 * server hosts are swapped and written back, and how the settings become a TLS client
 * configuration. Each test writes an INI file under a temporary program folder and reads it back
 * through ReadConnectionSettings, so every case also checks the defaults that fill a missing or
 * unusable key. SwapServers is checked three ways: against the exact bytes of the file, against a
 * fresh read, and against the fall-back to a per-user settings file when the installation's file
 * cannot be written. The TLS test is skipped when no TLS library is present at run time.
 */
#include "common/inifile.h"
#include "common/velquinerror.h"
#include "sending/connectionsettings.h"
#include "testsupport.h"

#include <QDir>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

using TestSupport::readFile;
using TestSupport::writeFile;

class ConnectionSettingsTest : public TestSupport::TempDirTest
{
protected:
    // Ends in a slash because the ini path and the expected CA paths are made by appending to it,
    // and ReadConnectionSettings is given this same folder.
    QString programDir() const { return path(QStringLiteral("prog")) + u'/'; }
    QString iniPath() const { return programDir() + u"ini/params.ini"; }
    // The whole ini file is overwritten on each call, so a case in a loop sees only its own text
    // and never a key left by an earlier case.
    ConnectionSettings readWith(const QByteArray &ini)
    {
        writeFile(iniPath(), ini);
        return ReadConnectionSettings(programDir());
    }
};

TEST_F(ConnectionSettingsTest, ValuesAndDefaults)
{
    // One row per INI text, with the whole record expected from it; an empty QString stands for a
    // host key that ends up unset.
    struct Case
    {
        const char *name;
        QByteArray ini;
        QString serverip, serverip2, broadcastip;
        bool useSSL;
        quint16 port, sslPort, activePort;
        bool verifyPeer;
    };
    const QString a = QStringLiteral("fax1.example");
    const QString b = QStringLiteral("fax2.example");
    const QString c = QStringLiteral("bcast.example");
    // The rows pin down the reading rules. SERVERIP alone also fills SERVERIP2 and BroadcastIP,
    // and section and key names match in any case. SSL defaults to on, PORT to 8090 and SSLPORT to
    // 8094, and activePort follows useSSL, so SSL=0 with PORT=9000 gives 9000. 0x2000 is read as
    // hex, giving 8192. PORT=0, SSLPORT=70000, "eighty" and "yes" are all rejected, which keeps
    // the defaults. Keys in any section but COMM are ignored.
    const Case cases[] = {
        {"empty file", "", {}, {}, {}, true, 8090, 8094, 8094, true},
        {"only SERVERIP", "[COMM]\r\nSERVERIP=fax1.example\r\n", a, a, a, true, 8090, 8094, 8094,
         true},
        {"all hosts",
         "[comm]\r\nserverip=fax1.example\r\nSERVERIP2=fax2.example\r\nBroadcastIP=bcast."
         "example\r\n",
         a, b, c, true, 8090, 8094, 8094, true},
        {"plain with ports",
         "[COMM]\r\nSERVERIP=fax1.example\r\nSSL=0\r\nPORT=9000\r\nSSLPORT=9443\r\n", a, a, a,
         false, 9000, 9443, 9000, true},
        {"hex port, verification off",
         "[COMM]\r\nSSLPORT=0x2000\r\nVERIFYPEER=0\r\n",
         {},
         {},
         {},
         true,
         8090,
         8192,
         8192,
         false},
        {"ports out of range",
         "[COMM]\r\nPORT=0\r\nSSLPORT=70000\r\n",
         {},
         {},
         {},
         true,
         8090,
         8094,
         8094,
         true},
        {"not a number",
         "[COMM]\r\nPORT=eighty\r\nSSL=yes\r\n",
         {},
         {},
         {},
         true,
         8090,
         8094,
         8094,
         true},
        {"other section only",
         "[SETT]\r\nSERVERIP=fax1.example\r\n",
         {},
         {},
         {},
         true,
         8090,
         8094,
         8094,
         true},
    };
    // Every expectation streams the case name, so a failure names its row.
    for (const Case &t : cases) {
        const ConnectionSettings s = readWith(t.ini);
        EXPECT_EQ(s.serverip, t.serverip) << t.name;
        EXPECT_EQ(s.serverip2, t.serverip2) << t.name;
        EXPECT_EQ(s.broadcastip, t.broadcastip) << t.name;
        EXPECT_EQ(s.useSSL, t.useSSL) << t.name;
        EXPECT_EQ(s.port, t.port) << t.name;
        EXPECT_EQ(s.sslPort, t.sslPort) << t.name;
        EXPECT_EQ(s.activePort(), t.activePort) << t.name;
        EXPECT_EQ(s.verifyPeer, t.verifyPeer) << t.name;
        // iniFile records the file the settings came from; SwapServers later writes to that path.
        EXPECT_EQ(s.iniFile, iniPath()) << t.name;
    }
}

TEST_F(ConnectionSettingsTest, CaFileRelativeToProgramFolder)
{
    // A relative CAFILE is resolved against the program folder, not against the ini folder it sits
    // in.
    EXPECT_EQ(readWith("[COMM]\r\nCAFILE=ini/ca.pem\r\n").caFile, programDir() + u"ini/ca.pem");
    // "../ca.pem" resolves to the temporary folder's own ca.pem, so the path is normalised rather
    // than kept as prog/../ca.pem. An absolute path passes through unchanged, and a missing key
    // gives an empty string.
    EXPECT_EQ(readWith("[COMM]\r\nCAFILE=../ca.pem\r\n").caFile, path(QStringLiteral("ca.pem")));
    EXPECT_EQ(readWith("[COMM]\r\nCAFILE=/etc/velquin/ca.pem\r\n").caFile,
              QStringLiteral("/etc/velquin/ca.pem"));
    EXPECT_EQ(readWith("[COMM]\r\n").caFile, QString());
}

TEST_F(ConnectionSettingsTest, SwapExchangesTheTwoHostsAndKeepsTheRest)
{
    // The leading comment, the CRLF line ends, the SSL key and the second section are here to show
    // that the swap rewrites only the two host values and keeps everything else byte for byte.
    const ConnectionSettings s =
        readWith("; installation settings\r\n"
                 "[COMM]\r\nSERVERIP=fax1.example\r\nSERVERIP2=fax2.example\r\n"
                 "SSL=1\r\n[APP]\r\nTITLE=Velquin\r\n");
    // SwapServers writes to the file named by s.iniFile and leaves s itself as it was, which the
    // checks after the file comparison rely on.
    SwapServers(s);
    EXPECT_EQ(readFile(iniPath()), QByteArray("; installation settings\r\n"
                                              "[COMM]\r\nSERVERIP=fax2.example\r\n"
                                              "SERVERIP2=fax1.example\r\nSSL=1\r\n"
                                              "[APP]\r\nTITLE=Velquin\r\n"));
    // The record read before the swap is unchanged; a new read sees the new order.
    EXPECT_EQ(s.serverip, QStringLiteral("fax1.example"));
    EXPECT_EQ(ReadConnectionSettings(programDir()).serverip, QStringLiteral("fax2.example"));
}

TEST_F(ConnectionSettingsTest, SwapWithSecondHostMissingWritesBothKeys)
{
    // With SERVERIP2 absent the read fills it from SERVERIP, so the swap exchanges two equal
    // values but now writes SERVERIP2 out explicitly.
    const ConnectionSettings s = readWith("[COMM]\r\nSERVERIP=fax1.example\r\n");
    SwapServers(s);
    const ConnectionSettings after = ReadConnectionSettings(programDir());
    EXPECT_EQ(after.serverip, QStringLiteral("fax1.example"));
    // IniReadString reads the raw key, which tells a written SERVERIP2 apart from one that
    // ReadConnectionSettings filled in as a default.
    EXPECT_EQ(IniReadString(iniPath(), QStringLiteral("COMM"), QStringLiteral("SERVERIP2")),
              QStringLiteral("fax1.example"));
}

// A user who cannot write the installation's file (one in /etc, the administrator's) keeps the
// order of the two hosts in the user's own settings; it counts while the installation names the
// same two hosts.
TEST_F(ConnectionSettingsTest, SwapGoesToTheUsersSettingsWhereTheInstallationsFileCannotBeWritten)
{
    const QString userFile = path(QStringLiteral("data/params.ini"));
    // The user's file already holds another section, so the expected bytes below show that the
    // swap appends a COMM section rather than replacing the file.
    writeFile(userFile, "[SETT]\r\nNAME=Ann\r\n");
    writeFile(iniPath(), "[COMM]\r\nSERVERIP=fax1.example\r\nSERVERIP2=fax2.example\r\n");
    // The second argument is the per-user file; the record keeps it in userIniFile so that
    // SwapServers can fall back on it.
    const ConnectionSettings read = ReadConnectionSettings(programDir(), userFile);
    EXPECT_EQ(read.serverip, QStringLiteral("fax1.example"));
    EXPECT_EQ(read.userIniFile, userFile);

    // Even root cannot write beneath a file: the installation's file stands for a read-only one.
    writeFile(path(QStringLiteral("blocked")), "");
    // The swap is made on a copy whose iniFile lies beneath the ordinary file "blocked", so the
    // installation's real file stays readable for the reads that follow.
    ConnectionSettings s = read;
    s.iniFile = path(QStringLiteral("blocked/ini/params.ini"));
    SwapServers(s);
    // The user's file gains both host keys in swapped order, after its existing section.
    EXPECT_EQ(readFile(userFile),
              QByteArray("[SETT]\r\nNAME=Ann\r\n[COMM]\r\n"
                         "SERVERIP=fax2.example\r\nSERVERIP2=fax1.example\r\n"));
    ConnectionSettings after = ReadConnectionSettings(programDir(), userFile);
    EXPECT_EQ(after.serverip, QStringLiteral("fax2.example"));
    EXPECT_EQ(after.serverip2, QStringLiteral("fax1.example"));
    // With no BroadcastIP anywhere, the broadcast host follows whichever host now comes first.
    EXPECT_EQ(after.broadcastip, QStringLiteral("fax2.example"));
    // The next fail-over, back to the first host.
    after.iniFile = s.iniFile;
    SwapServers(after);
    EXPECT_EQ(ReadConnectionSettings(programDir(), userFile).serverip,
              QStringLiteral("fax1.example"));
    // Swapping the original record writes the second host first into the user's file once more, so
    // the reads below show when that stored order is ignored.
    SwapServers(s);

    // Without the user's settings, or once the administrator names other hosts, the
    // installation's order holds.
    EXPECT_EQ(ReadConnectionSettings(programDir()).serverip, QStringLiteral("fax1.example"));
    // The installation now names a different pair of hosts from the one the user's file holds, so
    // the user's order no longer applies.
    writeFile(iniPath(), "[COMM]\r\nSERVERIP=fax3.example\r\nSERVERIP2=fax2.example\r\n");
    EXPECT_EQ(ReadConnectionSettings(programDir(), userFile).serverip,
              QStringLiteral("fax3.example"));

    // With no file of the user's to fall back on, the failure is the installation file's.
    s.userIniFile.clear();
    try {
        SwapServers(s);
        FAIL() << "the swap did not fail";
    } catch (const VelquinError &e) {
        EXPECT_TRUE(e.message().startsWith(u"Unable to write to")) << e.message().toStdString();
    }
}

// A self-signed certificate for the CA file tests (made once with OpenSSL's command line for
// this test; it is only parsed, never used for a connection).
static const char TestCertificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBfzCCASWgAwIBAgIUAd+w3FhdtTgDbKGjCWQf4lLWj+EwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIxMzE5Mzc0NloYDzIxMjYxMTE5
MTkzNzQ2WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASp4w/CE9z6sOgrb64JbvE5qEBAKtUVH5bww/qG6J5A/7ZLWUpbiGli
oEhKV8lZrwG6j50P6LGDibagaeDppOWso1MwUTAdBgNVHQ4EFgQU++1JUTK1/3o3
4nvBlRubKTzjU4MwHwYDVR0jBBgwFoAU++1JUTK1/3o34nvBlRubKTzjU4MwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAiCkpu0/zEabwM5dcMaOO
aBksHmXmpR8n3EcRhw6fTZICIC0eOMNbTuVMYHXD4yndy6zLtEDUi0ZXsUj0ygTx
YUx6
-----END CERTIFICATE-----
)";

TEST_F(ConnectionSettingsTest, TlsSetUp)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library";
    ConnectionSettings s = readWith("[COMM]\r\nSERVERIP=fax1.example\r\n");
    // Without CAFILE or VERIFYPEER the configuration allows any protocol, verifies the peer, and
    // carries no client certificate or private key.
    QSslConfiguration config = ClientSslConfiguration(s);
    EXPECT_EQ(config.protocol(), QSsl::AnyProtocol);
    EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_TRUE(config.localCertificateChain().isEmpty());
    EXPECT_TRUE(config.privateKey().isNull());

    // A CA file adds its certificate to the system's.
    writeFile(path(QStringLiteral("prog/ini/ca.pem")), TestCertificatePem);
    s = readWith("[COMM]\r\nCAFILE=ini/ca.pem\r\n");
    config = ClientSslConfiguration(s);
    // The same PEM is parsed here so the certificate can be compared with what the configuration
    // holds; it must yield exactly one.
    const QList<QSslCertificate> fromFile = QSslCertificate::fromData(TestCertificatePem);
    ASSERT_EQ(fromFile.size(), 1);
    EXPECT_TRUE(config.caCertificates().contains(fromFile.first()));
    // The CA file adds its certificate to the system's trust list rather than replacing it, so
    // every system certificate must still be present.
    for (const QSslCertificate &system : QSslConfiguration::systemCaCertificates())
        EXPECT_TRUE(config.caCertificates().contains(system));

    QSslSocket socket;
    // ConfigureSslSocket applies the same settings directly to a socket, including the verify
    // mode.
    ConfigureSslSocket(socket, s);
    EXPECT_EQ(socket.peerVerifyMode(), QSslSocket::VerifyPeer);

    // A CA file that cannot be read is an error that names it.
    s = readWith("[COMM]\r\nCAFILE=ini/missing.pem\r\n");
    try {
        ClientSslConfiguration(s);
        ADD_FAILURE() << "a missing CA file was accepted";
    } catch (const VelquinError &error) {
        // The message holds the resolved absolute path, not the relative CAFILE value.
        EXPECT_NE(error.message().indexOf(programDir() + u"ini/missing.pem"), -1)
            << error.message().toStdString();
    }
    // A file that exists but holds no certificate is rejected as well, here through the socket
    // path.
    writeFile(path(QStringLiteral("prog/ini/junk.pem")), "not a certificate");
    s = readWith("[COMM]\r\nCAFILE=ini/junk.pem\r\n");
    EXPECT_THROW(ConfigureSslSocket(socket, s), VelquinError);

    // With verification off the CA file is never loaded, so a missing one raises no error.
    s = readWith("[COMM]\r\nVERIFYPEER=0\r\nCAFILE=ini/missing.pem\r\n");
    config = ClientSslConfiguration(s);
    EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyNone);
}
