#include "Areas.h"
#include "BenchServices.h"
#include "ChildProcesses.h"
#include "DownloadReferences.h"
#include "Figures.h"

namespace lmrk::bench {

// The window downloading 5 files of 99 entries at 9600 baud, the instrument writing
// `burst` bytes at a time.
int benchLineSpeed(int burst)
{
    BenchServices b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("5,99"), QStringLiteral("--burst"), QString::number(burst)});
    const LineTime line = lineTimeOfFiveFiles();

    window::LMRK window(b.forWindow());
    showSettled(window);
    // CPU time is user and system time of the whole process, every thread, from the
    // click until the download has ended and been archived; wall time would count what
    // other programs on the machine do. One run's CPU time on a shared machine varies
    // several-fold with what each wake-up costs there: three runs, the medians taken.
    QList<double> wall;
    QList<double> cpu;
    QList<double> userCpu;
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        const TimedDownload d = timedDownload(window);
        wall << d.wall;
        cpu << d.cpu / d.wall * 100;
        userCpu << d.userCpu / d.wall * 100;
        complete = complete && window.store().FilesDownloaded == 5 && window.store().LogFiles[5].Count() == 99;
    }
    const QString label = burst == 1 ? QStringLiteral("line speed, byte by byte") : QStringLiteral("line speed, %1-byte bursts").arg(burst);
    emitFigure({label + QStringLiteral(": all 500 lines read, 3 times"), double(complete), QString(), QStringLiteral("1"), complete});
    emitBelow(label + QStringLiteral(": wall / line time, median of 3"), median(wall) / line.withQuiet, QStringLiteral("x"), 1.02);
    emitFigure({label + QStringLiteral(": wall / the bytes' time alone, median of 3"), median(wall) / line.bytes, QStringLiteral("x"),
                QString(), true});
    emitBelow(label + QStringLiteral(": CPU, median of 3"), median(cpu), QStringLiteral("% of a core"), burst == 1 ? 5 : 2);
    // What a wake-up costs in the kernel varies the most from machine to machine.
    emitFigure({label + QStringLiteral(": of that, user time, median of 3"), median(userCpu), QStringLiteral("% of a core"), QString(),
                true});
    if (burst != 1) {
        switchArchive(false);
        QList<double> cpuAlone;
        for (int i = 0; i < 3; ++i) {
            const TimedDownload d = timedDownload(window);
            cpuAlone << d.cpu / d.wall * 100;
        }
        emitFigure({label + QStringLiteral(": CPU without the archive, median of 3"), median(cpuAlone), QStringLiteral("% of a core"),
                    QString(), true});
    }
    return 0;
}

} // namespace lmrk::bench
