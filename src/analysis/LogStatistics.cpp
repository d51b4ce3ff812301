/*
 * Computes a log's statistics in one pass over its entries. Each entry is timed through an
 * EntryClock, which turns a stamp earlier than the one before into the next day, and LocalMsecs,
 * which gives milliseconds for the local time. Readable readings then feed a running Welford mean
 * and variance and the two extremes. When limits are set, they also feed an Excursions tracker
 * that counts and times the runs outside the limits. The per-file overload dates a file by its
 * slot, and downloadStatistics applies it to every file of a store in order.
 */
#include "LogStatistics.h"

#include "exchange_formats/LogTimes.h"
#include "store/LogStore.h"
#include "text/TextRules.h"

#include <algorithm>
#include <cmath>

namespace lmrk::analysis {

using exchange_formats::EntryTime;

namespace {

// Where an entry lies in time, as far as it can be read.
struct Timed
{
    // The entry's 1-based place; the loop increments it before use, so 0 means no entry has been
    // seen yet.
    qint32 entry = 0;
    std::optional<EntryTime> time;
    // Set only when `time` is set, from LocalMsecs for that date and time.
    std::optional<qint64> msecs;
};

LogMoment momentOf(std::span<const store::LogEntry> entries, const Timed &at)
{
    // Entry n sits at index n - 1, because `at.entry` counts from 1; local stays unset unless the
    // clock gave the entry a time.
    LogMoment moment{at.entry, exchange_formats::withoutPadding(entries[size_t(at.entry - 1)].Stamp.text()), std::nullopt};
    if (at.time)
        moment.local = QDateTime(at.time->date, at.time->time);
    return moment;
}

std::optional<qint64> secondsBetween(const Timed &from, const Timed &to)
{
    if (!from.msecs || !to.msecs)
        return std::nullopt;
    // Integer division truncates toward zero: 90500 ms gives 90 s, and -1500 ms gives -1 s.
    return (*to.msecs - *from.msecs) / 1000;
}

// Follows the excursions outside the limits as the readings come.
class Excursions
{
public:
    void reading(const Timed &at, bool outside)
    {
        // Only the first reading outside opens an excursion; later readings outside, below or
        // above, extend the same one.
        if (outside && !m_start) {
            m_start = at;
            ++m_counts.excursions;
        } else if (!outside && m_start) {
            // The first reading back inside ends the excursion, so its stamp is the excursion's
            // end.
            end(at);
        }
    }

    LimitCounts finish(std::span<const store::LogEntry> entries, const Timed &last)
    {
        // A log that ends outside closes its excursion at the last entry, readable or not.
        if (m_start)
            end(last);
        // With excursions whose stamps were all timed, the totals are known; if any lacked a time
        // they stay unset; with no excursions the time outside is a known zero and the longest
        // stays unset.
        if (m_counts.excursions > 0 && m_timed) {
            m_counts.secondsOutside = m_total;
            m_counts.longestExcursionSeconds = m_longest;
            m_counts.longestExcursionFrom = momentOf(entries, m_longestFrom);
        } else if (m_counts.excursions == 0) {
            m_counts.secondsOutside = 0;
        }
        return m_counts;
    }

    LimitCounts &counts() { return m_counts; }

private:
    void end(const Timed &at)
    {
        const std::optional<qint64> seconds = secondsBetween(*m_start, at);
        // Once any excursion lacks a time, m_timed stays false for the rest of the log.
        m_timed = m_timed && seconds.has_value();
        if (seconds) {
            m_total += *seconds;
            // The first excursion sets the longest; a later one must last strictly longer, so two
            // of 60 s each keep the earlier one's start.
            if (m_counts.excursions == 1 || *seconds > m_longest) {
                m_longest = *seconds;
                m_longestFrom = *m_start;
            }
        }
        m_start.reset();
    }

