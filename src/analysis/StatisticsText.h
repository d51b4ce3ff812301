#pragma once

#include "analysis/LogStatistics.h"

#include <QList>
#include <QLocale>
#include <QStringList>

namespace lmrk::analysis {

// The statistics of files as people read them: one row per file, in the columns below.
// Readings as the reports write them (seven significant digits, `locale`'s decimal
// separator, no group separators); mean and standard deviation the same way with one
// significant digit more than the log's readings show (LogStatistics::readingDigits),
// rounded once from their double value; local times as yyyy-MM-dd hh:mm, a stamp that has
// none as received; durations in hours and minutes with their units ("8 h 19 min").
// A cell with nothing to show is empty.
QStringList statisticsColumns();
QStringList statisticsCells(const FileStatistics &file, const QLocale &locale);

// The table as tab-separated text: the column names, then a line per file, each line
// ended by CR LF. A tab or line end inside a cell becomes a space.
QString statisticsTabText(const QList<FileStatistics> &files, const QLocale &locale);

// The user's locale as numbers are shown to the user: without group separators.
QLocale userLocale();

} // namespace lmrk::analysis
