#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "ResourceUse.h"
#include "SampleData.h"
#include "analysis/LogStatistics.h"
#include "store/LogStore.h"

#include <QElapsedTimer>

namespace lmrk::bench {

// The statistics of one log of a million entries, one a minute over almost two years,
// against limits its readings (90 to 102) leave once every 97 entries; five runs, the
// median. Then the same entries as a download of 100 files, every file's statistics.
int benchStatistics()
{
    constexpr int entries = 1000000;
    const analysis::Limits limits{92.0, 100.0};
    // The median wall time in ms; the median CPU time of the process beside it, which a
    // busy machine does not stretch.
    QList<double> cpu;
    const auto timed = [&cpu](const auto &work) {
        QList<double> runs;
        cpu.clear();
        for (int run = 0; run < 5; ++run) {
            const double cpuBefore = userSeconds();
            QElapsedTimer timer;
            timer.start();
            work();
            runs << timer.nsecsElapsed() / 1e6;
            cpu << (userSeconds() - cpuBefore) * 1e3;
        }
        return median(runs);
    };

    store::LogStore oneLog;
    fillStore(oneLog, 1, entries, true);
    analysis::LogStatistics stats;
    const double oneFile = timed([&] { stats = analysis::logStatistics(*oneLog.file(1), 1, limits); });
    if (stats.entries != entries || stats.outside.excursions < entries / 97 || !stats.outside.secondsOutside)
        fail(QStringLiteral("the statistics of the million entries are not whole"));
    emitBelow(QStringLiteral("stats: statistics of one log of 1000000 entries"), oneFile, QStringLiteral("ms"), 50);
    emitFigure({QStringLiteral("stats: CPU time of the same"), median(cpu), QStringLiteral("ms"), QString(), true});

    store::LogStore download;
    fillStore(download, 100, entries, true);
    qsizetype files = 0;
    const double allFiles = timed([&] { files = analysis::downloadStatistics(download, limits).size(); });
    if (files != 100)
        fail(QStringLiteral("not every file of the download has its statistics"));
    emitFigure({QStringLiteral("stats: statistics of 100 files of 10000 entries"), allFiles, QStringLiteral("ms"), QString(), true});
    return 0;
}

} // namespace lmrk::bench