    LimitCounts m_counts;
    std::optional<Timed> m_start;
    bool m_timed = true;
    qint64 m_total = 0;
    qint64 m_longest = 0;
    Timed m_longestFrom;
};

} // namespace

LogStatistics logStatistics(std::span<const store::LogEntry> entries, std::optional<QDate> fileDate, const Limits &limits)
{
    LogStatistics stats;
    stats.limits = limits;
    stats.entries = qint32(entries.size());
    // Every optional stays unset for an empty log; only the time outside becomes a known zero when
    // a limit is set.
    if (entries.empty()) {
        if (limits.any())
            stats.outside.secondsOutside = 0;
        return stats;
    }

    exchange_formats::EntryClock clock(fileDate);
    exchange_formats::LocalMsecs local;
    Excursions excursions;
    Timed at, first, minAt, maxAt;
    double low = 0, high = 0, mean = 0, squares = 0;
    qint64 readings = 0;
    for (const store::LogEntry &entry : entries) {
        ++at.entry;
        at.time = clock.next(entry.Stamp.text());
        // An entry the clock cannot time gets no milliseconds either, so any duration ending at it
        // is unknown.
        at.msecs = at.time ? std::optional(local.of(at.time->date, at.time->time)) : std::nullopt;
        // The first entry is kept even when its reading is unreadable, so first, last and duration
        // cover the whole log.
        if (at.entry == 1)
            first = at;
        // An unreadable reading is counted here only: it updates no statistic and neither starts
        // nor ends an excursion.
        if (entry.readingUnreadable) {
            ++stats.unreadable;
            continue;
        }
        const double reading = double(entry.Reading);
        ++readings;
        stats.readingDigits = std::max(stats.readingDigits, text::significantDigits(entry.Reading));
        // Welford: the mean and the sum of squared distances from it, one reading at a time.
        const double delta = reading - mean;
        // Readings 2 then 4: after 2, mean 2 and squares 0; after 4, delta 2, mean 3 and squares 0
        // + 2 × (4 − 3) = 2, so stddev = sqrt(2 / 1) ≈ 1.414.
        mean += delta / double(readings);
        squares += delta * (reading - mean);
        // Strict comparisons keep the earliest entry among equal extremes.
        if (readings == 1 || reading < low) {
            low = reading;
            minAt = at;
        }
        if (readings == 1 || reading > high) {
            high = reading;
            maxAt = at;
        }
        if (limits.any()) {
            if (limits.isBelow(reading))
                ++excursions.counts().below;
            else if (limits.isAbove(reading))
                ++excursions.counts().above;
            // isOutside covers both limits, so a run that goes straight from below to above stays
            // one excursion.
            excursions.reading(at, limits.isOutside(reading));
        }
    }

    stats.first = momentOf(entries, first);
    // After the loop `at` is the log's last entry, readable or not.
    stats.last = momentOf(entries, at);
    stats.durationSeconds = secondsBetween(first, at);
    if (readings > 0) {
        stats.min = Extreme{low, momentOf(entries, minAt)};
        stats.max = Extreme{high, momentOf(entries, maxAt)};
        stats.mean = mean;
    }
    // One readable reading gives a mean but leaves the sample deviation unset, since it divides by
    // n − 1.
    if (readings > 1)
        stats.stddev = std::sqrt(squares / double(readings - 1));
    if (limits.any())
        stats.outside = excursions.finish(entries, at);
    return stats;
}

LogStatistics logStatistics(const store::LogFile &file, qsizetype slot, const Limits &limits)
{
    // Slot 0 holds entries from before the first file header, so it has no date and its entries
    // get no local time.
    const std::optional<QDate> date = slot == 0 ? std::nullopt : exchange_formats::loggedDate(file.LoggedOn.text());
    return logStatistics(file.entries(), date, limits);
}

QList<FileStatistics> downloadStatistics(const store::LogStore &store, const Limits &limits)
{
    QList<FileStatistics> files;
    files.reserve(store.FilesDownloaded);
    qsizetype slot = 0;
    for (const store::LogFile &file : store.files()) {
        // Slots are numbered from 1 as the files come, so the slot handed to logStatistics is
        // never 0 here.
        ++slot;
        files << FileStatistics{slot, file.FileNr, exchange_formats::withoutPadding(file.LoggedOn.text()),
                                exchange_formats::loggedDate(file.LoggedOn.text()), logStatistics(file, slot, limits)};
    }
    return files;
}

} // namespace lmrk::analysis
