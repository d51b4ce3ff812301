#pragma once

#include "store/LogStore.h"

#include <QList>
#include <QString>

#include <functional>

namespace lmrk::exchange_formats {

// What another copy of a log holds at an entry where it disagrees with the copy kept.
struct ConflictingEntry
{
    qsizetype entry = 0;   // the entry's slot in the log, from 1
    qint64 downloadId = 0; // the download that first brought the other copy
    store::LogEntry other; // that copy's entry
};

// Where one log of an instrument's history came from, which its exports and report say.
struct LogOrigin
{
    // The entries after the run before it, up to and including `lastEntry`, came first
    // with `downloadId`.
    struct Run
    {
        qsizetype lastEntry = 0;
        qint64 downloadId = 0;
    };
    // In entry order, the last run reaching the log's last entry; a log without entries
    // has one run, its lastEntry 0.
    QList<Run> broughtBy;
    bool partial = false;              // every copy of it came at the end of a download cut short
    QList<ConflictingEntry> conflicts; // in entry order; never merged into the log

    // The download that first brought the log (its first entries); 0 when unknown.
    qint64 downloadId() const { return broughtBy.isEmpty() ? 0 : broughtBy.constFirst().downloadId; }
    // The download that first brought entry `entry` (from 1); the log's for an entry
    // beyond the runs.
    qint64 downloadOf(qsizetype entry) const;
};

// The note of one entry of the log (0: of the log as a whole): "partial" for a log
// whose every copy was cut short, and for each copy that disagrees there "conflict:
// download 7 has 21:05 91.7", separated by "; "; empty when there is nothing to say.
// The reading is written by `reading`.
QString originNote(const LogOrigin &origin, qsizetype entry, const std::function<QString(float)> &reading);

} // namespace lmrk::exchange_formats
