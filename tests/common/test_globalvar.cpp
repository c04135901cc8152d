/*
 * Tests TGlobalVar, which loads the server's settings from the ini files under a root folder, and
 * ServerConfig, which keeps one loaded instance for the process together with the working folders
 * derived from it. Each test writes ini files into a fresh temporary root and constructs
 * TGlobalVar with a pass phrase that decrypts the encrypted values, which are made here with
 * TestCipher and a fixed nonce. A value the load cannot accept stops it at that point: fields read
 * earlier keep their values, later ones stay empty or zero, LoadError says why, and one error
 * datagram is posted. TearDown calls ServerConfig::finalize so no global state carries into the
 * next test.
 */
#include "common/globalvar.h"
#include "iniencrypt.h"
#include "logreceiver.h"

#include <QDir>
#include <QtEndian>

#include <functional>

using TestSupport::writeFile;

namespace {

// Pass phrase for encrypted(); loads use it unless a case passes another.
const QString PassPhrase = QStringLiteral("QuillMoss");

// The fixed nonce makes each encrypted value the same on every run.
QByteArray encrypted(const QByteArray &plain)
{
    return TestCipher::encrypt(plain, PassPhrase, QByteArray::fromHex("0807060504030201"));
}

} // namespace

class GlobalVarTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Every expected path is built from this root, which ends in '/'.
        m_root = path() + u'/';
    }
    void TearDown() override { ServerConfig::finalize(); }

    void writeIni(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(m_root + u"ini");
        writeFile(m_root + u"ini/" + name, text);
    }
    // Builds a fresh TGlobalVar on each call, so every load sees the ini files as they are at that
    // moment.
    TGlobalVar load(const QString &passPhrase = PassPhrase) const
    {
        return TGlobalVar(m_root, passPhrase);
    }

    QString m_root;
};

TEST_F(GlobalVarTest, WithoutAnIniFolderEveryFieldHasItsDefault)
{
    // Having no ini files at all is not an error: LoadError is empty and every field takes its
    // default.
    const TGlobalVar g = load();
    EXPECT_EQ(g.LoadError(), QString());
    EXPECT_EQ(g.AppPath, m_root);
    EXPECT_EQ(g.TimeZone, QStringLiteral("0"));
    EXPECT_EQ(g.SessionTimeOutMinutes, 5);
    EXPECT_EQ(g.SmtpServerPort, 25);
    EXPECT_EQ(g.FaxToEmailSubject, QStringLiteral("Fax from: {%ORIGPHONE%}"));
    // The default database is given as server:file, and the two parts are also kept apart in
    // LocalDatabaseServerOnly and LocalDatabaseFileOnly.
    EXPECT_EQ(g.LocalDatabasePath, u"localhost:" + m_root + u"db/FAXSERVERDATA.FDB");
    EXPECT_EQ(g.LocalDatabaseServerOnly, QStringLiteral("localhost"));
    EXPECT_EQ(g.LocalDatabaseFileOnly, m_root + u"db/FAXSERVERDATA.FDB");
    EXPECT_EQ(g.LocalDBUsername, QStringLiteral("root"));
    EXPECT_EQ(g.LocalDBPassword, QString());
    EXPECT_EQ(g.XMLCOMBinding, QString());
    EXPECT_EQ(g.XMLCOMFailOverMode, QString());
    EXPECT_FALSE(g.AmazonS3Enabled);
    EXPECT_EQ(g.AmazonS3StorageEndpoint, QString());
    EXPECT_EQ(g.DisksToWatch, QStringLiteral("C"));
    EXPECT_EQ(g.LocalIP, QString());
    EXPECT_EQ(g.ATAServerPort, 443);
    EXPECT_EQ(g.ConnectTimeOut, 60000);
    EXPECT_EQ(g.ReadFromConnectionTimeOut, 240000);
    // Folder defaults are joined to the root and end in '/'; EmailOutbox defaults to the root
    // itself.
    EXPECT_EQ(g.ErrorDir, m_root + u"error/");
    EXPECT_EQ(g.ATAReceiveRoot, m_root + u"ataserver/ROOT/QUEUE/RECEIVE/");
    EXPECT_EQ(g.EmailOutbox, m_root);
    EXPECT_EQ(g.TempDir, m_root + u"httpd/wwwroot/Files/temp/");
    // The firmware default is only required to be non-empty.
    EXPECT_FALSE(g.ATAFirmware.isEmpty());
    EXPECT_EQ(g.ThreadsMaxIn, 20);
    EXPECT_EQ(g.ThreadsMaxF2EIn, 20);
    EXPECT_EQ(g.ThreadsMaxF2FIn, 20);
    EXPECT_EQ(g.ThreadsMaxOut, 2);
    EXPECT_EQ(g.FaxBoardType, 1);
    EXPECT_EQ(g.SOAPPort, 8888);
    EXPECT_EQ(g.tones_durt, 1000);
    EXPECT_EQ(g.SSLPassword, QString());
    EXPECT_EQ(g.RootCertFile, QString());
    EXPECT_FALSE(g.OFFRampEnable);
    EXPECT_FALSE(g.OnRampEnable);
}

