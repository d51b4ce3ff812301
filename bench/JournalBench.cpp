#include "Areas.h"
#include "Figures.h"
#include "ResourceUse.h"
#include "SampleData.h"
#include "TestSupport.h"
#include "archive/Journal.h"
#include "archive/PendingDownloads.h"

#include <QElapsedTimer>

#include <memory>

namespace lmrk::bench {

// The journal: a full instrument (100 files of 326 entries), unpaced over a pseudo-terminal
// with the instrument on a thread of this process, downloaded in turns with and without
// its journal, medians of seven compared (wall time, and the CPU time of the program and
// the instrument's thread); then that journal read back 100 times, as
// recovery reads 100 journals of 32,700 lines.
int benchJournal()
{
    TempSettings settings;
    const SimScenario instrument = fullScenario();
    QList<double> with, without, cpuWith, cpuWithout;
    QString journal;
    qsizetype rawLines = 0;
    bool same = true;
    for (int run = 0; run < 7; ++run) {
        for (const bool journaled : {true, false}) {
            ExchangeRig rig(instrument);
            std::unique_ptr<archive::Journal> kept;
            if (journaled)
                kept = std::make_unique<archive::Journal>(rig.link, rig.sim->devicePath());
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = cpuSeconds();
            const exchanges::DownloadRecord record = rig.download();
            if (kept) {
                kept->finish(record).release();
                journal = kept->path();
                rawLines = record.rawLines.size();
            }
            (journaled ? with : without) << timer.elapsed() / 1000.0;
            (journaled ? cpuWith : cpuWithout) << cpuSeconds() - cpuBefore;
            same = same && rig.store.FilesDownloaded == 100 && rig.store.LogFiles[100].Count() == 326;
        }
    }
    emitFigure({QStringLiteral("journal: full download with its journal"), median(with), QStringLiteral("s"), QString(), same});
    emitFigure({QStringLiteral("journal: full download without a journal"), median(without), QStringLiteral("s"), QString(), same});
    const double ratio = median(with) / median(without);
    emitFigure({QStringLiteral("journal: with / without"), ratio, QStringLiteral("x"), QStringLiteral("<= 1.1"), ratio <= 1.1});
    const double cpuRatio = median(cpuWith) / median(cpuWithout);
    emitFigure({QStringLiteral("journal: CPU time with / without (both threads)"), cpuRatio, QStringLiteral("x"), QStringLiteral("<= 1.1"),
                cpuRatio <= 1.1});

    QElapsedTimer timer;
    timer.start();
    bool whole = true;
    for (int k = 0; k < 100; ++k) {
        const archive::PendingDownload recovered = archive::readJournal(journal);
        whole = whole && recovered.record.rawLines.size() == rawLines && recovered.store.FilesDownloaded == 100;
    }
    emitFigure({QStringLiteral("journal: 100 journals of 32,700 lines read back whole"), double(whole), QString(), QStringLiteral("1"), whole});
    emitBelow(QStringLiteral("journal: recovery of 100 journals of 32,700 lines"), timer.elapsed() / 1000.0, QStringLiteral("s"), 5);
    return 0;
}

} // namespace lmrk::bench
