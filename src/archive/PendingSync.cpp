#include "PendingSync.h"

#include <QThread>

#include <memory>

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
    auto result = std::make_shared<SyncResult>();
    QThread *thread = QThread::create([settings, result] { *result = storePending(settings); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, result] {
        m_running = false;
        emit finished(*result);
    });
    thread->start();
}

void PendingSync::repeatEvery(std::chrono::milliseconds interval)
{
    m_repeat.start(interval);
}

} // namespace lmrk::archive
