#include "Areas.h"
#include "BenchServices.h"
#include "ChildProcesses.h"
#include "DownloadReferences.h"
#include "Figures.h"
#include "ResourceUse.h"
#include "link/LineTimes.h"
#include "window/ListBox.h"

#include <QTemporaryDir>

namespace lmrk::bench {

// A full instrument, unpaced, through the window with and without the archive, beside
// raw captures of the same bytes without and with the quiet line check every exchange
// starts with; each three times in turns, the medians compared. CPU time is the user and
// system time of the whole process, every thread, from the click to its return.
int benchFullInstrument()
{
    BenchServices b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    QTemporaryDir dir;
    window::LMRK window(b.forWindow());
    showSettled(window);
    QList<double> raw, rawQuiet, wall, cpu, wallAlone, cpuAlone;
    bool complete = true;
    for (int run = 0; run < 3; ++run) {
        raw << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")));
        rawQuiet << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")), int(link::LineTimes().quiet.count()));
        for (const bool archived : {true, false}) {
            switchArchive(archived);
            const TimedDownload d = timedDownload(window);
            (archived ? wall : wallAlone) << d.wall;
            (archived ? cpu : cpuAlone) << d.cpu;
            window.List1->flush();
            complete = complete && window.store().FilesDownloaded == 100 && window.store().LogFiles[100].Count() == 326
                && window.List1->count() == 32705;
        }
    }
    emitFigure({QStringLiteral("full: lines downloaded"), double(window.List1->count()), QStringLiteral("lines"),
                QStringLiteral("all 32,700"), complete});
    emitBelow(QStringLiteral("full: wall time"), median(wall), QStringLiteral("s"), 2);
    emitFigure({QStringLiteral("full: CPU time"), median(cpu), QStringLiteral("s"), QString(), true});
    emitBelow(QStringLiteral("full: peak resident memory"), peakMegabytes(), QStringLiteral("MB"), 150);
    emitAgainstCaptures(QStringLiteral("full"), QString(), median(wall), median(raw), median(rawQuiet));
    emitFigure({QStringLiteral("full: wall time without the archive"), median(wallAlone), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("full: CPU time without the archive"), median(cpuAlone), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("full: wall time without the archive / raw capture"), median(wallAlone) / median(raw),
                QStringLiteral("x"), QString(), true});
    emitFigure({QStringLiteral("full: wall time without the archive / raw capture after the quiet line check"),
                median(wallAlone) / median(rawQuiet), QStringLiteral("x"), QString(), true});
    return 0;
}

} // namespace lmrk::bench
