#pragma once

#include "Outcome.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace lmrk::link {
class HandheldLink;
class StatusList;
}

namespace lmrk::exchanges {

// How a clock sync went, for a front end that reports more than the status list shows:
// PortNotOpened, Interrupted, CutShort (the line failed), NoAnswer (fewer than two
// replies came) or Complete.
struct ClockSyncResult
{
    OutcomeReason ended;
    int replies = 0; // of the two replies read, those that were not empty
};

// "Sync LoftReader": sends the PC's date and time and "%TD", shows the next two replies
// as received, closes the line. The pauses between the commands block on purpose: the
// instrument needs them and nothing else may use the line meanwhile.
// `now` is read when each command is built; `timeSeparator` stands for the colons.
ClockSyncResult synchroniseClock(link::HandheldLink &link, link::StatusList &status, const std::function<QDateTime()> &now,
                                 const QString &timeSeparator);

} // namespace lmrk::exchanges
