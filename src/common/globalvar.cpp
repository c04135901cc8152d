/*
 * Loads the server software's configuration into one TGlobalVar record and keeps that record, the
 * working folders derived from it and the lines of didtranslate.ini as process-wide state. The
 * constructor runs the readers in a fixed order, and each reader opens one ini file through
 * ServerIni and reads its keys with defaults. Protected values are decrypted with the pass phrase,
 * and URL patterns are filled by FillPattern. The first VelquinError or allocation failure ends
 * the load and is logged once. ServerConfig::runStartupStep builds the record and its folders,
 * finalize frees them, and the getters return whatever the last step left.
 */
#include "globalvar.h"

#include "common/faxlog.h"
#include "common/folders.h"
#include "common/inicipher.h"
#include "common/inifile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"

#include <QFileInfo>

#include <memory>

namespace {

// The longest database file name the server software takes.
constexpr int MaxDatabaseFileLength = 260;

// Default host names; each only names a kind of endpoint.
constexpr char16_t DefaultDatabaseHost[] = u"localhost";
constexpr char16_t DefaultStorageEndpoint[] = u"s3.eu-west-1.amazonaws.com";
constexpr char16_t DefaultAtaFirmware[] = u"https://download.velquin.example/ftp/ata/latest.img";
constexpr char16_t DefaultAtaServer[] = u"provisioning.velquin.example";

// The server software writes its relative folder names with backslashes.
QString withOurSeparators(QString relative)
{
    // Works on its own copy and replaces every backslash: "ataserver\ROOT\QUEUE" becomes
    // "ataserver/ROOT/QUEUE".
    return relative.replace(u'\\', u'/');
}

// The widest field a URL pattern may ask for. An address is a host name or an IP address (at
// most 253 characters); a wider field only pads, and one pattern of thousands of huge fields
// would take gigabytes at every start.
constexpr int MaxPatternWidth = 255;

// The pattern with text in place of its one "%s" ("%%" stands for "%"). Width and precision
// ("%-20.5s") are honoured, a width up to MaxPatternWidth. Anything else, a second "%s" among
// it, is a pattern one text cannot fill: VelquinError.
QString FillPattern(const QString &pattern, const QString &text, const QString &where)
{
    // Builds the same error for every rejection below; each rejecting branch throws the result.
    const auto bad = [&] {
        return VelquinError(QStringLiteral("%1: the pattern \"%2\" needs more than the one "
                                           "address it is given, or is not a valid pattern")
                                .arg(where, pattern));
    };
    QString out;
    bool used = false;
    // Characters other than '%' are copied as they are; only a conversion changes the output.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            out += pattern[i];
            continue;
        }
        // A '%' as the last character starts a conversion that has no end.
        if (++i >= pattern.size())
            throw bad();
        // "%%" puts out one '%': the pattern "100%% %s" with "x" gives "100% x".
        if (pattern[i] == u'%') {
            out += u'%';
            continue;
        }
        // Reads ASCII digits into value and leaves i on the first non-digit. A seventh digit
        // throws, so value stays at most 999999 and cannot overflow an int. Returns whether any
        // digit was read.
        const auto number = [&](int &value) {
            const qsizetype start = i;
            while (i < pattern.size() && pattern[i].isDigit() && pattern[i].unicode() < 128) {
                if (i - start >= 6)
                    throw bad();
                value = value * 10 + pattern[i].digitValue();
                ++i;
            }
            return i > start;
        };
        int index = 0;
        const qsizetype mark = i;
        // Digits followed by ':' form an explicit index, as in "%0:s". Otherwise i rewinds so the
        // same digits are read again as the width: for "%10s" the index reading takes 10, finds
        // 's' rather than ':', and rewinds, and 10 becomes the width.
        if (!(number(index) && i < pattern.size() && pattern[i] == u':')) {
            i = mark;
            // With no explicit index, the first conversion takes index 0 and any later one takes
            // 1, so a second "%s" fails the index check below. An explicit "%0:s" does not consult
            // the used flag.
            index = used ? 1 : 0;
        } else {
            ++i;
        }
        // A '-' before the width pads on the right (left-justified); without it the padding goes
        // on the left.
        const bool left = i < pattern.size() && pattern[i] == u'-';
        if (left)
            ++i;
        int width = 0;
        number(width);
        // The width is checked only after it is read, so "%300s" passes the digit limit but is
        // rejected here.
        if (width > MaxPatternWidth)
            throw VelquinError(
                QStringLiteral("%1: the pattern \"%2\" asks for a field %3 "
                               "characters wide; at most %4 are allowed")
                    .arg(where, pattern, QString::number(width), QString::number(MaxPatternWidth)));
        // -1 means no precision. "%.s" sets it to 0, which puts out an empty text.
        int precision = -1;
        if (i < pattern.size() && pattern[i] == u'.') {
            ++i;
            precision = 0;
            number(precision);
        }
        // Only 's' or 'S' is accepted as the conversion, and only with index 0; "%d", "%1:s" or a
        // pattern that ends after the width are rejected.
        if (i >= pattern.size() || pattern[i].toLower() != u's' || index != 0)
            throw bad();
        used = true;
        // Precision cuts the text, and width pads it without cutting. "%-8.3s" with "abcdef" gives
        // "abc" followed by five spaces; a width of 0 leaves the text as it is.
        const QString value = precision >= 0 ? text.left(precision) : text;
        out += left ? value.leftJustified(width) : value.rightJustified(width);
    }
    return out;
}

