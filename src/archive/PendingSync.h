#pragma once

#include "PendingDownloads.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace lmrk::archive {

// Stores the pending downloads on a thread of its own (with its own connection), so
// that the window that starts it never waits for the archive. One run at a time. A run
// still going when this object goes ends on its own and touches nothing of it.
class PendingSync : public QObject
{
    Q_OBJECT

public:
    explicit PendingSync(QObject *parent = nullptr);

    // Starts a run unless one is going, nothing waits, or the archive is off.
    void start();

    // A run every `interval` from now on.
    void repeatEvery(std::chrono::milliseconds interval);

    bool isRunning() const { return m_running; }

signals:
    // A run has ended (on the thread that made this object).
    void finished(const lmrk::archive::SyncResult &result);

private:
    QTimer m_repeat;
    bool m_running = false;
};

} // namespace lmrk::archive
