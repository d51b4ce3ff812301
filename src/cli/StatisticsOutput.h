#pragma once

#include "analysis/LogStatistics.h"

#include <QJsonArray>
#include <QString>

namespace lmrk::cli {

// The statistics of a download's files for scripts, as `archive stats --json` gives them
// under "files" and `download --json` under "fileStatistics": one object per file with
// file (its place 1..n), number, date, entries, unreadable, first, last, durationSeconds,
// min, minAt, max, maxAt, mean, stddev (the sample standard deviation) and limits (lower,
// upper, below, above, secondsOutside, longestExcursionSeconds, longestExcursionFrom).
// Dates and times are ISO 8601 local times where they can be read, the text as received
// otherwise; numbers are JSON numbers; null where there is none.
QJsonArray statisticsJson(const QList<analysis::FileStatistics> &files);

// The same for a terminal: a block per file, a line per figure, numbers in the user's locale.
QString statisticsText(const QList<analysis::FileStatistics> &files);

} // namespace lmrk::cli