// One of the server's ini files, read whole when it is opened. A file that does not exist reads
// as empty; one that exists but cannot be read stops the load.
class ServerIni
{
public:
    // The whole file is read here through IniFile. A non-empty read error throws and names the
    // file by its shown name.
    ServerIni(const QString &fileName, const QString &shownName)
        : m_shownName(shownName), m_file(fileName)
    {
        if (!m_file.readError().isEmpty())
            throw VelquinError(QStringLiteral("%1 cannot be read: the file %2")
                                   .arg(shownName, m_file.readError()));
    }

    QString string(const QString &section, const QString &key, const QString &def = {}) const
    {
        return m_file.readString(section, key, def);
    }
    int integer(const QString &section, const QString &key, int def) const
    {
        return m_file.readInteger(section, key, def);
    }
    bool boolean(const QString &section, const QString &key, bool def = false) const
    {
        return m_file.readBool(section, key, def);
    }
    // Gives the location used to prefix load errors, in the form: settings.ini [SSL]
    // "SSLPassword".
    QString where(const QString &section, const QString &key) const
    {
        return QStringLiteral("%1 [%2] \"%3\"").arg(m_shownName, section, key);
    }

private:
    QString m_shownName;
    IniFile m_file;
};

// The process-wide state behind ServerConfig. Both pointers are null until the start-up step sets
// them.
struct Process
{
    std::unique_ptr<TGlobalVar> record;
    ServerFolders folders;
    std::unique_ptr<QStringList> didTranslate;
};

// A function-local static, built on the first call; the language makes that initialization happen
// once.
Process &process()
{
    static Process p;
    return p;
}

} // namespace

// AppPath is set in the initializer list, before ReadIniFiles runs, because iniFileName builds
// every file name from it.
TGlobalVar::TGlobalVar(const QString &FilePath, const QString &PassPhrase) : AppPath(FilePath)
{
    ReadIniFiles(PassPhrase);
}

// Appends "ini/" directly, so AppPath must already end in a separator: "/srv/faxsrv/" gives
// "/srv/faxsrv/ini/locals.ini".
QString TGlobalVar::iniFileName(const QString &name) const
{
    return AppPath + u"ini/" + name;
}

void TGlobalVar::ReadIniFiles(const QString &passPhrase)
{
    try {
        // ReadLocals must run before ReadSettings, because ReadSettings uses EnableSSL from
        // locals.ini to decide whether to read its SSL section.
        ReadLocals(passPhrase);
        ReadChannels();
        ReadSettings(passPhrase);
        ReadRamp(QStringLiteral("offramp.ini"), OFFRampEnable, OFFReq, OFFData, OFFResponse);
        ReadRamp(QStringLiteral("onramp.ini"), OnRampEnable, OnReq, OnData, OnResponse);
    } catch (const VelquinError &e) {
        // The error is caught here so the constructor does not throw. Fields set before the
        // failing key keep their values; every later reader is skipped.
        fLoadError = failureMessage(e);
    } catch (const std::bad_alloc &) {
        fLoadError = QStringLiteral("not enough memory to read the server's ini files");
    }
    // Only a failed load writes to the log, and it writes one entry.
    if (!fLoadError.isEmpty())
        PostFaxLog(QStringLiteral(".log"), u"ERROR (avglobal refresh): " + fLoadError);
}

