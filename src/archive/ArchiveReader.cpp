/*
 * Reads downloads back out of the archive database and shapes them for display. Each Archive query
 * runs inside guarded: the summary list, the change stamp, the instrument serials, the audit trail
 * and one download with its raw lines. load rebuilds a whole LogStore from a download's summary,
 * its store counters, its file rows and its entry rows, plus its debug records for a debug
 * download, and checks each slot against the sizes it set up first. The free functions turn
 * summaries, stored or still waiting in a journal, into titles, outcome text and provenance rows,
 * and DownloadFilter::passes applies to waiting downloads the test that downloads() puts into SQL.
 */
#include "Archive.h"

#include "ArchiveLog.h"
#include "DamagedArchives.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "text/Failure.h"
#include "PendingDownloads.h"
#include "store/LogStore.h"

#include <QSqlQuery>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::LogFile;
using store::LogStore;
using text::Failure;

QString downloadTitle(const DownloadSummary &download)
{
    // An id of 0 marks a download still in its journal; the start time is shown in local time, to
    // the minute.
    const QString what = download.id == 0 ? QStringLiteral("pending download") : QStringLiteral("download %1").arg(download.id);
    return QStringLiteral("%1 of %2, %3")
        .arg(what, download.record.serial, download.record.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString listedOutcome(const DownloadSummary &download)
{
    return download.beingDownloaded ? QStringLiteral("Being downloaded now") : exchanges::outcomeText(download.record.ended);
}

QList<std::pair<QString, QString>> provenanceFields(const DownloadSummary &download)
{
    const auto known = [](const QString &value) { return value.isEmpty() ? QStringLiteral("unknown") : value; };
    const exchanges::Provenance &made = download.record.provenance;
    QString zone = known(made.timeZone);
    // An offset of -19800 seconds gives 330 minutes, shown as "UTC-05:30"; a missing offset leaves
    // the zone name alone.
    if (made.utcOffsetSeconds) {
        const int offset = *made.utcOffsetSeconds;
        const int minutes = qAbs(offset) / 60;
        zone += QStringLiteral(" (UTC%1%2:%3 at the start)")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return {{QStringLiteral("Host"), known(made.host)},
            {QStringLiteral("User"), known(made.user)},
            // An SQLite archive has no roles: stored there with a hash, a download has none.
            {QStringLiteral("Role"), download.role.isEmpty() && !download.rawSha256.isEmpty() ? QStringLiteral("none (an SQLite archive)")
                                                                                               : known(download.role)},
            {QStringLiteral("Program"), known(made.program)},
            {QStringLiteral("Time zone"), zone},
            {QStringLiteral("Raw lines SHA-256"), known(download.rawSha256)}};
}

DownloadSummary unstoredSummary(const PendingDownload &pending)
{
    // Only what a journal knows is filled in; the id, role and hash stay as a default-made summary
    // has them.
    DownloadSummary s;
    s.record = pending.record;
    s.beingDownloaded = pending.beingDownloaded;
    s.files = pending.store.FilesDownloaded;
    s.entries = entryTotal(pending.record, pending.store);
    return s;
}

QList<ArchivedFile> unstoredFiles(const PendingDownload &pending)
{
    QList<ArchivedFile> out;
    // The last field, which stored files take from is_new, is false for a download that was never
    // stored.
    for (const StoredFile &file : storedFiles(bytes(pending.record.serial), pending.store))
        out << ArchivedFile{file.slot, file.file.FileNr, fromBytes(file.loggedOn), int(file.file.Count()), false};
    return out;
}

bool DownloadFilter::passes(const DownloadRecord &record) const
{
    // This is the same test that downloads() writes as SQL: `from` is inclusive and `until` is
    // exclusive, and a filter asking for deleted downloads passes no waiting download.
    return !deleted && (!serial || *serial == record.serial) && (!from.isValid() || record.startedUtc >= from)
        && (!until.isValid() || record.startedUtc < until);
}

QList<DownloadSummary> Archive::downloads(const DownloadFilter &filter) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot list the downloads in %1").arg(m_where);
        // Each condition added pushes its value in the same order as its placeholder; a serial
        // plus `from` gives "deleted_utc IS NULL AND serial = ? AND started_utc >= ?" with two
        // values.
        QStringList conditions{filter.deleted ? QStringLiteral("deleted_utc IS NOT NULL") : QStringLiteral("deleted_utc IS NULL")};
        QVariantList values;
        if (filter.serial) {
            conditions << QStringLiteral("serial = ?");
            values << bytes(*filter.serial);
        }
        if (filter.from.isValid()) {
            conditions << QStringLiteral("started_utc >= ?");
            values << utcText(filter.from);
        }
        if (filter.until.isValid()) {
            conditions << QStringLiteral("started_utc < ?");
            values << utcText(filter.until);
        }
        const QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY id")
                                      .arg(kSummaryColumns, kSummarySource, conditions.join(QStringLiteral(" AND ")));
        QSqlQuery query = sql::run(m_db, statement, values, what);
        QList<DownloadSummary> out;
        while (sql::next(query, what))
            out << summaryFrom(query);
        return out;
    });
}

