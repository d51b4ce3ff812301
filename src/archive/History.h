#pragma once

#include "store/LogStore.h"

#include <QDate>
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
    std::vector<qint64> downloadIds; // by slot: the download that first brought the file; 0 at slot 0
};

} // namespace lmrk::archive
