#pragma once

#include "Outcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>

namespace lmrk::link {
class HandheldLink;
class StatusList;
}

namespace lmrk::exchanges {

// How a clock sync went, for a front end that reports more than the status list shows:
// PortNotOpened, Interrupted, CutShort (the line failed), StillSending (a reply was a line
// of an earlier listing), NoAnswer (fewer than two replies came), ContentFailure (the
// replies are not the date and time sent) or Complete (they are: the clock is set).
struct ClockSyncResult
{
    OutcomeReason ended;
    QStringList replies; // the replies read, as received; an empty one after a time-out

    // The replies that were not empty.
    qsizetype answered() const;
};

// How far the time the LoftReader gives back may lie from the time sent.
inline constexpr int kClockToleranceSecs = 2;

// "Sync LoftReader": sends the PC's date and time and "%TD", shows the next two replies
// as received, closes the line. The pauses between the commands are awaited timers: the
// instrument needs them, and the line stays open and held meanwhile. The clock counts as
// set only when the first reply holds the date sent (day first, a two- or four-digit
// year) and the second a time within kClockToleranceSecs of the time sent; otherwise a
// failure status line names what came.
// `now` is read when each command is built; `timeSeparator` stands for the colons.
// `link` and `status` must outlive it.
QCoro::Task<ClockSyncResult> synchroniseClock(link::HandheldLink &link, link::StatusList &status,
                                              std::function<QDateTime()> now, QString timeSeparator);

} // namespace lmrk::exchanges
