#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace lmrk::link {
class HandheldLink;
class StatusList;
}

namespace lmrk::exchanges {

// "Sync LoftReader": sends the PC's date and time and "%TD", shows the next two replies
// as received, closes the line. The pauses between the commands block on purpose: the
// instrument needs them and nothing else may use the line meanwhile.
// `now` is read when each command is built; `timeSeparator` stands for the colons.
void synchroniseClock(link::HandheldLink &link, link::StatusList &status, const std::function<QDateTime()> &now,
                      const QString &timeSeparator);

} // namespace lmrk::exchanges
