#include "PendingSync.h"

#include "Worker.h"

namespace lmrk::archive {

PendingSync::PendingSync(QObject *parent) : QObject(parent)
{
    connect(&m_repeat, &QTimer::timeout, this, &PendingSync::start);
    connect(&m_run, &QFutureWatcher<SyncResult>::finished, this, [this] {
        if (!m_run.isCanceled())
            emit finished(m_run.result());
    });
}

void PendingSync::start()
{
    if (m_run.isRunning())
        return;
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    if (!settings.enabled || pendingJournals().isEmpty())
        return;
    m_run.setFuture(Worker::ofApplication().run<SyncResult>(
        [settings](const sql::StopCheck &stopped) { return storePending(settings, stopped); }));
}

void PendingSync::repeatEvery(std::chrono::milliseconds interval)
{
    m_repeat.start(interval);
}

} // namespace lmrk::archive
