/*
 * Derives count, rate and time-left figures from observed progress counts. start resets every
 * field. observe keeps the latest count, and once the first count above zero with its time. The
 * rate runs from that first point, and the rate and time texts stay empty until it is known.
 */
#include "TransferEstimate.h"

#include <cmath>

namespace lmrk::exchanges {

namespace {
constexpr qint64 kSettleMs = 1000;
}

void TransferEstimate::start(int announced, ProgressUnit unit)
{
    *this = TransferEstimate();
    m_announced = announced;
    m_unit = unit;
}

void TransferEstimate::observe(int done, qint64 atMs)
{
    m_done = done;
    m_at = atMs;
    if (m_firstAt < 0 && done > 0) {
        m_firstDone = done;
        m_firstAt = atMs;
    }
}

bool TransferEstimate::rateKnown() const
{
    // Both conditions keep perSecond from dividing by a short or zero span, or from reporting a
    // rate of zero.
    return m_firstAt >= 0 && m_at - m_firstAt >= kSettleMs && m_done > m_firstDone;
}

double TransferEstimate::perSecond() const
{
    // For example, a first count of 100 at 0 ms and 460 at 10,000 ms give 360 * 1000 / 10000 = 36
    // per second.
    return rateKnown() ? (m_done - m_firstDone) * 1000.0 / double(m_at - m_firstAt) : 0;
}

qint64 TransferEstimate::secondsLeft() const
{
    if (!rateKnown())
        return -1;
    // A count past the announced number gives 0. With 32,700 announced, 1,234 done and 36 per
    // second, ceil(31466 / 36) gives 875 s.
    return qint64(std::ceil(qMax(0, m_announced - m_done) / perSecond()));
}

QString TransferEstimate::unitName() const
{
    return m_unit == ProgressUnit::Lines ? QStringLiteral("lines") : QStringLiteral("records");
}

QString TransferEstimate::countText(const QLocale &locale) const
{
    return QStringLiteral("%1 of %2 %3").arg(locale.toString(m_done), locale.toString(m_announced), unitName());
}

QString TransferEstimate::rateText(const QLocale &locale) const
{
    if (!rateKnown())
        return {};
    const double rate = perSecond();
    return QStringLiteral("%1 %2/s").arg(locale.toString(rate, 'f', rate < 10 ? 1 : 0), unitName());
}

QString TransferEstimate::timeLeftText(const QLocale &locale) const
{
    const qint64 seconds = secondsLeft();
    if (seconds < 0)
        return {};
    // Rounded as a person would say it: to 5 s under a minute, else to the minute.
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(locale.toString(qMax<qint64>(5, (seconds + 4) / 5 * 5)));
    // Rounds to the nearest minute: 875 s gives (875 + 30) / 60 = 15 min.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(locale.toString(minutes));
    if (minutes % 60 == 0)
        return QStringLiteral("about %1 h left").arg(locale.toString(minutes / 60));
    return QStringLiteral("about %1 h %2 min left").arg(locale.toString(minutes / 60), locale.toString(minutes % 60));
}

} // namespace lmrk::exchanges
