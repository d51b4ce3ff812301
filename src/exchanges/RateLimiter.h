#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace lmrk::exchanges {

// Runs an action at once when it last ran at least an interval ago, otherwise once when
// that interval is over: a burst of requests costs one run per interval. Front ends use
// it to show what changes per received line no more often than the eye can follow.
class RateLimiter : public QObject
{
public:
    RateLimiter(int intervalMs, std::function<void()> action, QObject *parent = nullptr);

    void request();

    // Runs the action now; a pending run is dropped.
    void runNow();

private:
    int m_interval;
    std::function<void()> m_action;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
};

} // namespace lmrk::exchanges
