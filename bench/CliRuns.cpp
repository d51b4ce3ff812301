/*
 * Starts lmrk-cli with XDG_CONFIG_HOME pointed at the temporary settings folder, so it reads the
 * bench's settings. runCli runs it once to its end with standard output discarded and standard
 * error written to a log, and times it in wall and child CPU seconds.
 */
#include "CliRuns.h"

#include "BenchFailure.h"
#include "ResourceUse.h"
#include "TestSupport.h"

#include <QElapsedTimer>

namespace lmrk::bench {

void startCli(ChildProcess &cli, const TempSettings &settings, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
    if (!cli.waitForStarted())
        fail(QStringLiteral("lmrk-cli did not start: %1").arg(cli.errorString()));
}

CliRun runCli(const TempSettings &settings, const QStringList &arguments, const QString &log)
{
    ChildProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(log);
    // Child CPU totals only grow as children are reaped, so the difference taken after
    // waitForFinished includes this run.
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    startCli(cli, settings, arguments);
    // 1,200,000 ms is the 20 minutes named in the message.
    if (!cli.waitForFinished(1200000))
        fail(QStringLiteral("lmrk-cli %1 did not end within 20 minutes").arg(arguments.join(QLatin1Char(' '))));
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, timer.nsecsElapsed() / 1e9,
            cpuSeconds(RUSAGE_CHILDREN) - cpu};
}

} // namespace lmrk::bench