namespace {

QString decrypted(const ServerIni &ini, const QString &section, const QString &key,
                  const QString &passPhrase)
{
    const QString value = ini.string(section, key);
    // An empty or absent value is returned as empty before the pass phrase is checked, so unset
    // encrypted keys load without a phrase.
    if (value.isEmpty())
        return {};
    if (passPhrase.isEmpty())
        throw VelquinError(QStringLiteral("%1 is encrypted, and no pass phrase is set ([CONFIG] "
                                          "PASSPHRASE of ini/params.ini in the program folder)")
                               .arg(ini.where(section, key)));
    try {
        return DecryptIniValue(value, passPhrase);
    } catch (const VelquinError &e) {
        // Rethrows the decryption error with the key's location in front, so the logged message
        // names the file, section and key.
        throw VelquinError(ini.where(section, key) + u": " + e.message());
    }
}

} // namespace

void TGlobalVar::ReadLocals(const QString &passPhrase)
{
    // A missing locals.ini reads as empty, so every key below takes its default.
    const ServerIni ini(iniFileName(QStringLiteral("locals.ini")), QStringLiteral("locals.ini"));

    QString s = QStringLiteral("LOCALS");
    Country = ini.string(s, QStringLiteral("Country"));
    TimeZone = ini.string(s, QStringLiteral("Time Zone"), QStringLiteral("0"));
    LocalName = ini.string(s, QStringLiteral("Local Name"));
    EnableSSL = ini.boolean(s, QStringLiteral("Enable SSL"));
    LogOutURL = ini.string(s, QStringLiteral("Logout URL"));
    // Defaults to LogOutURL, which is read on the line above, so these two reads must stay in this
    // order.
    SessionTimeOutURL = ini.string(s, QStringLiteral("Web Time Out URL"), LogOutURL);
    SessionTimeOutMinutes = ini.integer(s, QStringLiteral("Web Time Out Minutes"), 5);
    UserStartURL = ini.string(s, QStringLiteral("User Start URL"));
    CompanyStartURL = ini.string(s, QStringLiteral("Company Start URL"));
    AgentStartURL = ini.string(s, QStringLiteral("Agent Start URL"));
    LocalIP = ini.string(s, QStringLiteral("Local IP"));
    if (EnableSSL)
        LocalIP = u"SSL:" + LocalIP;
    AutoIP = ini.boolean(s, QStringLiteral("Auto IP"));
    ImSecondaryServer = ini.boolean(s, QStringLiteral("Im Secondary Server"));

    s = QStringLiteral("MAIL");
    EmailConfSMTP = ini.string(s, QStringLiteral("SMTP Server Name or IP"));
    // Read as text and parsed, so a value that is not a number gives 25.
    SmtpServerPort = IniFile::parseInteger(
                         ini.string(s, QStringLiteral("SMTP Server Port"), QStringLiteral("25")))
                         .value_or(25);
    SmtpServerUser = ini.string(s, QStringLiteral("SMTP User"));
    SmtpServerPassword = ini.string(s, QStringLiteral("SMTP Password"));
    SmtpAuthType = ini.integer(s, QStringLiteral("SMTP AuthenticationType"), 0);
    EmailConfFROM = ini.string(s, QStringLiteral("Send Confirmation From Address"));
    UseAgentEmail = ini.integer(s, QStringLiteral("Use Agent Email"), 0);
    FailedConfirmEmail = ini.string(s, QStringLiteral("Send Failed Confirmation To"));
    CancelFaxNumberEmail = ini.string(s, QStringLiteral("Send Fax Number Deletions To"));
    FaxToEmailSubject = ini.string(s, QStringLiteral("Fax To Email Subject"),
                                   QStringLiteral("Fax from: {%ORIGPHONE%}"));
    VoiceToEmailSubject = ini.string(s, QStringLiteral("Voice To Email Subject"),
                                     QStringLiteral("Voice from: {%ORIGPHONE%}"));

    s = QStringLiteral("USER INPUT");
    AccountNoLen = ini.integer(s, QStringLiteral("Account Length"), 0);
    PINLen = ini.integer(s, QStringLiteral("Pin Length"), 0);

    s = QStringLiteral("DIALING");
    DialInternational = ini.string(s, QStringLiteral("International"));
    DialLongDistance = ini.string(s, QStringLiteral("Long Distance"));
    DialLocal = ini.string(s, QStringLiteral("Local"));
    DTMFDigitsPrefix = ini.string(s, QStringLiteral("DTMF Prefix"));
    SufixDialInternational = ini.string(s, QStringLiteral("Sufix International"));
    SufixDialLongDistance = ini.string(s, QStringLiteral("Sufix Long Distance"));
    SufixDialLocal = ini.string(s, QStringLiteral("Sufix Local"));
    LocalAreaCode = ini.string(s, QStringLiteral("Area Code"));
    LocalCountryCode = ini.string(s, QStringLiteral("Country Code"));
    TrimPrefix = ini.string(s, QStringLiteral("Trim Prefix"));
    TransformToLocalNumberDelete =
        ini.integer(s, QStringLiteral("Transform To Local Number Delete"), 0);
    TransformToLocalNumberAdd = ini.string(s, QStringLiteral("Transform To Local Number Add"));

    FaxToFaxNumber = ini.string(QStringLiteral("FAXTOFAX"), QStringLiteral("Number"));

    s = QStringLiteral("EMAILTOFAX");
    WebToFaxAvailable = ini.boolean(s, QStringLiteral("Web to Fax"));
    EmailToFaxEmail = ini.string(s, QStringLiteral("Destination Email"));

    s = QStringLiteral("DATA BASE");
    // When the key is absent, the default names the local host and the db folder of the server
    // root, joined by ':'.
    LocalDatabasePath = ini.string(s, QStringLiteral("Local"),
                                   QString::fromUtf16(DefaultDatabaseHost) + u':' + AppPath +
                                       u"db/FAXSERVERDATA.FDB");
    // Splits at the first colon. "localhost:/srv/faxsrv/db/X.FDB" gives the server "localhost" and
    // the file "/srv/faxsrv/db/X.FDB".
    const qsizetype colon = LocalDatabasePath.indexOf(u':');
    LocalDatabaseServerOnly = colon < 0 ? QString() : LocalDatabasePath.left(colon);
    // With no colon, colon is -1, so sliced(0) keeps the whole path as the file. The file part is
    // cut to MaxDatabaseFileLength characters.
    LocalDatabaseFileOnly = LocalDatabasePath.sliced(colon + 1).left(MaxDatabaseFileLength);
    LocalDatabaseServerType = ini.string(s, QStringLiteral("Type"), QStringLiteral("FB"));
    LocalDBUsername = ini.string(s, QStringLiteral("Username"), QStringLiteral("root"));
    LocalDBPassword = decrypted(ini, s, QStringLiteral("Local Password"), passPhrase);
    LocalDBBackupApp =
        ini.string(s, QStringLiteral("Backup App"),
                   QStringLiteral("C:\\PROGRA~1\\Firebird\\FIREBI~1\\bin\\gbak.exe"));
    LocalDBBackupDir =
        ini.string(s, QStringLiteral("Backup Dir"), QStringLiteral("D:\\db-backup\\"));
    LocalDBBackupTime = ini.string(s, QStringLiteral("Backup Time"), QStringLiteral("3:00 AM"));
    LocalDBKeepCDRDays = ini.integer(s, QStringLiteral("KeepCDRforDays"), 90);

    s = QStringLiteral("XMLCOM");
    XMLCOMIP = ini.string(s, QStringLiteral("IP"));
    if (!XMLCOMIP.isEmpty()) {
        // Takes the key's pattern, or the default one, and fills it with XMLCOMIP. A pattern error
        // names the key, and an empty IP leaves all these URLs empty.
        const auto url = [&](const QString &key, const QString &pattern) {
            return FillPattern(ini.string(s, key, pattern), XMLCOMIP, ini.where(s, key));
        };
        XMLCOMDebugDest = ini.string(s, QStringLiteral("DebugDest"));
        XMLCOMBinding =
            url(QStringLiteral("Binding"), QStringLiteral("http://%s:60/HttpService.api"));
        XMLCOMFailOverGuid = ini.string(s, QStringLiteral("FailOverGuid"));
        XMLCOMFailOverMode = ini.string(s, QStringLiteral("FailOverMode"), QStringLiteral("0"));
        XMLCOMFiles = url(QStringLiteral("Files"), QStringLiteral("https://%s/faxes/"));
        XMLCOMFilesApi = url(QStringLiteral("FilesApi"),
                             QStringLiteral("https://%s/nsps/nsps.aspx?target=queproc"));
    }
    // The password is decrypted only when a binding URL exists, so an installation with no IP
    // needs no phrase for it.
    if (!XMLCOMBinding.isEmpty())
        XMLCOMPassword = decrypted(ini, s, QStringLiteral("Password"), passPhrase);

    s = QStringLiteral("AmazonS3");
    AmazonS3Enabled = ini.boolean(s, QStringLiteral("Enabled"));
    // The credentials are read and decrypted only when the service is enabled; otherwise they stay
    // empty and need no pass phrase.
    if (AmazonS3Enabled) {
        AmazonS3Key = decrypted(ini, s, QStringLiteral("Key"), passPhrase);
        AmazonS3Secret = decrypted(ini, s, QStringLiteral("Secret"), passPhrase);
        AmazonS3Bucket = decrypted(ini, s, QStringLiteral("Bucket"), passPhrase);
        AmazonS3StorageEndpoint = ini.string(s, QStringLiteral("StorageEndpoint"),
                                             QString::fromUtf16(DefaultStorageEndpoint));
    }

    s = QStringLiteral("AmazonSNS");
    AmazonSNSEnabled = ini.boolean(s, QStringLiteral("Enabled"));
    if (AmazonSNSEnabled) {
        AmazonSNSKey = decrypted(ini, s, QStringLiteral("Key"), passPhrase);
        AmazonSNSSecret = decrypted(ini, s, QStringLiteral("Secret"), passPhrase);
        AmazonSNSTopic = ini.string(s, QStringLiteral("Topic"));
    }

    s = QStringLiteral("Alarm");
    // Upper-cased, so the value "cd" is stored as "CD".
    DisksToWatch = ini.string(s, QStringLiteral("Disks"), QStringLiteral("C")).toUpper();
    DisksMinFreePercent = ini.integer(s, QStringLiteral("MinFreePercent"), 10);

    s = QStringLiteral("KELVRINATA");
    ATAServerIP = ini.string(s, QStringLiteral("ServerIP"), QString::fromUtf16(DefaultAtaServer));
    ATAServerPort = ini.integer(s, QStringLiteral("ServerPort"), 443);
}

