/*
 * Helpers shared by the window areas. showSettled shows the window and runs half a second of event
 * loop so it can draw first. timedDownload measures one "Read Datalog(s)" click in wall, CPU and
 * user seconds. switchArchive writes the archive setting.
 */
#include "BenchServices.h"

#include "ResourceUse.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

namespace lmrk::bench {

void showSettled(window::LMRK &window)
{
    window.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
}

TimedDownload timedDownload(window::LMRK &window)
{
    const double cpu = cpuSeconds();
    const double user = userSeconds();
    QElapsedTimer timer;
    timer.start();
    window.b_readDatalog->click();
    return {timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu, userSeconds() - user};
}

void switchArchive(bool on)
{
    QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    user.setValue(QStringLiteral("Archive/Enabled"), on);
    // Writes the value to storage now, before the next download starts.
    user.sync();
}

} // namespace lmrk::bench
