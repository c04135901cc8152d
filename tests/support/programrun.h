#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Runs a program to its end for a test: the built tools of VELQUIN_BIN_DIR, or any other.
namespace TestSupport {

// How a run ended and what it printed.
struct ProgramRun
{
    int exitCode = -1; // -1 when it did not start, crashed, was killed or did not end in time
    QByteArray out;
    QByteArray err;
};

struct ProgramOptions
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QByteArray input; // written to its standard input, which is then closed
    int timeoutMs = 60000;
    // Runs in the child between fork and exec (a resource limit, say): async-signal-safe calls
    // only.
    std::function<void()> childSetup;
};

// A built program of this tree: VELQUIN_BIN_DIR/name.
QString toolPath(const QString &name);

// Starts program and waits for its end while the test's event loop runs, so servers and
// sockets made by the test go on serving it. A program that does not start or does not end in
// time fails the test (and is killed).
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const ProgramOptions &options = {});

// Ghostscript's PDF of a PostScript program, on Ghostscript's paper of that name ("a4",
// "letter", "legal"); the program is written to pdf + ".ps" first.
void makePdf(const QByteArray &postScript, const QString &pdf, const QString &paper);

} // namespace TestSupport