void TGlobalVar::ReadChannels()
{
    const ServerIni ini(iniFileName(QStringLiteral("channels.ini")),
                        QStringLiteral("channels.ini"));
    SendChannelsNo = ini.integer(QStringLiteral("CHANNELS"), QStringLiteral("To Send"), 0);
}

void TGlobalVar::ReadSettings(const QString &passPhrase)
{
    const ServerIni ini(iniFileName(QStringLiteral("settings.ini")),
                        QStringLiteral("settings.ini"));
    // Joins the server root and the key's relative folder with separators changed, and adds a
    // trailing one: "ataserver\ROOT" becomes AppPath + "ataserver/ROOT/".
    const auto path = [&](const QString &section, const QString &key, const QString &def = {}) {
        return WithTrailingBackslash(AppPath + withOurSeparators(ini.string(section, key, def)));
    };

    QString s = QStringLiteral("TCPIP");
    ConnectTimeOut = ini.integer(s, QStringLiteral("Connection TO"), 60000);
    ReadFromConnectionTimeOut = ini.integer(s, QStringLiteral("Read From Connection TO"), 240000);
    ServerTimeOutMin = ini.integer(s, QStringLiteral("Server Time Out Minutes"), 10);

    s = QStringLiteral("WEBAPPLICATION");
    WebPort = ini.integer(s, QStringLiteral("Port"), 80);
    SSLPort = ini.integer(s, QStringLiteral("SSL Port"), 0);

    s = QStringLiteral("SOAPAPI");
    SOAPSSL = ini.integer(s, QStringLiteral("SSL Enabled"), 0);
    SOAPPort = ini.integer(s, QStringLiteral("Port"), 8888);

    s = QStringLiteral("PATHS");
    ApiReceiveRoot = path(s, QStringLiteral("API Fax Receive Root Path"), QStringLiteral("in-fax"));
    ApiSendRoot = path(s, QStringLiteral("API Fax Send Root Path"), QStringLiteral("out-fax"));
    ATARoot = path(s, QStringLiteral("ATA Root Path"), QStringLiteral("ataserver/ROOT"));
    ATAReceiveRoot = path(s, QStringLiteral("ATA Fax Receive Root Path"),
                          QStringLiteral("ataserver/ROOT/QUEUE/RECEIVE"));
    ATASendRoot = path(s, QStringLiteral("ATA Fax Send Root Path"),
                       QStringLiteral("ataserver/ROOT/QUEUE/SEND"));
    ATAStatus = path(s, QStringLiteral("ATA Status Path"), QStringLiteral("ataserver/ROOT/STATUS"));
    // Taken as written apart from trimmed spaces; it is not joined to AppPath.
    ATAFirmware =
        ini.string(s, QStringLiteral("ATAFirmware"), QString::fromUtf16(DefaultAtaFirmware))
            .trimmed();
    QueueRoot = path(s, QStringLiteral("Fax Queue Root Path"), QStringLiteral("queue-fax"));
    NetReceiveRoot = path(s, QStringLiteral("Net Receive Root Path"), QStringLiteral("net-fax"));
    ImagesDir = path(s, QStringLiteral("Local Images Root Path"), QStringLiteral("images"));
    ErrorDir = path(s, QStringLiteral("Error Root Path"), QStringLiteral("error"));
    LogDir = path(s, QStringLiteral("Log Root Path"), QStringLiteral("log"));
    // The server root is the record's base folder.
    TempDir = AppPath + u"httpd/wwwroot/Files/temp/";
    DibDir = path(s, QStringLiteral("DIB Root Path"), QStringLiteral("dib"));
    // These keys have no default, so an absent key gives the server root folder itself.
    EmailOutbox = path(s, QStringLiteral("Outbox Path"));
    EmailOutboxImages = path(s, QStringLiteral("Outbox Images Path"));
    EmailSent = path(s, QStringLiteral("Sent Path"));
    EmailFailed = path(s, QStringLiteral("Failed Path"));

    ImageConvertApp = ini.string(QStringLiteral("IMAGE CONVERT"), QStringLiteral("Image Magick"));

    s = QStringLiteral("FAX APPLICATION");
    MaxSecondsPerPage = ini.integer(s, QStringLiteral("Max Seconds For One Page"), 6);
    PageSecondsForLocalDelivery =
        ini.integer(s, QStringLiteral("Page Seconds For Local Delivery"), 60);
    MaxSecondsForInboundFax = ini.integer(s, QStringLiteral("Max Seconds For Inbound Fax"), 0);
    DeltaTimePerFax = ini.integer(s, QStringLiteral("Delta Time For Each Fax"), 6);
    DeleteImagesAfterDays = ini.integer(s, QStringLiteral("Delete Images After Days"), 31);

    KelvrinTime = ini.integer(QStringLiteral("SYSTEM"), QStringLiteral("D 100"), 10);

    s = QStringLiteral("FAX CONFIRMATION");
    ConfirmationRetyNo = ini.integer(s, QStringLiteral("Confirmation Retrys"), 4);
    ConfirmationFontSize = ini.integer(s, QStringLiteral("Font Size"), 14);
    ConfirmationFontName = ini.string(s, QStringLiteral("Font Name"), QStringLiteral("Verdana"));

    s = QStringLiteral("CENTRAL SERVER");
    CentralIP = ini.string(s, QStringLiteral("IP"));
    CentralPath = ini.string(s, QStringLiteral("Path"));

    // EnableSSL comes from locals.ini. These file paths are joined to AppPath but, unlike folders,
    // get no trailing separator.
    if (EnableSSL) {
        s = QStringLiteral("SSL");
        SSLPassword = decrypted(ini, s, QStringLiteral("SSLPassword"), passPhrase);
        RootCertFile = AppPath + withOurSeparators(ini.string(s, QStringLiteral("RootCertFile")));
        CertFile = AppPath + withOurSeparators(ini.string(s, QStringLiteral("CertFile")));
        KeyFile = AppPath + withOurSeparators(ini.string(s, QStringLiteral("KeyFile")));
    }

    s = QStringLiteral("SYSTEM");
    ThreadsMaxIn = ini.integer(s, QStringLiteral("Max In Threads"), 20);
    // Fixed at 20 for both counts; settings.ini is not read for them.
    ThreadsMaxF2EIn = 20;
    ThreadsMaxF2FIn = 20;
    ThreadsMaxOut = ini.integer(s, QStringLiteral("Max Out Threads"), 2);
    MaxFaxesPerChannel = ini.integer(s, QStringLiteral("Max Faxes Per Channel"), 10);

    doLog = ini.boolean(QStringLiteral("LOG"), QStringLiteral("Do Debug Log"));

    s = QStringLiteral("FAXBOARD");
    FaxBoardType = ini.integer(s, QStringLiteral("Type"), 1);
    LineDeviceSendFax = ini.integer(s, QStringLiteral("Send Line Device"), 0);
    LineDeviceReceiveFax = ini.integer(s, QStringLiteral("Receive Line Device"), 0);
    VoiceRecordMaxTime = ini.integer(s, QStringLiteral("Voice Record Max Time"), 150);
    ServerSupportsVoice = ini.integer(s, QStringLiteral("Server Supports Voice"), 0);
    LocalNumber = ini.string(s, QStringLiteral("Caller ID"));

    DivaMaxSpeed = ini.integer(QStringLiteral("DIVAS"), QStringLiteral("Diva Max Speed"), 0);

    s = QStringLiteral("GAMMA");
    input_maxd = ini.integer(s, QStringLiteral("Maximum digits"), 30);
    input_to_init = ini.integer(s, QStringLiteral("Timeout initial"), 5);
    input_to_between = ini.integer(s, QStringLiteral("Timeout interdigit"), 5);
    input_to_total = ini.integer(s, QStringLiteral("Timeout elapsed"), 30);
    input_call_tone = ini.integer(s, QStringLiteral("Calling tone detect"), 500);
    tones_freq1 = ini.integer(s, QStringLiteral("Tone frequency 1"), 440);
    tones_amp1 = ini.integer(s, QStringLiteral("Tone amplitude 1"), 46);
    tones_freq2 = ini.integer(s, QStringLiteral("Tone frequency 2"), 0);
    tones_amp2 = ini.integer(s, QStringLiteral("Tone amplitude 2"), 0);
    tones_durt = ini.integer(s, QStringLiteral("Tone duration"), 1000);
}

