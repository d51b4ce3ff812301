/*
 * Turns download summaries into table rows of display text for the listing, one cell per
 * ListColumn, and gives each column its heading. listedDownload() fills the cells that come from a
 * single summary. listedDownloads() lists the pending downloads first and then the stored ones. It
 * fills the id, new-files and team cells, which depend on which list a row came from.
 */
#include "DownloadRows.h"

namespace lmrk::archive {

namespace {

// Shown in the ID column for a pending download, which has no archive id yet.
const QString kPendingId = QStringLiteral("pending");

QString localTime(const QDateTime &utc)
{
    // An invalid time, such as the deleted time of a download that was never deleted, leaves the
    // cell empty.
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString known(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("unknown") : value;
}

QString teamCell(qint64 teamId, const QLocale &locale)
{
    // A team id of 0 means the download has not been forwarded yet.
    return teamId != 0 ? QStringLiteral("Yes, as %1").arg(locale.toString(teamId)) : QStringLiteral("Not yet");
}

} // namespace

QString listingName(const exchanges::DownloadRecord &record)
{
    return record.kind == exchanges::DownloadRecord::Kind::Debug ? QStringLiteral("Debug") : QStringLiteral("Datalog");
}

QString listHeading(ListColumn column)
{
    switch (column) {
    case ListColumn::Id: return QStringLiteral("ID");
    case ListColumn::Started: return QStringLiteral("Started");
    case ListColumn::Instrument: return QStringLiteral("Instrument");
    case ListColumn::Listing: return QStringLiteral("Listing");
    case ListColumn::Files: return QStringLiteral("Files");
    case ListColumn::NewFiles: return QStringLiteral("New files");
    case ListColumn::Entries: return QStringLiteral("Entries");
    case ListColumn::Outcome: return QStringLiteral("Outcome");
    case ListColumn::Team: return QStringLiteral("In team archive");
    case ListColumn::Host: return QStringLiteral("Host");
    case ListColumn::User: return QStringLiteral("User");
    case ListColumn::Deleted: return QStringLiteral("Deleted");
    case ListColumn::DeletedBy: return QStringLiteral("Deleted by");
    case ListColumn::Reason: return QStringLiteral("Reason");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

ListedDownload listedDownload(const DownloadSummary &download, const QLocale &numbers)
{
    QLocale locale = numbers;
    // Ids and counts are shown without group separators, so 12345 stays "12345" rather than
    // "12,345" in an English locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const exchanges::DownloadRecord &r = download.record;
    const bool deleted = download.deletedUtc.isValid();
    // The cells must follow the ListColumn order, because listedDownloads() overwrites them by
    // int(ListColumn::…). The Team cell starts empty.
    ListedDownload row{download, {}, std::nullopt, {}};
    row.cells = QStringList{locale.toString(download.id),
                            localTime(r.startedUtc),
                            r.serial,
                            listingName(r),
                            locale.toString(download.files),
                            locale.toString(download.newFiles),
                            locale.toString(download.entries),
                            listedOutcome(download),
                            QString(),
                            known(r.provenance.host),
                            known(r.provenance.user),
                            localTime(download.deletedUtc),
                            deleted ? known(download.deletedBy) : QString(),
                            download.deletedReason};
    return row;
}

QList<ListedDownload> listedDownloads(const Listing &listing, const QLocale &locale)
{
    // The team column is filled only when the listing names a local archive. Otherwise it stays
    // empty and teamId stays unset.
    const bool local = !listing.localArchive.isEmpty();
    QList<ListedDownload> rows;
    rows.reserve(listing.pending.size() + listing.downloads.size());
    for (const auto &[journal, download] : listing.pending) {
        ListedDownload row = listedDownload(download, locale);
        row.journal = journal;
        // A pending download has no id and has stored no files yet, hence the placeholder id and
        // the "-". Its teamId stays unset.
        row.cells[int(ListColumn::Id)] = kPendingId;
        row.cells[int(ListColumn::NewFiles)] = QStringLiteral("-");
        if (local)
            row.cells[int(ListColumn::Team)] = teamCell(0, locale);
        rows << row;
    }
    for (const DownloadSummary &download : listing.downloads) {
        ListedDownload row = listedDownload(download, locale);
        if (local) {
            // An id missing from forwarded yields 0 from value(), so the row shows "Not yet" and
            // teamId holds 0 rather than being unset.
            row.teamId = listing.forwarded.value(download.id);
            row.cells[int(ListColumn::Team)] = teamCell(*row.teamId, locale);
        }
        rows << row;
    }
    return rows;
}

} // namespace lmrk::archive
