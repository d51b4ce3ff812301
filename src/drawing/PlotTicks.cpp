/*
 * Picks tick positions and labels for plot axes. roundStep and decimalsFor serve value axes: a
 * step of 1, 2 or 5 times a power of ten, and the decimals that print its multiples. timeTicks
 * tries each minute step, then each day step, then whole weeks, taking the first that keeps the
 * count below maxTicks; minuteTicks or dayTicks then place ticks on local-time boundaries inside
 * the range, and the span decides the label format.
 */
#include "PlotTicks.h"

#include <QDateTime>
#include <QtMath>

namespace lmrk::drawing {

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMinute;
constexpr int kMinutesPerDay = 24 * 60;
// Each step divides 1440 minutes, so every day repeats the same tick times from its midnight.
constexpr int kMinuteSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720};
constexpr int kDaySteps[] = {1, 2, 5};

// Ticks every `step` minutes of each local day, counted from its midnight. A time that
// a clock change skips or repeats gives no second tick.
QList<qint64> minuteTicks(qint64 from, qint64 to, int step)
{
    QList<qint64> ticks;
    const QDate last = QDateTime::fromMSecsSinceEpoch(to).date();
    for (QDate day = QDateTime::fromMSecsSinceEpoch(from).date(); day <= last; day = day.addDays(1)) {
        for (int minute = 0; minute < kMinutesPerDay; minute += step) {
            const QDateTime at(day, QTime(minute / 60, minute % 60));
            if (!at.isValid() || at.time() != QTime(minute / 60, minute % 60))
                continue;
            const qint64 msecs = at.toMSecsSinceEpoch();
            if (msecs >= from && msecs <= to && (ticks.isEmpty() || msecs > ticks.last()))
                ticks << msecs;
        }
    }
    return ticks;
}

// Local midnights every `step` days (weeks start on Mondays: Julian day 0 is one).
QList<qint64> dayTicks(qint64 from, qint64 to, int step)
{
    QList<qint64> ticks;
    const QDate last = QDateTime::fromMSecsSinceEpoch(to).date();
    for (QDate day = QDateTime::fromMSecsSinceEpoch(from).date(); day <= last; day = day.addDays(1)) {
        // Counting from Julian day 0 rather than from `from` keeps ticks on the same days as the
        // range moves; step 7 gives only Mondays.
        if (day.toJulianDay() % step != 0)
            continue;
        const qint64 msecs = day.startOfDay().toMSecsSinceEpoch();
        if (msecs >= from && msecs <= to)
            ticks << msecs;
    }
    return ticks;
}

QString label(qint64 msecs, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(format);
}

} // namespace

qreal roundStep(qreal low, qreal high, int maxTicks)
{
    const qreal span = qAbs(high - low);
    const qreal wanted = span / qMax(1, maxTicks);
    // A zero span, NaN or infinity gives step 1.
    if (!(wanted > 0) || !qIsFinite(wanted))
        return 1;
    const qreal power = qPow(10, qFloor(std::log10(wanted)));
    for (const qreal factor : {1.0, 2.0, 5.0}) {
        // Example: 0 to 37 with 5 ticks wants 7.4, so power is 1; 1, 2 and 5 fall short and 10 is
        // returned. The 1e-9 slack keeps a wanted 2 that rounding made slightly larger from
        // becoming 5.
        if (factor * power >= wanted * (1 - 1e-9))
            return factor * power;
    }
    return 10 * power;
}

int decimalsFor(qreal step)
{
    // 0.5: log10 is -0.30, floor -1, so 1 decimal. The 1e-9 keeps 0.1, whose log10 may come out
    // just under -1, at 1 decimal.
    return qMax(0, -qFloor(std::log10(step) + 1e-9));
}

QList<TimeTick> timeTicks(qint64 from, qint64 to, int maxTicks)
{
    const qint64 span = qMax<qint64>(to - from, 1);
    const qint64 most = qMax(1, maxTicks);
    QList<qint64> ticks;
    bool days = true;
    for (const int step : kMinuteSteps) {
        // Integer division: a 3-hour span with 8 ticks first fits at 30 minutes (180/30 = 6).
        if (span / (step * kMinute) < most) {
            ticks = minuteTicks(from, to, step);
            days = false;
            break;
        }
    }
    if (days) {
        qint64 step = 0;
        for (const int candidate : kDaySteps) {
            if (span / (candidate * kDay) < most) {
                step = candidate;
                break;
            }
        }
        if (step == 0)
            step = 7 * (span / (7 * kDay * most) + 1);
        ticks = dayTicks(from, to, int(step));
    }

    const bool yearsDiffer = QDateTime::fromMSecsSinceEpoch(from).date().year() != QDateTime::fromMSecsSinceEpoch(to).date().year();
    const QString dayFormat = yearsDiffer ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.");
    QList<TimeTick> out;
    out.reserve(ticks.size());
    for (const qint64 msecs : std::as_const(ticks)) {
        // In a range shorter than a day, a tick at midnight shows its date instead of 00:00.
        const bool midnight = QDateTime::fromMSecsSinceEpoch(msecs).time() == QTime(0, 0);
        QString text;
        if (days || (midnight && span < kDay))
            text = label(msecs, dayFormat);
        else if (span < kDay)
            text = label(msecs, QStringLiteral("hh:mm"));
        else
            text = label(msecs, dayFormat + QStringLiteral(" hh:mm"));
        out << TimeTick{msecs, text};
    }
    return out;
}

} // namespace lmrk::drawing
