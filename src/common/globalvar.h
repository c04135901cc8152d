#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The configuration record of the service's server software, read from the ini files in the
// "ini" folder of the server root: locals.ini, channels.ini, settings.ini, and offramp.ini and
// onramp.ini when they exist. The client itself uses only ErrorDir; the rest is loaded so that
// the record holds what the server software holds. Encrypted values are decrypted while
// loading, with the pass phrase of the installation.
//
// A failure while loading (a file that cannot be read, a URL pattern one address cannot fill or
// whose field is wider than 255 characters, a value that does not decrypt) stops the load at that
// key: the fields read before it keep their values, the later ones their initial ones (empty, 0,
// false), and one error entry goes out as a log datagram. The constructor never throws because of a
// failed load.
class TGlobalVar
{
public:
    TGlobalVar(const QString &FilePath, const QString &PassPhrase);

    // Why the load stopped; empty when it read every file.
    const QString &LoadError() const { return fLoadError; }

    bool doLog = false;
    QString AppPath;
    QString Country;
    QString TimeZone;
    QString LogOutURL;
    QString SessionTimeOutURL;
    int SessionTimeOutMinutes = 0;
    QString UserStartURL;
    QString CompanyStartURL;
    QString AgentStartURL;
    QString EmailConfSMTP;
    int SmtpServerPort = 0;
    QString SmtpServerUser;
    QString SmtpServerPassword;
    int SmtpAuthType = 0;
    QString EmailConfFROM;
    int UseAgentEmail = 0;
    QString FailedConfirmEmail;
    QString CancelFaxNumberEmail;
    QString EmailOutbox;
    QString EmailOutboxImages;
    QString EmailSent;
    QString EmailFailed;
    QString FaxToEmailSubject;
    QString VoiceToEmailSubject;
    int ConfirmationFontSize = 0;
    QString ConfirmationFontName;
    QString LocalDatabasePath;
    QString LocalDatabaseFileOnly;
    QString LocalDatabaseServerOnly;
    QString LocalDatabaseServerType;
    QString LocalDBUsername;
    QString LocalDBPassword;
    QString LocalDBBackupApp;
    QString LocalDBBackupDir;
    QString LocalDBBackupTime;
    int LocalDBKeepCDRDays = 0;
    QString XMLCOMDebugDest;
    QString XMLCOMBinding;
    QString XMLCOMPassword;
    QString XMLCOMIP;
    QString XMLCOMFailOverGuid;
    QString XMLCOMFailOverMode;
    QString XMLCOMFiles;
    QString XMLCOMFilesApi;
    bool AmazonS3Enabled = false;
    QString AmazonS3Key;
    QString AmazonS3Secret;
    QString AmazonS3Bucket;
    QString AmazonS3StorageEndpoint;
    bool AmazonSNSEnabled = false;
    QString AmazonSNSKey;
    QString AmazonSNSSecret;
    QString AmazonSNSTopic;
    QString DisksToWatch;
    int DisksMinFreePercent = 0;
    QString CentralIP;
    QString CentralPath;
    QString LocalName;
    QString LocalIP;
    bool AutoIP = false;
    bool ImSecondaryServer = false;
    int ConnectTimeOut = 0;
    int ReadFromConnectionTimeOut = 0;
    QString ApiReceiveRoot;
    QString ApiSendRoot;
    QString ATARoot;
    QString ATAReceiveRoot;
    QString ATASendRoot;
    QString ATAStatus;
    QString ATAFirmware;
    QString QueueRoot;
    QString NetReceiveRoot;
    QString ImagesDir;
    QString ErrorDir;
    QString LogDir;
    QString TempDir;
    QString DibDir;
    int MaxSecondsPerPage = 0;
    int PageSecondsForLocalDelivery = 0;
    int MaxSecondsForInboundFax = 0;
    int DeltaTimePerFax = 0;
    int DeleteImagesAfterDays = 0;
    int KelvrinTime = 0;
    QString ImageConvertApp;
    bool EnableSSL = false;
    QString SSLPassword;
    QString RootCertFile;
    QString CertFile;
    QString KeyFile;
    int ConfirmationRetyNo = 0;
    int AccountNoLen = 0;
    int PINLen = 0;
    QString FaxToFaxNumber;
    QString DTMFDigitsPrefix;
    QString DialInternational;
    QString DialLongDistance;
    QString DialLocal;
    QString SufixDialInternational;
    QString SufixDialLongDistance;
    QString SufixDialLocal;
    QString LocalAreaCode;
    QString LocalCountryCode;
    QString TrimPrefix;
    int SendChannelsNo = 0;
    int TransformToLocalNumberDelete = 0;
    QString TransformToLocalNumberAdd;
    int ServerTimeOutMin = 0;
    int ThreadsMaxIn = 0;
    int ThreadsMaxF2EIn = 0;
    int ThreadsMaxF2FIn = 0;
    int ThreadsMaxOut = 0;
    int MaxFaxesPerChannel = 0;
    int FaxBoardType = 0;
    int LineDeviceSendFax = 0;
    int LineDeviceReceiveFax = 0;
    int VoiceRecordMaxTime = 0;
    int ServerSupportsVoice = 0;
    QString LocalNumber;
    bool WebToFaxAvailable = false;
    QString EmailToFaxEmail;
    int WebPort = 0;
    int SSLPort = 0;
    int SOAPSSL = 0;
    int SOAPPort = 0;
    int DivaMaxSpeed = 0;
    int input_maxd = 0;
    int input_to_init = 0;
    int input_to_between = 0;
    int input_to_total = 0;
    int input_call_tone = 0;
    int tones_freq1 = 0;
    int tones_amp1 = 0;
    int tones_freq2 = 0;
    int tones_amp2 = 0;
    int tones_durt = 0;
    bool OFFRampEnable = false;
    QString OFFReq;
    QString OFFData;
    QString OFFResponse;
    bool OnRampEnable = false;
    QString OnReq;
    QString OnData;
    QString OnResponse;
    QString ATAServerIP;
    int ATAServerPort = 0;

private:
    void ReadIniFiles(const QString &passPhrase);
    void ReadLocals(const QString &passPhrase);
    void ReadChannels();
    void ReadSettings(const QString &passPhrase);
    void ReadRamp(const QString &name, bool &enable, QString &request, QString &data,
                  QString &response);
    QString iniFileName(const QString &name) const;

