/*
 * Measures how fast lmrk-cli ends on SIGINT in two cases. The first is mid-download, once the
 * second file's header has appeared on its standard error. The second is while a local TCP server
 * accepts the connection of archive list but never replies. Each case times from the signal to the
 * process's end and requires exit code 130. Either case fails the area if lmrk-cli does not end
 * within 10 s.
 */
#include "Areas.h"
#include "BenchFailure.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "Figures.h"
#include "SavedFiles.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

namespace lmrk::bench {

namespace {

// Ctrl-C in mid-listing: how soon lmrk-cli has written what arrived and ended. It is
// stopped once it lists the second file's header, a status line it prints with -v.
void ctrlCInMidListing()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("5,99")});
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    ChildProcess cli;
    // Standard error is the read channel, so waitForReadyRead wakes on the status lines -v prints
    // there.
    cli.setReadChannel(QProcess::StandardError);
    startCli(cli, settings, {QStringLiteral("download"), QStringLiteral("-v"), QStringLiteral("--save"), saved});
    QByteArray err;
    // Output is gathered across reads, since the marker may arrive split between two chunks.
    while (!err.contains("Log File nr:0002")) {
        if (!cli.waitForReadyRead(10000)) {
            // The failure says whether lmrk-cli already ended, and with which code, and shows the
            // last 400 bytes it printed.
            fail(QStringLiteral("lmrk-cli did not list the second file within 10 s (%1); it printed: %2")
                     .arg(cli.state() == QProcess::NotRunning ? QStringLiteral("it ended with %1").arg(cli.exitCode())
                                                                : QStringLiteral("it still runs"),
                          QString::fromLocal8Bit(err.right(400)).trimmed()));
        }
        err += cli.readAllStandardError();
    }
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    if (!cli.waitForFinished(10000))
        fail(QStringLiteral("lmrk-cli did not end within 10 s of Ctrl-C"));
    const double seconds = timer.nsecsElapsed() / 1e9;
    // NormalExit with 130 means lmrk-cli caught the signal and exited itself, rather than being
    // killed by it. More than 100 lines needs most of the first file: two heading lines, its three
    // lines and its 99 entries make 104.
    const bool written = cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 130 && lineCount(saved) > 100;
    emitFigure({QStringLiteral("cli Ctrl-C: exit 130, what arrived saved"), double(written), QString(), QStringLiteral("1"), written});
    emitBelow(QStringLiteral("cli Ctrl-C: signal to exit"), seconds, QStringLiteral("s"), 1);
}

// Ctrl-C while the team archive's server takes the connection and never answers: how
// soon archive list ends, which is at once, not at the connection's own time-out.
void ctrlCWhileTheServerNeverAnswers()
{
    TempSettings settings;
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost))
        fail(QStringLiteral("cannot listen on 127.0.0.1: %1").arg(silent.errorString()));
    {
        QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        user.setValue(QStringLiteral("Archive/Driver"), QStringLiteral("QPSQL"));
        user.setValue(QStringLiteral("Archive/Host"), QStringLiteral("127.0.0.1"));
        user.setValue(QStringLiteral("Archive/Port"), silent.serverPort());
        user.setValue(QStringLiteral("Archive/Database"), QStringLiteral("lmrk"));
    }
    ChildProcess cli;
    startCli(cli, settings, {QStringLiteral("archive"), QStringLiteral("list")});
    // Waiting for the connection makes the signal arrive while the client waits for a reply, not
    // before it has connected.
    if (!silent.waitForNewConnection(10000))
        fail(QStringLiteral("lmrk-cli archive list did not connect to the server within 10 s"));
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    if (!cli.waitForFinished(10000))
        fail(QStringLiteral("lmrk-cli archive list did not end within 10 s of Ctrl-C"));
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Here a wrong exit fails the area, instead of being reported as a figure.
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 130)
        fail(QStringLiteral("lmrk-cli archive list ended with %1 after Ctrl-C, not 130").arg(cli.exitCode()));
    emitBelow(QStringLiteral("cli Ctrl-C while the archive server never answers: signal to exit"), seconds, QStringLiteral("s"), 1);
}

} // namespace

int benchCliInterrupt()
{
    // The two cases run in turn. Each has its own settings and processes, and their guards end
    // them when the function returns.
    ctrlCInMidListing();
    ctrlCWhileTheServerNeverAnswers();
    return 0;
}

} // namespace lmrk::bench
