#pragma once

#include "archive/ArchiveReports.h"
#include "archive/TeamLimits.h"

#include <QString>

#include <functional>

class QObject;

namespace lmrk::window {

// Reads the limits in force (archive::readLimits) on the program's archive worker, and
// hands them to `use` on `context`'s thread once they are read, unless `context` has gone
// by then: the window never waits for a database.
void withArchiveLimits(QObject *context, std::function<void(const archive::LimitsRead &)> use);

// The same for what a report needs (archive::readReport): the limits, and the text of the
// stored download `id` (0: none) of `source`.
void withArchiveReport(QObject *context, qint64 id, archive::Source source, std::function<void(const archive::ReportRead &)> use);

// What a read of limits has to tell the user: that none could be read, that they are this
// PC's copy of the team's, what became of limits found in the settings file; empty when
// there is nothing to tell.
QString limitsNotice(const archive::LimitsRead &read);

} // namespace lmrk::window
