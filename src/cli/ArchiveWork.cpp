#include "ArchiveWork.h"

#include "CommandParser.h"

#include <QEventLoop>
#include <QFutureWatcher>

#include <cstdlib>

namespace lmrk::cli {

void stopArchiveWork(int exitCode)
{
    if (!archive::Worker::stopOfApplication(kArchiveStopGrace))
        std::_Exit(exitCode);
}

bool archiveJobEnded(const QFuture<void> &job, StopSignals &stop, const QString &stopped)
{
    QEventLoop wait;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &wait, &QEventLoop::quit);
    QObject::connect(&stop, &StopSignals::stopRequested, &wait, &QEventLoop::quit);
    watcher.setFuture(job);
    if (!job.isFinished() && stop.received().isEmpty())
        wait.exec();
    // Work that was done is reported as done.
    if (job.isFinished() && !job.isCanceled())
        return true;
    printError(QStringLiteral("stopped by %1; ").arg(stop.received()) + stopped);
    stopArchiveWork(stop.exitCode());
    return false;
}

} // namespace lmrk::cli