// One locals.ini per case, and what it must give.
TEST_F(GlobalVarTest, LocalsValuesFollowTheirRules)
{
    // Each case names its rule in why, gives the full text of locals.ini, and checks the loaded
    // result in check.
    struct Case
    {
        const char *why;
        QByteArray locals;
        std::function<void(const TGlobalVar &)> check;
    };
    const QString long300 = QString(300, u'f');
    // The first two cases show that Enable SSL accepts 0x1 as well as 1, and that it puts 'SSL:'
    // in front of Local IP even when Local IP is empty.
    const Case cases[] = {
        {"Enable SSL without Local IP", "[LOCALS]\r\nEnable SSL=1\r\n",
         [](const TGlobalVar &g) { EXPECT_EQ(g.LocalIP, QStringLiteral("SSL:")); }},
        {"Enable SSL with Local IP", "[LOCALS]\r\nEnable SSL=0x1\r\nLocal IP=10.1.1.1\r\n",
         [](const TGlobalVar &g) { EXPECT_EQ(g.LocalIP, QStringLiteral("SSL:10.1.1.1")); }},
        {"XMLCOM without IP reads nothing of it, not even the password",
         "[XMLCOM]\r\nBinding=http://%s:1/\r\nFiles=f\r\nFilesApi=a\r\nDebugDest=d\r\n"
         "FailOverGuid=g\r\nFailOverMode=3\r\nPassword=not-base64!\r\n",
         [](const TGlobalVar &g) {
             // With no IP key, every XMLCOM value stays empty and the password is not decoded at
             // all, so its bad Base64 raises no error.
             for (const QString &v :
                  {g.XMLCOMBinding, g.XMLCOMFiles, g.XMLCOMFilesApi, g.XMLCOMDebugDest,
                   g.XMLCOMFailOverGuid, g.XMLCOMFailOverMode, g.XMLCOMPassword})
                 EXPECT_EQ(v, QString());
         }},
        {"IP without Binding fills the default templates", "[XMLCOM]\r\nIP=10.0.0.5\r\n",
         [](const TGlobalVar &g) {
             // An IP alone fills the binding, files and files API templates with that IP, and
             // FailOverMode becomes '0'.
             EXPECT_EQ(g.XMLCOMBinding, QStringLiteral("http://10.0.0.5:60/HttpService.api"));
             EXPECT_EQ(g.XMLCOMFiles, QStringLiteral("https://10.0.0.5/faxes/"));
             EXPECT_EQ(g.XMLCOMFilesApi,
                       QStringLiteral("https://10.0.0.5/nsps/nsps.aspx?target=queproc"));
             EXPECT_EQ(g.XMLCOMFailOverMode, QStringLiteral("0"));
         }},
        {"a pattern with %% and a width", "[XMLCOM]\r\nIP=h\r\nBinding=http://%3s/100%%\r\n",
         [](const TGlobalVar &g) {
             // %3s pads 'h' on the left to width 3, giving two spaces, and %% becomes a single
             // '%'.
             EXPECT_EQ(g.XMLCOMBinding, QStringLiteral("http://  h/100%"));
         }},
        {"Binding set: the password is decrypted",
         "[XMLCOM]\r\nIP=h\r\nPassword=" + encrypted("xml-pw") + "\r\n",
         [](const TGlobalVar &g) { EXPECT_EQ(g.XMLCOMPassword, QStringLiteral("xml-pw")); }},
        {"disks upper-cased", "[Alarm]\r\nDisks=c;d\r\n",
         [](const TGlobalVar &g) { EXPECT_EQ(g.DisksToWatch, QStringLiteral("C;D")); }},
        {"database value without colon", "[DATA BASE]\r\nLocal=faxdata.fdb\r\n",
         [](const TGlobalVar &g) {
             // Without a colon, the whole value is the file and the server is empty.
             EXPECT_EQ(g.LocalDatabaseServerOnly, QString());
             EXPECT_EQ(g.LocalDatabaseFileOnly, QStringLiteral("faxdata.fdb"));
         }},
        {"a long database file is cut to 260",
         "[DATA BASE]\r\nLocal=db:" + long300.toLatin1() + "\r\n",
         [&](const TGlobalVar &g) {
             // With 'db:' in front, the part before the colon is the server, and the file, 300
             // characters here, is cut to its first 260.
             EXPECT_EQ(g.LocalDatabaseServerOnly, QStringLiteral("db"));
             EXPECT_EQ(g.LocalDatabaseFileOnly, long300.left(260));
         }},
        {"garbage numbers give the defaults",
         "[LOCALS]\r\nWeb Time Out Minutes=five\r\n[MAIL]\r\nSMTP Server Port=2 5\r\n"
         "[Alarm]\r\nMinFreePercent=0x14\r\n[KELVRINATA]\r\nServerPort=99999999999\r\n",
         [](const TGlobalVar &g) {
             // A word, a number with a space inside and an out-of-range port each fall back to the
             // key's default: 5, 25 and 443.
             EXPECT_EQ(g.SessionTimeOutMinutes, 5);
             EXPECT_EQ(g.SmtpServerPort, 25);
             EXPECT_EQ(g.DisksMinFreePercent, 20);
             EXPECT_EQ(g.ATAServerPort, 443);
         }},
        {"Web Time Out URL defaults to the Logout URL", "[LOCALS]\r\nLogout URL=https://x/out\r\n",
         [](const TGlobalVar &g) {
             // Without its own key, the session time-out URL takes the value of the Logout URL.
             EXPECT_EQ(g.SessionTimeOutURL, QStringLiteral("https://x/out"));
         }},
        {"S3 enabled: three values decrypted, the endpoint's default",
         "[AmazonS3]\r\nEnabled=1\r\nKey=" + encrypted("AKIAEXAMPLE") + "\r\nSecret=" +
             encrypted("s3-secret/with+chars") + "\r\nBucket=" + encrypted("faxes") +
             "\r\n"
             "[AmazonSNS]\r\nEnabled=0\r\nKey=not-read\r\n",
         [](const TGlobalVar &g) {
             // With S3 enabled, Key, Secret and Bucket are decrypted, the Secret with its '/' and
             // '+' intact.
             EXPECT_EQ(g.AmazonS3Key, QStringLiteral("AKIAEXAMPLE"));
             EXPECT_EQ(g.AmazonS3Secret, QStringLiteral("s3-secret/with+chars"));
             EXPECT_EQ(g.AmazonS3Bucket, QStringLiteral("faxes"));
             EXPECT_FALSE(g.AmazonS3StorageEndpoint.isEmpty());
             // SNS is disabled, so its Key, which would not decrypt, is never read and no error
             // follows.
             EXPECT_EQ(g.AmazonSNSKey, QString());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each case overwrites locals.ini, so only that case's keys are in effect for its load.
        writeIni(QStringLiteral("locals.ini"), c.locals);
        const TGlobalVar g = load();
        EXPECT_EQ(g.LoadError(), QString());
        c.check(g);
    }
}

TEST_F(GlobalVarTest, SettingsPathsAndTheSslSection)
{
    // Enable SSL in locals.ini goes with the [SSL] section read from settings.ini below.
    writeIni(QStringLiteral("locals.ini"), "[LOCALS]\r\nEnable SSL=1\r\n");
    writeIni(QStringLiteral("settings.ini"), "[PATHS]\r\nError Root Path=logs\\errors\r\nLog Root "
                                             "Path=\r\nATAFirmware=  https://h/f.img  \r\n"
                                             "[SSL]\r\nSSLPassword=" +
                                                 encrypted("ssl-pw") +
                                                 "\r\nRootCertFile=certs\\root.pem\r\n"
                                                 "[SYSTEM]\r\nMax In Threads=7\r\n");
    const TGlobalVar g = load();
    EXPECT_EQ(g.LoadError(), QString());
    // A relative path with backslashes is joined to the root, turned to forward slashes, and given
    // a trailing '/'.
    EXPECT_EQ(g.ErrorDir, m_root + u"logs/errors/");
    // An empty Log Root Path leaves the root itself.
    EXPECT_EQ(g.LogDir, m_root);
    // The firmware URL has its surrounding spaces removed.
    EXPECT_EQ(g.ATAFirmware, QStringLiteral("https://h/f.img"));
    EXPECT_EQ(g.SSLPassword, QStringLiteral("ssl-pw"));
    EXPECT_EQ(g.RootCertFile, m_root + u"certs/root.pem");
    // CertFile has no key in the file and defaults to the root.
    EXPECT_EQ(g.CertFile, m_root);
    EXPECT_EQ(g.ThreadsMaxIn, 7);
    // Max In Threads sets only ThreadsMaxIn; the other input limits keep 20.
    EXPECT_EQ(g.ThreadsMaxF2EIn, 20);
}

TEST_F(GlobalVarTest, RampFilesAreReadOnlyWhenPresent)
{
    // offramp.ini has no [SETTINGS] Enabled key, so the off-ramp stays disabled while its paths
    // are still read.
    writeIni(QStringLiteral("offramp.ini"), "[PATH]\r\nRequest=r\\q\r\nData=d\r\nResponse=s\r\n");
    writeIni(QStringLiteral("onramp.ini"), "[SETTINGS]\r\nEnabled=1\r\n[PATH]\r\nData=on\r\n");
    const TGlobalVar g = load();
    EXPECT_FALSE(g.OFFRampEnable);
    // Ramp paths are kept as written: no root in front and backslashes left in place.
    EXPECT_EQ(g.OFFReq, QStringLiteral("r\\q"));
    EXPECT_EQ(g.OFFData, QStringLiteral("d"));
    EXPECT_EQ(g.OFFResponse, QStringLiteral("s"));
    EXPECT_TRUE(g.OnRampEnable);
    EXPECT_EQ(g.OnData, QStringLiteral("on"));
    // A key the file lacks stays empty.
    EXPECT_EQ(g.OnReq, QString());
}

TEST_F(GlobalVarTest, ABindingWithTwoPlaceholdersStopsTheLoadWithOneDatagram)
{
    TestSupport::LogReceiver receiver;
    ASSERT_TRUE(receiver.isBound());
    writeIni(QStringLiteral("locals.ini"),
             "[LOCALS]\r\nCountry=NZ\r\n[XMLCOM]\r\nIP=10.0.0.5\r\nDebugDest=dbg\r\n"
             "Binding=http://%s:%s/x\r\nFailOverGuid=g\r\n[Alarm]\r\nDisks=e\r\n");
    writeIni(QStringLiteral("channels.ini"), "[CHANNELS]\r\nTo Send=3\r\n");
    writeIni(QStringLiteral("settings.ini"), "[PATHS]\r\nError Root Path=err\r\n");

    // Country and DebugDest are loaded before the bad Binding stops the load; FailOverGuid, Disks
    // and everything in channels.ini and settings.ini are not.
    const TGlobalVar g = load();
    EXPECT_EQ(g.Country, QStringLiteral("NZ"));
    EXPECT_EQ(g.XMLCOMDebugDest, QStringLiteral("dbg"));
    EXPECT_EQ(g.XMLCOMBinding, QString());
    EXPECT_EQ(g.XMLCOMFailOverGuid, QString());
    EXPECT_EQ(g.DisksToWatch, QString());
    // Fields not reached get neither their file value nor their default: the port is 0 rather than
    // 443, and ErrorDir is empty.
    EXPECT_EQ(g.ATAServerPort, 0);
    EXPECT_EQ(g.SendChannelsNo, 0);
    EXPECT_EQ(g.ErrorDir, QString());
    // The error names the Binding key.
    EXPECT_TRUE(g.LoadError().contains(QStringLiteral("Binding")));

    const std::optional<QByteArray> datagram = receiver.next();
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), 300);
    // The datagram's message is the error prefixed with 'ERROR (avglobal refresh): ' and cut to
    // 254, as in any record. Its extension is '.err' and its flag is 1.
    const QByteArray message = ("ERROR (avglobal refresh): " + g.LoadError()).toLatin1().left(254);
    EXPECT_EQ(quint8(datagram->at(0)), message.size());
    EXPECT_EQ(datagram->mid(1, message.size()), message);
    EXPECT_EQ(datagram->mid(255, 5), QByteArray("\x04.err"));
    EXPECT_EQ(qFromLittleEndian<qint32>(datagram->constData() + 296), 1);
}

