#pragma once

#include <QSqlDatabase>
#include <QString>

namespace lmrk::archive {

// Archives before version 9 kept an entry whose reading field held no number (a garbage
// line, an entry cut after its stamp) as a readable 0. This rebuilds each datalog
// download from what was received and, where a stored file differs from its rebuild in
// such entries alone, marks them unreadable and gives the file the content hash of what
// was received; a file that then equals another (the same file stored again by a later
// download) is merged into it. A file that differs in anything else is left as it is, for
// archive check to name. Each download whose files changed gets an "upgraded" event
// saying how many readings. Runs inside the caller's transaction, as the tables' owner;
// raises a Failure saying `what` when the database refuses a step.
void markReadingsWithoutANumber(const QSqlDatabase &db, const QString &what);

} // namespace lmrk::archive
