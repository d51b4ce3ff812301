/*
 * Measures what waiting costs: the window's link to the simulator is opened, reads that get no
 * answer run back to back for 10 s, and the process's CPU time per wall second is emitted with the
 * read count.
 */
#include "session/RunToEnd.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "ChildProcesses.h"
#include "Figures.h"
#include "ResourceUse.h"

#include <QElapsedTimer>

namespace lmrk::bench {

// Reads that time out, one after another for 10 s, on an instrument that never answers:
// what waiting costs.
int benchWaiting()
{
    BenchServices b;
    SimProcess sim(b.settings, {QStringLiteral("--silent")});
    window::LMRK window(b.forWindow());
    if (!window.link().OpenComPort())
        fail(QStringLiteral("cannot open the line of the silent instrument"));
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int reads = 0;
    // The clock is checked only between reads, so the last read can run past 10 s; wall is taken
    // after the loop for that reason.
    while (timer.elapsed() < 10000) {
        lmrk::session::runToEnd(window.link().gets(100));
        ++reads;
    }
    const double wall = timer.nsecsElapsed() / 1e9;
    // For example, 0.05 s of CPU over 10 s gives 0.5 % of a core, under the limit of 1.
    emitBelow(QStringLiteral("waiting 10 s on a silent instrument: CPU"), (cpuSeconds() - cpu) / wall * 100,
              QStringLiteral("% of a core"), 1);
    emitFigure({QStringLiteral("waiting: reads timed out"), double(reads), QStringLiteral("reads"), QString(), reads > 0});
    return 0;
}

} // namespace lmrk::bench
