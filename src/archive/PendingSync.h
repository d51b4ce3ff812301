#pragma once

#include "PendingDownloads.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace lmrk::archive {

// Stores the pending downloads on the program's archive worker, so that the window that
// starts it never waits for the archive. One run at a time. A run still going when this
// object goes ends on the worker and touches nothing of it.
class PendingSync : public QObject
{
    Q_OBJECT

public:
    explicit PendingSync(QObject *parent = nullptr);

    // Starts a run unless one is going, the archive is off, or nothing waits (no journal,
    // and no team archive for which this PC's archive may hold downloads).
    void start();

    // A run every `interval` from now on.
    void repeatEvery(std::chrono::milliseconds interval);

    bool isRunning() const { return m_run.isRunning(); }

signals:
    // A run has ended (on the thread that made this object).
    void finished(const lmrk::archive::SyncResult &result);

private:
    QTimer m_repeat;
    QFutureWatcher<SyncResult> m_run;
};

} // namespace lmrk::archive
