/*
 * Runs external programs for tests and reports how they ended. runProgram starts the process with
 * the options' environment and child setup, writes the input, and closes standard input so a
 * program reading to end of file can finish. It then polls the process state through waitFor,
 * keeping the test's event loop running. makePdf writes the PostScript beside the PDF and converts
 * it with Ghostscript through runProgram.
 */
#include "programrun.h"

#include "testsupport.h"

#include <QProcess>

namespace TestSupport {

QString toolPath(const QString &name)
{
    // An unset VELQUIN_BIN_DIR yields "/name".
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("VELQUIN_BIN_DIR")) +
           u'/' + name;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const ProgramOptions &options)
{
    QProcess process;
    process.setProcessEnvironment(options.environment);
    if (options.childSetup)
        process.setChildProcessModifier(options.childSetup);
    process.start(program, arguments);
    if (!process.waitForStarted(options.timeoutMs)) {
        ADD_FAILURE() << program.toStdString()
                      << " did not start: " << process.errorString().toStdString();
        // The default ProgramRun carries exitCode -1 and empty outputs.
        return {};
    }
    process.write(options.input);
    process.closeWriteChannel();
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, options.timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " did not end within " << options.timeoutMs
                      << " ms";
        process.kill();
        // After a kill, the bounded wait collects the child. Its exit status then reads as a
        // crash, so exitCode below becomes -1.
        process.waitForFinished(5000);
    }
    ProgramRun run;
    // A crash or kill gives -1 rather than whatever exitCode() holds.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void makePdf(const QByteArray &postScript, const QString &pdf, const QString &paper)
{
    const QString ps = pdf + u".ps";
    writeFile(ps, postScript);
    // -dFIXEDMEDIA keeps the named paper size even where the PostScript asks for another.
    const ProgramRun gs = runProgram(QStringLiteral("gs"),
                                     {QStringLiteral("-q"), QStringLiteral("-dSAFER"),
                                      QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                      QStringLiteral("-sDEVICE=pdfwrite"), u"-sPAPERSIZE=" + paper,
                                      QStringLiteral("-dFIXEDMEDIA"), u"-sOutputFile=" + pdf, ps});
    EXPECT_EQ(gs.exitCode, 0) << gs.err.constData();
}

} // namespace TestSupport
