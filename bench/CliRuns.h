#pragma once

#include "ChildProcesses.h"

class TempSettings;

namespace lmrk::bench {

// lmrk-cli started with `arguments`, reading the settings of `settings`.
void startCli(ChildProcess &cli, const TempSettings &settings, const QStringList &arguments);

// One lmrk-cli run as a scheduled job would make it: its status lines to a log file.
struct CliRun
{
    int exitCode; // -1 when it did not end normally
    double wall;
    double cpu;
};

CliRun runCli(const TempSettings &settings, const QStringList &arguments, const QString &log);

} // namespace lmrk::bench