    QString fLoadError;
};

// The server's working folders, computed from the record at start-up; none is created.
struct ServerFolders
{
    QString ImagesFolder;
    QString NetReceiveData, NetReceiveRequest, NetReceiveResponse;
    QString QueueData, QueueRequest, QueueResponse;
    QString ApiReceiveData, ApiReceiveRequest, ApiReceiveResponse;
    QString ApiSendData, ApiSendRequest, ApiSendResponse;
    QString ATAReceiveData, ATAReceiveRequest, ATAReceiveResponse;
    QString ATASendData, ATASendPending, ATASendCompleted, ATASendResponse;
    QString ErrorFolder;

    static ServerFolders from(const TGlobalVar &record);
};

// The process-wide record, its working folders and the lines of "didtranslate.ini", made by the
// start-up step and read-only afterwards.
namespace ServerConfig {

// The start-up step, run once the server root is known and before any window exists: the
// record is loaded from serverRoot with the pass phrase of the installation ([CONFIG]
// PASSPHRASE of the program folder's ini/params.ini), the working folders are computed, and
// "didtranslate.ini" is loaded when it exists.
void runStartupStep(const QString &serverRoot, const QString &programDir);
// Frees what the start-up step made.
void finalize();

// Null before the start-up step and after Finalize.
const TGlobalVar *GlobalVar();
const ServerFolders &workingFolders();
// Null unless the start-up step found "didtranslate.ini".
const QStringList *DidTranslateList();

// Runs the start-up step on construction and Finalize when it goes, so every way out of main
// frees the record.
class Scope
{
public:
    Scope(const QString &serverRoot, const QString &programDir)
    {
        runStartupStep(serverRoot, programDir);
    }
    ~Scope() { finalize(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace ServerConfig
