#pragma once

#include <QString>

namespace lmrk::bench {

// Runs every area of areas() in a process of its own (`self`), prints one table of
// their figures beside those of the run before, and writes them to `resultsPath`.
// 0 when every area ran and met its targets, 1 when one did not, 2 when the results
// could not be written.
int runAllAreas(const QString &self, const QString &resultsPath);

} // namespace lmrk::bench
