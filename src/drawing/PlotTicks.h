#pragma once

#include <QList>
#include <QString>

namespace lmrk::drawing {

// The distance between ticks for values from `low` to `high`: the smallest step of 1, 2
// or 5 times a power of ten that gives at most `maxTicks` ticks (at least 1 tick).
qreal roundStep(qreal low, qreal high, int maxTicks);

// Decimals a label needs to show every multiple of `step` exactly (0 for 1, 2, 5, 10...;
// 1 for 0.5; 2 for 0.02).
int decimalsFor(qreal step);

// A tick on the time axis: where it is (local time, ms since the epoch) and its label.
struct TimeTick
{
    qint64 msecs = 0;
    QString label;

    bool operator==(const TimeTick &) const = default;
};

// Ticks on round local times between `from` and `to` (ms since the epoch), at most
// `maxTicks` of them: whole minutes, hours or days as the range needs (steps of 1, 2, 5,
// 10, 15 and 30 minutes, 1, 2, 3, 6 and 12 hours, 1, 2 and 5 days, then whole weeks
// starting on Mondays). Labels are "hh:mm" within a range shorter than a day, where a
// tick at midnight shows its date ("dd.MM."); "dd.MM. hh:mm" for longer ranges; "dd.MM."
// for steps of days ("dd.MM.yyyy" when the range spans years). Every label is unique.
QList<TimeTick> timeTicks(qint64 from, qint64 to, int maxTicks);

} // namespace lmrk::drawing
