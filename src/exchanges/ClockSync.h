#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class HandheldLink;
class StatusList;

// "Sync LoftReader": sends the PC's date and time and "%TD", shows the next two replies
// as received, closes the line. The pauses between the commands block on purpose: the
// instrument needs them and nothing else may use the line meanwhile.
// `now` is read when each command is built; `timeSeparator` stands for the colons.
void synchroniseClock(HandheldLink &link, StatusList &status, const std::function<QDateTime()> &now,
                      const QString &timeSeparator);
