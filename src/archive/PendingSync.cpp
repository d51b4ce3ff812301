/*
 * Runs storePending() off the calling thread on the application's Worker, with at most one run per
 * object at a time. A QTimer calls start() again on schedule, and the watcher hands each run that
 * was not cancelled to finished().
 */
#include "PendingSync.h"

#include "Worker.h"

namespace lmrk::archive {

PendingSync::PendingSync(QObject *parent) : QObject(parent)
{
    connect(&m_repeat, &QTimer::timeout, this, &PendingSync::start);
    // A cancelled run emits nothing, so its result is never read.
    connect(&m_run, &QFutureWatcher<SyncResult>::finished, this, [this] {
        if (!m_run.isCanceled())
            emit finished(m_run.result());
    });
}

void PendingSync::start()
{
    if (m_run.isRunning())
        return;
    // The settings are read on this thread and copied into the task by value.
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    // With a team archive, this PC's archive may hold downloads that wait for it too.
    if (!settings.enabled || (pendingJournals().isEmpty() && !settings.isPostgres()))
        return;
    m_run.setFuture(Worker::ofApplication().run<SyncResult>(
        [settings](const sql::StopCheck &stopped) { return storePending(settings, stopped); }));
}

void PendingSync::repeatEvery(std::chrono::milliseconds interval)
{
    m_repeat.start(interval);
}

} // namespace lmrk::archive