void TGlobalVar::ReadRamp(const QString &name, bool &enable, QString &request, QString &data,
                          QString &response)
{
    const QString fileName = iniFileName(name);
    // A missing ramp file only disables the ramp. The request, data and response strings keep
    // whatever they held.
    if (!QFileInfo::exists(fileName)) {
        enable = false;
        return;
    }
    // A file that exists but cannot be read throws here. Because offramp.ini is read first, its
    // failure also leaves the onramp fields unread.
    const ServerIni ini(fileName, name);
    enable = ini.boolean(QStringLiteral("SETTINGS"), QStringLiteral("Enabled"));
    const QString s = QStringLiteral("PATH");
    request = ini.string(s, QStringLiteral("Request"));
    data = ini.string(s, QStringLiteral("Data"));
    response = ini.string(s, QStringLiteral("Response"));
}

ServerFolders ServerFolders::from(const TGlobalVar &g)
{
    // Roots already end in a separator, so the name is appended directly and one more separator is
    // added: QueueRoot + "data" gives "<root>queue-fax/data/".
    const auto in = [](const QString &root, const char16_t *name) {
        return WithTrailingBackslash(root + QString::fromUtf16(name));
    };
    ServerFolders f;
    f.ImagesFolder = WithTrailingBackslash(g.ImagesDir);
    f.NetReceiveData = in(g.NetReceiveRoot, u"data");
    f.NetReceiveRequest = in(g.NetReceiveRoot, u"request");
    f.NetReceiveResponse = in(g.NetReceiveRoot, u"response");
    f.QueueData = in(g.QueueRoot, u"data");
    f.QueueRequest = in(g.QueueRoot, u"request");
    f.QueueResponse = in(g.QueueRoot, u"response");
    f.ApiReceiveData = in(g.ApiReceiveRoot, u"data");
    f.ApiReceiveRequest = in(g.ApiReceiveRoot, u"request");
    f.ApiReceiveResponse = in(g.ApiReceiveRoot, u"response");
    f.ApiSendData = in(g.ApiSendRoot, u"data");
    f.ApiSendRequest = in(g.ApiSendRoot, u"request");
    f.ApiSendResponse = in(g.ApiSendRoot, u"response");
    f.ATAReceiveData = in(g.ATAReceiveRoot, u"data");
    f.ATAReceiveRequest = in(g.ATAReceiveRoot, u"request");
    f.ATAReceiveResponse = in(g.ATAReceiveRoot, u"response");
    f.ATASendData = in(g.ATASendRoot, u"data");
    // Nested names work the same way: "request/PENDING" gives "<ATASendRoot>request/PENDING/".
    f.ATASendPending = in(g.ATASendRoot, u"request/PENDING");
    f.ATASendCompleted = in(g.ATASendRoot, u"request/COMPLETED");
    f.ATASendResponse = in(g.ATASendRoot, u"response");
    f.ErrorFolder = WithTrailingBackslash(g.ErrorDir);
    return f;
}

