#pragma once

#include "analysis/Limits.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <span>

namespace lmrk::store {
class LogFile;
class LogStore;
struct LogEntry;
}

namespace lmrk::analysis {

// One entry of a log as statistics name it: its place and its stamp.
struct LogMoment
{
    qint32 entry = 0;               // 1..entries
    QString stamp;                  // as received, without its padding
    std::optional<QDateTime> local; // the local date and time, where the file's date and the stamp can be read

    friend bool operator==(const LogMoment &, const LogMoment &) = default;
};

// A reading and the entry it was first met at.
struct Extreme
{
    double reading = 0;
    LogMoment at;

    friend bool operator==(const Extreme &, const Extreme &) = default;
};

// How a log's readings lie against its limits.
//
// Readings equal to a limit are inside. An excursion is a run of readable readings
// outside the limits (below, above, or one after the other): it lasts from the stamp of
// its first reading outside to the stamp of the next reading inside, or, when the log
// ends outside, to the stamp of the log's last entry. An unreadable reading neither
// starts nor ends one. The time outside is the sum of the excursions; it and the longest
// excursion are known only when every excursion's two stamps have a local time.
struct LimitCounts
{
    qint32 below = 0;
    qint32 above = 0;
    qint32 excursions = 0;
    std::optional<qint64> secondsOutside;
    std::optional<qint64> longestExcursionSeconds;
    std::optional<LogMoment> longestExcursionFrom; // the first entry outside of the longest (the first of equals)
};

// The statistics of one log.
//
// The readings are the readable ones (an unreadable reading is counted, and left out of
// everything else). The standard deviation is the sample standard deviation (divided by
// n - 1), so it needs two readings; computed in one pass with Welford's updates, which
// keep the spread of readings far from zero that a sum of squares would lose. first and last are the log's
// first and last entries; the duration runs between their local times, when both have one.
struct LogStatistics
{
    qint32 entries = 0;
    qint32 unreadable = 0;
    std::optional<LogMoment> first;
    std::optional<LogMoment> last;
    std::optional<qint64> durationSeconds;
    std::optional<Extreme> min;
    std::optional<Extreme> max;
    std::optional<double> mean;
    std::optional<double> stddev;
    // The most significant digits a reading shows (text::significantDigits): the figures
    // made from the readings (mean, standard deviation) are shown with one more.
    int readingDigits = 0;
    Limits limits;
    LimitCounts outside; // all zero and unknown when no limit is set
};

// The statistics of `entries`, the entries of a file dated `fileDate` (nullopt: entries
// get no local time), timed as the exports time them: a stamp earlier than the one
// before it is the next day. One pass over the entries.
LogStatistics logStatistics(std::span<const store::LogEntry> entries, std::optional<QDate> fileDate, const Limits &limits);

// The statistics of the file in `slot` of a download, all its entries; slot 0 (entries
// before the first file header) has no date.
LogStatistics logStatistics(const store::LogFile &file, qsizetype slot, const Limits &limits);

// One file of a download with its statistics.
struct FileStatistics
{
    qsizetype slot = 0;  // its place in the download, 1..n
    qint16 number = 0;   // the instrument's file number
    QString date;        // as received, without its padding
    std::optional<QDate> localDate;
    LogStatistics statistics;
};

// The statistics of every file of `store` (slots 1..FilesDownloaded), in order.
QList<FileStatistics> downloadStatistics(const store::LogStore &store, const Limits &limits);

} // namespace lmrk::analysis
