#include "Areas.h"
#include "BenchFailure.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "Figures.h"
#include "SavedFiles.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>

namespace lmrk::bench {

// Ctrl-C in mid-listing: how soon lmrk-cli has written what arrived and ended. It is
// stopped once it lists the second file's header, a status line it prints with -v.
int benchCliInterrupt()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("5,99")});
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    ChildProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    startCli(cli, settings, {QStringLiteral("download"), QStringLiteral("-v"), QStringLiteral("--save"), saved});
    QByteArray err;
    while (!err.contains("Log File nr:0002")) {
        if (!cli.waitForReadyRead(10000)) {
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
    const bool written = cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 130 && lineCount(saved) > 100;
    emitFigure({QStringLiteral("cli Ctrl-C: exit 130, what arrived saved"), double(written), QString(), QStringLiteral("1"), written});
    emitBelow(QStringLiteral("cli Ctrl-C: signal to exit"), seconds, QStringLiteral("s"), 1);
    return 0;
}

} // namespace lmrk::bench
