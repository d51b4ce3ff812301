/*
 * Throttles an action: a request either runs it now or arms one single-shot timer for what is left
 * of the interval.
 */
#include "RateLimiter.h"

namespace lmrk::exchanges {

RateLimiter::RateLimiter(int intervalMs, std::function<void()> action, QObject *parent)
    : QObject(parent), m_interval(intervalMs), m_action(std::move(action))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RateLimiter::runNow);
}

void RateLimiter::request()
{
    if (m_timer.isActive())
        return;
    // A first request runs at once; with 500 ms and 200 ms elapsed, the timer waits 300 ms.
    const qint64 since = m_sinceRun.isValid() ? m_sinceRun.elapsed() : m_interval;
    if (since >= m_interval)
        runNow();
    else
        m_timer.start(int(m_interval - since));
}

void RateLimiter::runNow()
{
    m_timer.stop();
    m_sinceRun.start();
    m_action();
}

} // namespace lmrk::exchanges
