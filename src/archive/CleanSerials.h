#pragma once

#include <QSqlDatabase>
#include <QString>

namespace lmrk::archive {

// Archives before version 4 kept the serial number as the reply brought it, so one
// instrument could stand there twice ("LR-04711\r" and "LR-04711") with every file
// stored once per spelling. This gives every download the cleaned serial number
// (exchanges::serialNumber) and gives each file the content hash of that number; a file
// that then equals another is merged into it: the downloads that pointed at it point at
// the other, and only the first download to store it (the lowest id) counts it as new.
// Every download row stays. Runs inside the caller's transaction; raises a Failure
// saying `what` when the database refuses a step or a file's entries are damaged.
void cleanSerials(const QSqlDatabase &db, const QString &what);

} // namespace lmrk::archive