QString Archive::changeStamp() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read %1").arg(m_where);
        // An id SQLite gives again after the newest row was purged comes with another
        // start and end, so the newest row's times are part of the stamp; a download
        // marked deleted or restored adds an event to the trail.
        QSqlQuery query = sql::exec(m_db,
                                    QStringLiteral("SELECT COUNT(*), MAX(id), (SELECT started_utc || ended_utc FROM downloads"
                                                   " ORDER BY id DESC LIMIT 1), (SELECT MAX(seq) FROM events),"
                                                   " (SELECT COUNT(*) FROM deleted_downloads) FROM downloads"),
                                    what);
        // An aggregate with no GROUP BY returns one row even on an empty table, so a missing row
        // means the read itself failed.
        if (!sql::next(query, what))
            throw Failure(what);
        // The five values are joined in a fixed order; NULLs such as MAX(id) on an empty archive
        // become empty text between the bars.
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                 query.value(4).toString());
    });
}

QStringList Archive::serials() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot list the instruments in %1").arg(m_where);
        // Downloads marked deleted drop out; each serial is decoded from the bytes it is stored
        // as.
        QSqlQuery query = sql::exec(m_db, QStringLiteral("SELECT DISTINCT serial FROM downloads WHERE id NOT IN (SELECT download_id FROM deleted_downloads) ORDER BY serial"), what);
        QStringList out;
        while (sql::next(query, what))
            out << fromBytes(query.value(0));
        return out;
    });
}

QList<audit::Event> Archive::auditTrail(const audit::Subject &subject) const
{
    return guarded([&] { return audit::events(m_db, subject, QStringLiteral("cannot read the audit trail of %1").arg(m_where)); });
}

std::optional<DownloadSummary> Archive::download(qint64 id) const
{
    // The return type is spelled out because the lambda returns both nullopt and a summary.
    return guarded([&]() -> std::optional<DownloadSummary> {
        const QString what = QStringLiteral("cannot read download %1 from %2").arg(id).arg(m_where);
        // The three extra columns follow the summary columns, so they are read by position from
        // kSummaryColumnCount on.
        QSqlQuery query = sql::run(m_db, QStringLiteral("SELECT %1, raw_line_count, raw_lines, transcript FROM %2 WHERE id = ?").arg(kSummaryColumns, kSummarySource), {id}, what);
        if (!sql::next(query, what))
            return std::nullopt;
        DownloadSummary summary = summaryFrom(query);
        summary.record.rawLines = rawLinesOf(query.value(kSummaryColumnCount).toInt(), query.value(kSummaryColumnCount + 1).toByteArray(), what);
        summary.record.transcript = query.value(kSummaryColumnCount + 2).toByteArray();
        return summary;
    });
}

