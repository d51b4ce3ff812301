#pragma once

#include "exchange_formats/LogOrigin.h"
#include "store/LogStore.h"

#include <QDate>
#include <QList>
#include <QString>
#include <vector>

namespace lmrk::archive {

// Which days a history covers, both ends included; an invalid date leaves that end open.
struct HistoryRange
{
    QDate from;
    QDate to;

    bool isOpen() const { return !from.isValid() && !to.isValid(); }
    bool holds(const QDate &day) const { return (!from.isValid() || day >= from) && (!to.isValid() || day <= to); }
};

// An instrument's history: every file its stored downloads brought, each once however
// many downloads brought it again, in the order it was logged.
//
// A file is its number and date text: copies of it (one download cut short, a later one
// whole; or one taken while the instrument still logged, then a longer one) are one
// file, the longest copy (the first brought of those that long). A shorter copy that
// holds the same entries at its places adds nothing; one that differs in an entry both
// hold is a conflict, kept beside the file's entry in its origin, never merged.
//
// Order: files with a readable date first, by date, then by the time of their first
// entry (a file whose first stamp cannot be read before those of its day that have one),
// then by the download that first brought them (its start) and their place in it. Files
// without a readable date follow, by that download and place. A range keeps the files
// whose date lies in it, so it leaves out those without a date. The entries that came
// before a download's first file header belong to no file and are not part of it.
struct History
{
    QString serial;
    store::LogStore store;           // the files in slots 1..FilesDownloaded, in order
    // By slot: where the file came from (which download first brought each entry, whether
    // it is partial, its conflicts); empty at slot 0.
    std::vector<exchange_formats::LogOrigin> origins;

    // The downloads it draws on (that first brought an entry, or a copy in conflict), in order of id.
    QList<qint64> downloads() const;
    // Its entries, each once.
    qint64 entries() const;
};

} // namespace lmrk::archive
