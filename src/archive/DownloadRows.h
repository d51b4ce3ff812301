#pragma once

#include "Archive.h"
#include "ArchiveQueries.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The lists of downloads as every front end shows them (the archive browser, `archive
// list`): which columns, and what each cell of a download says.
namespace lmrk::archive {

// The columns, in the order the lists show them.
enum class ListColumn { Id, Started, Instrument, Listing, Files, NewFiles, Entries, Outcome, Team, Host, User, Deleted, DeletedBy, Reason };
inline constexpr int kListColumns = int(ListColumn::Reason) + 1;

// A download's listing as the lists name it: "Datalog" or "Debug".
QString listingName(const exchanges::DownloadRecord &record);

// A column's heading: "ID", "Started", "Instrument", ... "In team archive", "Host", "User",
// "Deleted", "Deleted by", "Reason".
QString listHeading(ListColumn column);

// One download of a list: stored (journal empty) or waiting in `journal`, and its cells.
struct ListedDownload
{
    DownloadSummary download;
    QString journal;
    // Listed from this PC's own archive in place of the team archive: the team archive's
    // id for it, 0 while it has not reached it. nullopt in a list of the team archive itself.
    std::optional<qint64> teamId;
    QStringList cells; // one for each ListColumn

    const QString &cell(ListColumn column) const { return cells.at(int(column)); }
};

// A stored download's row: its id, the start in local time ("2026-12-12 14:03:05"), the
// counts in `locale` without group separators, listedOutcome(), where it was made (host
// and operating-system user, "unknown" where not recorded) and, once it is marked
// deleted, when (local time), by whom and why. The team cell is empty.
ListedDownload listedDownload(const DownloadSummary &download, const QLocale &locale);

// The rows of `listing`: those that wait first (ID "pending", no new files counted: "-"),
// then the stored ones by id, each in the order the listing has them. Read from this
// PC's own archive in place of the team archive, the team cell says for each whether it
// reached it ("Yes, as 12", "Not yet").
QList<ListedDownload> listedDownloads(const Listing &listing, const QLocale &locale);

} // namespace lmrk::archive
