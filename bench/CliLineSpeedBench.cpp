/*
 * Runs lmrk-cli download three times against a simulator that sends 5 files of 99 entries in
 * 16-byte bursts. It reports the medians of wall time over the least line time, of wall time over
 * the bytes' time alone, and of CPU as a percentage of one core. It also reports whether every run
 * exited 0 with all lines saved.
 */
#include "Areas.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "DownloadReferences.h"
#include "Figures.h"
#include "SavedFiles.h"
#include "TestSupport.h"

#include <QTemporaryDir>

namespace lmrk::bench {

// lmrk-cli download at 9600 baud in 16-byte bursts: it keeps up with the line and idles.
// Three runs, the medians taken: one run's CPU time on a shared machine is noisy.
int benchCliLineSpeed()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("5,99"), QStringLiteral("--burst"), QStringLiteral("16")});
    const LineTime line = lineTimeOfFiveFiles();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    QList<double> wall;
    QList<double> bytesWall;
    QList<double> cpu;
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        QFile::remove(saved);
        const CliRun run = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved},
                                  dir.filePath(QStringLiteral("log.txt")));
        // A ratio of 1.0 would mean no time lost beyond the line itself; the target allows 2%
        // more.
        wall << run.wall / line.withQuiet;
        bytesWall << run.wall / line.bytes;
        // CPU over wall time as a percentage, e.g. 0.5 s of CPU in a 50 s run is 1%.
        cpu << run.cpu / run.wall * 100;
        // Two heading lines, three per file and one per entry: 2 + 15 + 495 = 512 lines.
        complete = complete && run.exitCode == 0 && lineCount(saved) == 2 + 5 * 3 + 5 * 99;
    }
    emitFigure({QStringLiteral("cli line speed: all 500 lines saved and archived, exit 0"), double(complete), QString(),
                QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("cli line speed: wall / line time, median of 3"), median(wall), QStringLiteral("x"),
                QStringLiteral("<= 1.02"), median(wall) <= 1.02});
    emitFigure({QStringLiteral("cli line speed: wall / the bytes' time alone, median of 3"), median(bytesWall), QStringLiteral("x"),
                QString(), true});
    emitBelow(QStringLiteral("cli line speed: CPU, median of 3"), median(cpu), QStringLiteral("% of a core"), 2);
    return 0;
}

} // namespace lmrk::bench
