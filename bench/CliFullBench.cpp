#include "Areas.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "DownloadReferences.h"
#include "Figures.h"
#include "ResourceUse.h"
#include "SavedFiles.h"
#include "TestSupport.h"
#include "archive/Journal.h"
#include "archive/PendingDownloads.h"
#include "link/LineTimes.h"

#include <QTemporaryDir>

namespace lmrk::bench {

// lmrk-cli download of a full instrument, unpaced, beside a plain capture of the same
// bytes; each run five times, in turns, and the medians compared, so that what else the
// machine does at one moment weighs little. The transfer is compared as the capture
// does it (the listing into a file); the whole job, the archive included, is reported.
int benchCliFull()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    const QString log = dir.filePath(QStringLiteral("log.txt"));
    QList<double> raw;
    QList<double> rawQuiet;
    QList<double> wall;
    QList<double> cpu;
    QList<double> archived;
    QList<double> journaled;
    QList<double> exported;
    const QString exports = dir.filePath(QStringLiteral("exports"));
    bool complete = true;
    for (int i = 0; i < 5; ++i) {
        raw << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")));
        rawQuiet << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")), int(link::LineTimes().quiet.count()));
        QFile::remove(saved);
        const CliRun run = runCli(settings, {QStringLiteral("download"), QStringLiteral("--no-archive"), QStringLiteral("--save"), saved}, log);
        wall << run.wall;
        cpu << run.cpu;
        // heading and save time, three lines per file, one per entry; the summary in the log
        complete = complete && run.exitCode == 0 && lineCount(saved) == 2 + 100 * 3 + 32600
            && fileBytes(log).contains("Downloaded 100 files, 32,600 entries: Complete");
        const CliRun job = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved}, log);
        archived << job.wall;
        complete = complete && job.exitCode == 0;
        // The journal alone: an archive that fails at once (its folder cannot be made)
        // leaves the download in its journal.
        {
            QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            user.setValue(QStringLiteral("Archive/Path"), saved + QStringLiteral("/archive.sqlite"));
            user.sync();
        }
        const CliRun withJournal = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved}, log);
        journaled << withJournal.wall;
        // An archive that cannot be reached is normal: the download waits in its journal.
        complete = complete && withJournal.exitCode == 0 && archive::pendingJournals().size() == 1;
        QDir(archive::journalFolder()).removeRecursively();
        QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).remove(QStringLiteral("Archive/Path"));
        // The same download exported on its own as every kind.
        QDir().mkpath(exports);
        settings.exportTo(exports, {QStringLiteral("report"), QStringLiteral("saved"), QStringLiteral("csv"), QStringLiteral("csv-semicolon")},
                          QStringLiteral("{serial}"));
        const CliRun withExport = runCli(settings, {QStringLiteral("download"), QStringLiteral("--no-archive"), QStringLiteral("--save"), saved}, log);
        exported << withExport.wall;
        complete = complete && withExport.exitCode == 0 && QDir(exports).entryList(QDir::Files).size() == 4 * (i + 1);
        QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).remove(QStringLiteral("Export"));
    }
    emitFigure({QStringLiteral("cli full: all 32,700 lines saved, exit 0"), double(complete), QString(), QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("cli full: wall time, median of 5"), median(wall), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("cli full: CPU time, median of 5"), median(cpu), QStringLiteral("s"), QString(), true});
    emitBelow(QStringLiteral("cli full: peak resident memory"), peakMegabytes(RUSAGE_CHILDREN), QStringLiteral("MB"), 150);
    emitAgainstCaptures(QStringLiteral("cli full"), QStringLiteral(", median of 5"), median(wall), median(raw), median(rawQuiet));
    emitFigure({QStringLiteral("cli full: wall time with the archive, median of 5"), median(archived), QStringLiteral("s"), QString(), true});
    const double journalCost = median(journaled) / median(wall);
    emitFigure({QStringLiteral("cli full: with the journal / without, median of 5"), journalCost, QStringLiteral("x"),
                QStringLiteral("<= 1.1"), journalCost <= 1.1});
    // Against the download at full speed, the strictest measure; at the line's 9600 baud
    // the same export weighs far less.
    const double exportCost = median(exported) / median(wall);
    emitFigure({QStringLiteral("cli full: with automatic export of all kinds / without, unpaced, median of 5"), exportCost,
                QStringLiteral("x"), QString(), true});
    const double lineSeconds = fileBytes(saved).size() * 10.0 / 9600.0;
    const double exportShare = (median(exported) - median(wall)) / lineSeconds;
    emitFigure({QStringLiteral("cli full: what automatic export adds to the download at 9600 baud"), exportShare * 100,
                QStringLiteral("%"), QStringLiteral("< 10"), exportShare < 0.1});
    return 0;
}

} // namespace lmrk::bench
