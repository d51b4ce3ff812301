#pragma once

#include "archive/TeamLimits.h"

#include <QString>

#include <functional>

class QObject;

namespace lmrk::window {

// Reads the limits in force (archive::readLimits) on the program's archive worker, and
// hands them to `use` on `context`'s thread once they are read, unless `context` has gone
// by then: the window never waits for a database.
void withArchiveLimits(QObject *context, std::function<void(const archive::LimitsRead &)> use);

// What a read of limits has to tell the user: that none could be read, that they are this
// PC's copy of the team's, what became of limits found in the settings file; empty when
// there is nothing to tell.
QString limitsNotice(const archive::LimitsRead &read);

} // namespace lmrk::window
