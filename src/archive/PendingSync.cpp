#include "PendingSync.h"

#include "OwnThread.h"

namespace lmrk::archive {

PendingSync::PendingSync(QObject *parent) : QObject(parent)
{
    connect(&m_repeat, &QTimer::timeout, this, &PendingSync::start);
}

void PendingSync::start()
{
    if (m_running)
        return;
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    if (!settings.enabled || pendingJournals().isEmpty())
        return;
    m_running = true;
    runOnOwnThread<SyncResult>(this, [settings] { return storePending(settings); }, [this](const SyncResult &result) {
        m_running = false;
        emit finished(result);
    });
}

void PendingSync::repeatEvery(std::chrono::milliseconds interval)
{
    m_repeat.start(interval);
}

} // namespace lmrk::archive