QList<ArchivedFile> Archive::files(qint64 id) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the files of download %1 from %2").arg(id).arg(m_where);
        QSqlQuery query = sql::run(m_db,
                                   QStringLiteral("SELECT df.slot, f.file_nr, f.logged_on, f.entry_count, df.is_new"
                                                  " FROM download_files df JOIN files f ON f.id = df.file_id"
                                                  " WHERE df.download_id = ? ORDER BY df.slot"),
                                   {id}, what);
        QList<ArchivedFile> out;
        // is_new is read as an integer, and any nonzero value counts as new.
        while (sql::next(query, what))
            out << ArchivedFile{query.value(0).toInt(), qint16(query.value(1).toInt()), fromBytes(query.value(2)),
                                query.value(3).toInt(), query.value(4).toInt() != 0};
        return out;
    });
}

DownloadSummary Archive::load(qint64 id, LogStore &store) const
{
    // Everything is built into `loaded` and moved into `store` only at the end, so a failure
    // partway leaves the caller's store untouched.
    return guarded([&] {
        const QString what = QStringLiteral("cannot read download %1 from %2").arg(id).arg(m_where);
        const std::optional<DownloadSummary> summary = download(id);
        if (!summary)
            throw Failure(QStringLiteral("%1 has no download %2").arg(m_where).arg(id));

        LogStore loaded;
        QSqlQuery counters = sql::run(m_db, QStringLiteral("SELECT store_entry_counter, store_announced_lines FROM downloads WHERE id = ?"), {id}, what);
        // A row that vanishes between the two reads is reported the same way as a missing
        // download.
        if (!sql::next(counters, what))
            throw Failure(QStringLiteral("%1 has no download %2").arg(m_where).arg(id));
        loaded.FilesDownloaded = summary->files;
        loaded.AnnouncedLines = qint16(counters.value(1).toInt());
        // Slots run from 0 to FilesDownloaded and are never fewer than two: three files give four
        // slots, no files give two.
        loaded.LogFiles.resize(size_t(qMax(2, loaded.FilesDownloaded + 1)));

        for (const ArchivedFile &file : files(id)) {
            // Slots out of range are refused before any indexing.
            if (file.slot < 0 || size_t(file.slot) >= loaded.LogFiles.size())
                throw Failure(what + QStringLiteral(": file slot %1 is out of place").arg(file.slot));
            LogFile &slot = loaded.LogFiles[size_t(file.slot)];
            slot.FileNr = file.fileNr;
            slot.LoggedOn = file.loggedOn;
            slot.setCount(file.entries);
        }

        QSqlQuery entries = sql::run(m_db,
                                     QStringLiteral("SELECT df.slot, e.slot, e.nr, e.stamp, e.reading"
                                                    " FROM download_files df JOIN entries e ON e.file_id = df.file_id"
                                                    " WHERE df.download_id = ? ORDER BY df.slot, e.slot"),
                                     {id}, what);
        while (sql::next(entries, what)) {
            const int fileSlot = entries.value(0).toInt();
            const qsizetype entrySlot = entries.value(1).toLongLong();
            LogFile &file = loaded.LogFiles[size_t(fileSlot)];
            // Entry slots count from 1 up to the count set from the file row; with a count of 5,
            // slots 0 and 6 are refused.
            if (entrySlot < 1 || entrySlot > file.Count())
                throw Failure(what + QStringLiteral(": entry %1 of file slot %2 is out of place").arg(entrySlot).arg(fileSlot));
            // The entry's own values start at column 2, after the two slots.
            readEntry(entries, 2, file.entry(entrySlot));
        }

        // Only a debug download has debug records; any other kind keeps the store as built so far.
        if (summary->record.kind == DownloadRecord::Kind::Debug) {
            const QString columns = debugColumns().mid(1).join(QStringLiteral(", "));
            QSqlQuery debug = sql::run(m_db, QStringLiteral("SELECT %1 FROM debug_records WHERE download_id = ? ORDER BY slot").arg(columns),
                                       {id}, what);
            loaded.startDebugListing(counters.value(0).toInt());
            loaded.setDebugRecordsArrived(summary->entries);
            loaded.DebugRecords.clear();
            while (sql::next(debug, what))
                loaded.DebugRecords.push_back(debugRecordFrom(debug, 1));
        }

        // The caller's store is replaced only once every row has passed its checks.
        store = std::move(loaded);
        return *summary;
    });
}

} // namespace lmrk::archive
