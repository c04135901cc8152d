// velquin-fax-sim: a local stand-in for the fax service's submission server. It listens on
// 127.0.0.1 only, answers the submission and GET_STATUS exchanges as its options script them,
// and records what it received. On start it prints, one per line on stdout:
//   plain-port <n>, ssl-port <n>, ca-file <path>, records <path>, listening
#include "common/velquinerror.h"
#include "faxsim.h"
#include "platform/platform.h"
#include "selfsignedcert.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <cstdio>

namespace {

// Every setup error ends the process with exit code 2 and a message prefixed with the program
// name.
[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "velquin-fax-sim: %s\n", message.toLocal8Bit().constData());
    std::exit(2);
}

// Anything that is not a whole number, or is outside min to max, ends the program; --port 70000,
// for example, fails the range -1 to 65535.
int intOption(const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min || value > max)
        die(QStringLiteral("--%1 needs a whole number from %2 to %3").arg(name).arg(min).arg(max));
    return value;
}

// Reads the whole file, or ends the program if the file cannot be opened.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

} // namespace

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velquin-fax-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local fax service for trying and testing Velquin without an account. Listens on "
        "127.0.0.1 only."));
    parser.addHelpOption();
    // Options with a fourth value have that value as their default; the ones without a value name
    // are switches tested with isSet, and --silent may be given more than once.
    const QList<QCommandLineOption> options = {
        {QStringLiteral("port"), QStringLiteral("Plain TCP port (0: any free one, -1: none)."),
         QStringLiteral("n"), QStringLiteral("8090")},
        {QStringLiteral("ssl-port"), QStringLiteral("TLS port (0: any free one, -1: none)."),
         QStringLiteral("n"), QStringLiteral("8094")},
        {QStringLiteral("records"),
         QStringLiteral("Folder for the received submissions (submission-NNNN/header.txt and "
                        "block-NN.bin)."),
         QStringLiteral("dir"), QStringLiteral("fax-sim-records")},
        {QStringLiteral("cert"), QStringLiteral("Server certificate, PEM."),
         QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("Private key of --cert, PEM."),
         QStringLiteral("file")},
        {QStringLiteral("ca-out"),
         QStringLiteral("Where the made certificate goes when --cert is not given (default: "
                        "<records>/fax-sim-ca.pem); name it as CAFILE in the client."),
         QStringLiteral("file")},
        {QStringLiteral("cert-name"),
         QStringLiteral("Host name of the made certificate (default localhost, which also "
                        "covers 127.0.0.1 and ::1)."),
         QStringLiteral("name"), QStringLiteral("localhost")},
        {QStringLiteral("user"), QStringLiteral("Accept only this user name."),
         QStringLiteral("name")},
        {QStringLiteral("password"), QStringLiteral("Accept only this password."),
         QStringLiteral("text")},
        {QStringLiteral("refuse-credentials"), QStringLiteral("Answer _USER_UNAUTH_ to everyone.")},
        {QStringLiteral("reply1"), QStringLiteral("Answer to accepted credentials (default OK)."),
         QStringLiteral("text"), QStringLiteral("OK")},
        {QStringLiteral("reply2"), QStringLiteral("Answer after the correlation (default READY)."),
         QStringLiteral("text"), QStringLiteral("READY")},
        {QStringLiteral("silent"),
         QStringLiteral("Stay silent instead of answering: reply1 or reply2 (may be repeated)."),
         QStringLiteral("reply")},
        {QStringLiteral("long-reply1"),
         QStringLiteral("Answer the credentials with a line of n bytes."), QStringLiteral("n"),
         QStringLiteral("0")},
        {QStringLiteral("close-in-block"),
         QStringLiteral("Cut the connection in the middle of block n (from 1)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("stall-after-ready"),
         QStringLiteral("After answering READY read nothing more, as a server or network path "
                        "that hangs: the client's blocks back up in the connection. The "
                        "submission is recorded at once, with \"stalled: yes\" and no blocks.")},
        {QStringLiteral("discard-blocks"),
         QStringLiteral("Count the blocks but write no block files (for benchmarks).")},
        {QStringLiteral("status-code"), QStringLiteral("Answer to GET_STATUS (default 1888)."),
         QStringLiteral("n"), QStringLiteral("1888")},
        {QStringLiteral("status-delay"),
         QStringLiteral("Wait this long before answering GET_STATUS."), QStringLiteral("ms"),
         QStringLiteral("0")},
        {QStringLiteral("status-silent"), QStringLiteral("Never answer GET_STATUS.")},
        {QStringLiteral("final-after"),
         QStringLiteral("Answer --final-code to GET_STATUS once a fax is this old (and for faxes "
                        "this service did not take)."),
         QStringLiteral("seconds")},
        {QStringLiteral("final-code"), QStringLiteral("The final status code (default 0)."),
         QStringLiteral("n"), QStringLiteral("0")},
    };
    parser.addOptions(options);
    parser.process(app);

    SimOptions opts;
    opts.plainPort = intOption(parser, QStringLiteral("port"), -1, 65535);
    opts.sslPort = intOption(parser, QStringLiteral("ssl-port"), -1, 65535);
    // Resolved against the working directory at start, so the printed records path is absolute.
    opts.recordDir = QDir(parser.value(QStringLiteral("records"))).absolutePath();
    opts.expectedUser = parser.value(QStringLiteral("user"));
    opts.expectedPassword = parser.value(QStringLiteral("password"));
    opts.refuseCredentials = parser.isSet(QStringLiteral("refuse-credentials"));
    opts.reply1 = parser.value(QStringLiteral("reply1"));
    opts.reply2 = parser.value(QStringLiteral("reply2"));
    // --silent reply1 --silent reply2 silences both replies; any other value ends the program.
    for (const QString &which : parser.values(QStringLiteral("silent"))) {
        if (which == u"reply1")
            opts.silentReply1 = true;
        else if (which == u"reply2")
            opts.silentReply2 = true;
        else
            die(QStringLiteral("--silent takes reply1 or reply2"));
    }
    opts.longReply1 = intOption(parser, QStringLiteral("long-reply1"), 0, 100'000'000);
    opts.closeInBlock = intOption(parser, QStringLiteral("close-in-block"), 0, 1'000'000);
    // The full 32-bit range is accepted because the status answer is written as a 4-byte integer.
    opts.statusCode = intOption(parser, QStringLiteral("status-code"), INT32_MIN, INT32_MAX);
    opts.statusDelayMs = intOption(parser, QStringLiteral("status-delay"), 0, 3'600'000);
    opts.statusSilent = parser.isSet(QStringLiteral("status-silent"));
    // Unless --final-after is given, finalAfterSec stays -1 and every query gets statusCode.
    if (parser.isSet(QStringLiteral("final-after")))
        opts.finalAfterSec = intOption(parser, QStringLiteral("final-after"), 0, 86'400 * 365);
    opts.finalCode = intOption(parser, QStringLiteral("final-code"), INT32_MIN, INT32_MAX);
    opts.discardBlocks = parser.isSet(QStringLiteral("discard-blocks"));
    opts.stallAfterReady = parser.isSet(QStringLiteral("stall-after-ready"));
    // The folder is created now because the made certificate goes into it by default.
    QDir().mkpath(opts.recordDir);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QString caFile;
    // Certificate and key are prepared only when a TLS listener is wanted.
    if (opts.sslPort >= 0) {
        if (!QSslSocket::supportsSsl())
            die(QStringLiteral(
                "TLS is not available (OpenSSL cannot be loaded); use --ssl-port -1"));
        QByteArray certPem;
        QByteArray keyPem;
        // With a given certificate, that file is also the one reported as ca-file.
        if (parser.isSet(QStringLiteral("cert"))) {
            if (!parser.isSet(QStringLiteral("key")))
                die(QStringLiteral("--cert needs --key"));
            caFile = QFileInfo(parser.value(QStringLiteral("cert"))).absoluteFilePath();
            certPem = readWhole(caFile);
            keyPem = readWhole(parser.value(QStringLiteral("key")));
        } else {
            // Without --cert, a self-signed certificate is made for cert-name and its PEM is
            // written out for clients to trust as CAFILE.
            PemCredentials made;
            try {
                made = MakeSelfSignedCertificate(parser.value(QStringLiteral("cert-name")));
            } catch (const VelquinError &error) {
                die(QStringLiteral("cannot make a certificate: %1").arg(error.message()));
            }
            certPem = made.certificate;
            keyPem = made.privateKey;
            caFile = parser.isSet(QStringLiteral("ca-out"))
                         ? QFileInfo(parser.value(QStringLiteral("ca-out"))).absoluteFilePath()
                         : QDir(opts.recordDir).filePath(QStringLiteral("fax-sim-ca.pem"));
            // The certificate file appears whole or not at all; a failed open, a short write or a
            // failed commit ends the program.
            QSaveFile out(caFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(certPem) != certPem.size() ||
                !out.commit())
                die(QStringLiteral("cannot write %1").arg(caFile));
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
        // The key type is not known beforehand, so EC is tried first and RSA second.
        QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            die(QStringLiteral("the certificate or key cannot be read"));
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        // Clients are not asked for certificates.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::AnyProtocol);
    }

    FaxSim sim(opts);
    try {
        sim.listen(tls);
    } catch (const VelquinError &error) {
        die(error.message());
    }

    // A disabled listener prints -1, and an enabled one prints the port actually bound, so a
    // requested 0 shows the port that was picked; ca-file is empty when TLS is off.
    std::printf("plain-port %d\nssl-port %d\nca-file %s\nrecords %s\nlistening\n",
                opts.plainPort >= 0 ? sim.plainPort() : -1, opts.sslPort >= 0 ? sim.sslPort() : -1,
                caFile.toLocal8Bit().constData(), opts.recordDir.toLocal8Bit().constData());
    // stdout to a pipe is fully buffered, so the lines are flushed before the event loop starts,
    // which lets a parent process read them at once.
    std::fflush(stdout);
    return app.exec();
}
