#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "SampleData.h"
#include "analysis/LogStatistics.h"
#include "store/LogStore.h"

#include <QElapsedTimer>

namespace lmrk::bench {

// The statistics of one log of a million entries, one a minute over almost two years,
// against limits its readings (90 to 102) cross twice every 97 entries; five runs, the
// median. Then the same entries as a download of 100 files, every file's statistics.
int benchStatistics()
{
    constexpr int entries = 1000000;
    const analysis::Limits limits{92.0, 100.0};
    const auto timed = [](const auto &work) {
        QList<double> runs;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            work();
            runs << timer.nsecsElapsed() / 1e6;
        }
        return median(runs);
    };

    store::LogStore oneLog;
    fillStore(oneLog, 1, entries, true);
    analysis::LogStatistics stats;
    const double oneFile = timed([&] { stats = analysis::logStatistics(*oneLog.file(1), 1, limits); });
    if (stats.entries != entries || stats.outside.excursions < 2 * (entries / 97) || !stats.outside.secondsOutside)
        fail(QStringLiteral("the statistics of the million entries are not whole"));
    emitBelow(QStringLiteral("stats: statistics of one log of 1000000 entries"), oneFile, QStringLiteral("ms"), 50);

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
