#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "CliRuns.h"
#include "Figures.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "archive/PendingDownloads.h"

#include <QTemporaryDir>

namespace lmrk::bench {

// lmrk-cli archive sync of 100 downloads that wait in their journals, each a full
// instrument's worth of small files, into a fresh SQLite archive.
int benchArchiveSync()
{
    constexpr int kPending = 100;
    TempSettings settings;
    for (int k = 0; k < kPending; ++k) {
        if (!leavePending(concurrentSample(1, k).record))
            fail(QStringLiteral("cannot leave download %1 waiting in its journal").arg(k));
    }
    QTemporaryDir dir;
    const CliRun sync = runCli(settings, {QStringLiteral("archive"), QStringLiteral("sync")}, dir.filePath(QStringLiteral("log.txt")));
    const bool complete = sync.exitCode == 0 && archive::pendingJournals().isEmpty()
        && archive::Archive(archive::ArchiveSettings::fromUserSettings()).downloads().size() == kPending;
    emitFigure({QStringLiteral("archive sync: 100 pending downloads stored, exit 0"), double(complete), QString(), QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("archive sync: wall time for 100"), sync.wall, QStringLiteral("s"), QString(), true});
    return 0;
}

} // namespace lmrk::bench