namespace ServerConfig {

void runStartupStep(const QString &serverRoot, const QString &programDir)
{
    Process &p = process();
    // The pass phrase comes from the program folder, not from the server root. An empty phrase
    // still loads and fails only at the first non-empty encrypted value.
    const QString passPhrase =
        IniFile(WithTrailingBackslash(programDir) + u"ini/params.ini")
            .readString(QStringLiteral("CONFIG"), QStringLiteral("PASSPHRASE"));
    // Replaces any record from an earlier call; its load error, if any, is already logged.
    p.record = std::make_unique<TGlobalVar>(serverRoot, passPhrase);
    // The folders are computed even after a failed load. Roots left empty then give bare relative
    // names such as "data/".
    p.folders = ServerFolders::from(*p.record);

    const QString didTranslate = p.record->AppPath + u"ini/didtranslate.ini";
    // The list is loaded only once: a list from an earlier step is kept, and a missing file leaves
    // the pointer null.
    if (!p.didTranslate && QFileInfo::exists(didTranslate)) {
        // Nothing in the client reads the list, so one that cannot be read stays absent.
        try {
            p.didTranslate = std::make_unique<QStringList>(readTextFileLines(didTranslate));
        } catch (const VelquinError &) {
        } catch (const std::bad_alloc &) {
        }
    }
}

// Frees the list and the record, then resets the folders to all-empty strings; the getters then
// return null and empty again.
void finalize()
{
    Process &p = process();
    p.didTranslate.reset();
    p.record.reset();
    p.folders = ServerFolders();
}

// The returned pointer is owned by the process state and becomes dangling after finalize or
// another start-up step.
const TGlobalVar *GlobalVar()
{
    return process().record.get();
}

// Before the start-up step this is a struct of empty strings, not an error.
const ServerFolders &workingFolders()
{
    return process().folders;
}

const QStringList *DidTranslateList()
{
    return process().didTranslate.get();
}

} // namespace ServerConfig