// A field may pad the address to 255 characters; a wider one stops the load like any bad
// pattern, with its datagram, before anything of that size is made.
TEST_F(GlobalVarTest, APatternFieldWiderThan255StopsTheLoadWithOneDatagram)
{
    // channels.ini shows whether the load got past the binding: SendChannelsNo is 3 only if it
    // did.
    writeIni(QStringLiteral("channels.ini"), "[CHANNELS]\r\nTo Send=3\r\n");
    // Width 255 passes whether written as %0:255s or %-255.3s; 256 and more fail, and so do three
    // 999999-wide fields.
    const struct
    {
        const char *binding;
        bool loads;
    } cases[] = {{"http://%0:255s/x", true},
                 {"http://%-255.3s/x", true},
                 {"http://%0:256s/x", false},
                 {"http://%-999999s/x", false},
                 {"http://%0:999999s%0:999999s%0:999999s/x", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        // A receiver per case keeps each case's datagram apart from the others.
        TestSupport::LogReceiver receiver;
        ASSERT_TRUE(receiver.isBound());
        writeIni(QStringLiteral("locals.ini"), QByteArray("[XMLCOM]\r\nIP=10.0.0.5\r\nBinding=") +
                                                   c.binding + "\r\nFailOverGuid=g\r\n");
        const TGlobalVar g = load();
        if (c.loads) {
            EXPECT_EQ(g.LoadError(), QString());
            EXPECT_EQ(g.XMLCOMBinding.size(), 7 + 255 + 2);
            EXPECT_EQ(g.SendChannelsNo, 3);
        } else {
            EXPECT_TRUE(g.LoadError().contains(QStringLiteral("at most 255")))
                << g.LoadError().toStdString();
            EXPECT_EQ(g.XMLCOMBinding, QString());
            EXPECT_EQ(g.XMLCOMFailOverGuid, QString());
            // A rejected pattern stops the load before channels.ini, so SendChannelsNo stays 0.
            EXPECT_EQ(g.SendChannelsNo, 0);
            const std::optional<QByteArray> datagram = receiver.next();
            ASSERT_TRUE(datagram);
            EXPECT_TRUE(datagram->contains("ERROR (avglobal refresh)"));
        }
    }
}

// A value that does not decrypt, or a file that cannot be read, stops the load there; the
// report names the key and never the secret or the pass phrase.
TEST_F(GlobalVarTest, BadEncryptedValuesAndUnreadableFilesStopTheLoad)
{
    struct Case
    {
        const char *why;
        QByteArray password;
        QString passPhrase;
        bool settingsIsAFolder;
        const char *named;
    };
    // Five ways the load can fail: a Local Password that is not Base64, that decodes to the wrong
    // length, that was encrypted under another pass phrase, or that meets an empty pass phrase;
    // and a settings.ini that is a folder and so cannot be read. named is the word the error must
    // contain.
    const Case cases[] = {
        {"not Base64", "%%%%", PassPhrase, false, "Local Password"},
        {"wrong length", "AQIDBA==", PassPhrase, false, "Local Password"},
        {"wrong pass phrase", encrypted("db-secret-4711"), QStringLiteral("MossQuill"), false,
         "Local Password"},
        {"no pass phrase set", encrypted("db-secret-4711"), QString(), false, "PASSPHRASE"},
        {"settings.ini unreadable", encrypted("db-secret-4711"), PassPhrase, true, "settings.ini"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The ini folder is removed first so that the settings.ini folder made in one case, or any
        // other file, does not carry into another case.
        QDir(m_root + u"ini").removeRecursively();
        writeIni(QStringLiteral("locals.ini"),
                 "[DATA BASE]\r\nLocal Password=" + c.password + "\r\nBackup Time=4:00\r\n");
        writeIni(QStringLiteral("channels.ini"), "[CHANNELS]\r\nTo Send=3\r\n");
        // A folder at the file's path cannot be read as a file.
        if (c.settingsIsAFolder)
            QDir().mkpath(m_root + u"ini/settings.ini");
        const TGlobalVar g = load(c.passPhrase);
        EXPECT_TRUE(g.LoadError().contains(QString::fromLatin1(c.named)))
            << qPrintable(g.LoadError());
        // The error must name neither the secret nor the pass phrase.
        EXPECT_FALSE(g.LoadError().contains(QStringLiteral("db-secret")));
        EXPECT_FALSE(g.LoadError().contains(PassPhrase));
        EXPECT_EQ(g.ErrorDir, QString());
        if (c.settingsIsAFolder) {
            // locals.ini and channels.ini load in full before settings.ini fails, so the password
            // is decrypted and the channel count is set; only the paths from settings.ini stay
            // empty.
            EXPECT_EQ(g.LocalDBPassword, QStringLiteral("db-secret-4711"));
            EXPECT_EQ(g.SendChannelsNo, 3);
        } else {
            // A bad password stops the load there, so Backup Time after it in the same section,
            // and channels.ini, are not reached.
            EXPECT_EQ(g.LocalDBPassword, QString());
            EXPECT_EQ(g.LocalDBBackupTime, QString());
            EXPECT_EQ(g.SendChannelsNo, 0);
        }
    }
}

TEST_F(GlobalVarTest, StartupStepUsesTheInstallationPassPhraseAndDerivesTheFolders)
{
    const QString program = path(QStringLiteral("program"));
    QDir().mkpath(program + u"/ini");
    // The pass phrase comes from the program folder's ini/params.ini, not from the caller.
    writeFile(program + u"/ini/params.ini", "[CONFIG]\r\nPASSPHRASE=QuillMoss\r\n");
    writeIni(QStringLiteral("locals.ini"),
             "[DATA BASE]\r\nLocal Password=" + encrypted("pw") + "\r\n");
    writeIni(QStringLiteral("settings.ini"), "[PATHS]\r\nATA Fax Send Root Path=ata\\send\r\n");

    // runStartupStep loads the TGlobalVar from the server root and keeps it for GlobalVar() until
    // finalize.
    ServerConfig::runStartupStep(m_root, program);
    const TGlobalVar *g = ServerConfig::GlobalVar();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->LoadError(), QString());
    EXPECT_EQ(g->LocalDBPassword, QStringLiteral("pw"));
    // There is no didtranslate.ini, so no list is kept.
    EXPECT_EQ(ServerConfig::DidTranslateList(), nullptr);

    const ServerFolders &f = ServerConfig::workingFolders();
    // Working folders are built from the root and the configured roots: ATA Fax Send Root Path
    // 'ata\send' gives data, request/PENDING and request/COMPLETED under it.
    EXPECT_EQ(f.ImagesFolder, m_root + u"images/");
    EXPECT_EQ(f.NetReceiveRequest, m_root + u"net-fax/request/");
    EXPECT_EQ(f.QueueResponse, m_root + u"queue-fax/response/");
    EXPECT_EQ(f.ApiReceiveData, m_root + u"in-fax/data/");
    EXPECT_EQ(f.ApiSendResponse, m_root + u"out-fax/response/");
    EXPECT_EQ(f.ATAReceiveRequest, m_root + u"ataserver/ROOT/QUEUE/RECEIVE/request/");
    EXPECT_EQ(f.ATASendData, m_root + u"ata/send/data/");
    EXPECT_EQ(f.ATASendPending, m_root + u"ata/send/request/PENDING/");
    EXPECT_EQ(f.ATASendCompleted, m_root + u"ata/send/request/COMPLETED/");
    EXPECT_EQ(f.ErrorFolder, m_root + u"error/");
    // Deriving the error folder does not create it on disk.
    EXPECT_FALSE(QDir(m_root + u"error").exists());

    // finalize drops the loaded settings and clears the derived folders.
    ServerConfig::finalize();
    EXPECT_EQ(ServerConfig::GlobalVar(), nullptr);
    EXPECT_EQ(ServerConfig::workingFolders().ErrorFolder, QString());
}

TEST_F(GlobalVarTest, ALargeDidTranslateListIsKeptLineByLine)
{
    QByteArray text;
    // 100000 lines of the form key=value, each ending in CRLF.
    for (int i = 0; i < 100000; ++i)
        text += "15550" + QByteArray::number(i) + "=line " + QByteArray::number(i) + "\r\n";
    writeIni(QStringLiteral("didtranslate.ini"), text);

    // The program folder is never created here, so startup runs without params.ini.
    ServerConfig::runStartupStep(m_root, path(QStringLiteral("program")));
    const QStringList *list = ServerConfig::DidTranslateList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 100000);
    EXPECT_EQ(list->front(), QStringLiteral("155500=line 0"));
    EXPECT_EQ(list->back(), QStringLiteral("1555099999=line 99999"));
}
