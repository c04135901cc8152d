#include "programrun.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QSet>

#include <sys/resource.h>

using TestSupport::readFile;

// A process that records faxes one after another, while its register is saved in the background,
// is killed over and over, each time as soon as it has confirmed a number of rows saved, so the
// kill lands in a save that follows. Each time, the register file must read as a whole register
// holding every row whose save had ended before the kill.
class RegisterCrashTest : public TestSupport::TempDirTest
{
};

TEST_F(RegisterCrashTest, KilledWhileSavingTheFileAlwaysLoadsWithEveryConfirmedRow)
{
    const QString file = path(QStringLiteral("fax/faxdata.xml"));
    // Enough rows that a save takes a while, so most kills land inside one.
    constexpr int Prefilled = 3000;
    RegisterData data;
    QSet<QString> confirmed;
    for (int i = 0; i < Prefilled; ++i) {
        data.rows.emplace_back(RegisterTestData::record(RegisterTestData::key(i)));
        confirmed.insert(RegisterTestData::key(i));
    }
    QDir().mkpath(path(QStringLiteral("fax")));
    QSaveFile prefill(file);
    ASSERT_TRUE(prefill.open(QIODevice::WriteOnly) && RegisterXml::write(prefill, data) &&
                prefill.commit());

    // Bounds the wait for a save that must come; no test measures time.
    constexpr int SaveWaitMs = 60000;
    qint64 next = Prefilled;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QProcess saver;
        saver.start(QStringLiteral(REGISTER_SAVER), {file, QString::number(next)});
        ASSERT_TRUE(saver.waitForStarted());
        const int saves = 1 + round % 3;
        QByteArray output;
        while (output.count('\n') < saves) {
            ASSERT_TRUE(saver.waitForReadyRead(SaveWaitMs))
                << saver.readAllStandardError().constData();
            output += saver.readAllStandardOutput();
        }
        saver.kill(); // SIGKILL: no clean-up of any kind
        ASSERT_TRUE(saver.waitForFinished());
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit)
            << saver.readAllStandardError().constData();

        output += saver.readAllStandardOutput();
        const QList<QByteArray> lines = output.split('\n');
        // The last piece is what followed the last line end: nothing, as each line is written
        // whole.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const qint64 n = lines[i].toLongLong();
            confirmed.insert(QStringLiteral("%1").arg(n, 32, 16, QChar(u'0')).toUpper());
            next = std::max(next, n + 1);
        }

        const RegisterXml::ReadResult onDisk = RegisterXml::read(readFile(file));
        ASSERT_EQ(onDisk.error, QString());
        QSet<QString> present;
        for (const RegisterRow &row : onDisk.data.rows)
            present.insert(row.record().correlation);
        for (const QString &key : confirmed)
            ASSERT_TRUE(present.contains(key)) << key.toStdString();
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("fax")))
                    .entryList({QStringLiteral("faxdata.xml.damaged-*")})
                    .isEmpty());

    FaxRegister faxData(file);
    faxData.LoadFaxData();
    EXPECT_TRUE(faxData.damagedFileKeptAs().isEmpty());
    EXPECT_GE(faxData.rowCount(), confirmed.size());
}

// A file-size limit (ulimit -f) reached by a save fails that save with the system's reason, the
// register's write failure that the program shows, instead of ending the process; the file on
// disk stays the last whole register, and no part of the failed save is left beside it.
TEST_F(RegisterCrashTest, AFileSizeLimitFailsTheSaveWithItsReasonAndKeepsTheFile)
{
    const QString file = path(QStringLiteral("fax/faxdata.xml"));
    RegisterData data;
    for (int i = 0; i < 1000; ++i)
        data.rows.emplace_back(RegisterTestData::record(RegisterTestData::key(i)));
    QDir().mkpath(path(QStringLiteral("fax")));
    QSaveFile prefill(file);
    ASSERT_TRUE(prefill.open(QIODevice::WriteOnly) && RegisterXml::write(prefill, data) &&
                prefill.commit());
    const QByteArray before = readFile(file);

    // Room for a few more rows only.
    TestSupport::ProgramOptions options;
    const rlim_t limit = rlim_t(before.size()) + 4096;
    options.childSetup = [limit] {
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
    };
    const TestSupport::ProgramRun run = TestSupport::runProgram(
        QStringLiteral(REGISTER_SAVER), {file, QStringLiteral("5000")}, options);
    EXPECT_EQ(run.exitCode, 4) << run.err.constData();
    EXPECT_TRUE(QString::fromLocal8Bit(run.err).startsWith(
        QStringLiteral("Unable to write to %1: File too large\n").arg(file)))
        << run.err.constData();

    const RegisterXml::ReadResult onDisk = RegisterXml::read(readFile(file));
    ASSERT_EQ(onDisk.error, QString());
    EXPECT_GE(onDisk.data.rows.size(), data.rows.size());
    EXPECT_EQ(QDir(path(QStringLiteral("fax"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("faxdata.xml")});
}
