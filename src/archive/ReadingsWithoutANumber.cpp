/*
 * For each datalog download in id order, this replays the stored transcript and raw lines to
 * rebuild what was received. It then compares each received file that holds unreadable entries
 * with the stored file row. Only entries stored as exactly 0 are flipped, and only when the file
 * with them flipped hashes to the received one. FileRehash collects the new hashes and is finished
 * once, after all downloads.
 */
#include "ReadingsWithoutANumber.h"

#include "AuditTrail.h"
#include "FileRehash.h"
#include "RowCoding.h"
#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/Replay.h"
#include "text/Failure.h"

#include <QList>
#include <QSet>

#include <optional>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::LogEntry;
using store::LogFile;
using store::LogStore;

namespace {

// What was received for a download, rebuilt; nothing when it cannot be (archive check
// names why).
struct Rebuilt
{
    QByteArray serial;
    LogStore store;
};

// Runs the prepared per-download query for id. A missing row, or a Failure from rawLinesOf() or
// the replay, gives nullopt, so the caller skips that download instead of stopping the whole pass.
std::optional<Rebuilt> rebuild(QSqlQuery &download, qint64 id, const QString &what)
{
    sql::exec(download, {id}, what);
    if (!sql::next(download, what))
        return std::nullopt;
    DownloadRecord source;
    source.transcript = download.value(0).toByteArray();
    const int lineCount = download.value(1).toInt();
    const QByteArray joined = download.value(2).toByteArray();
    // The query is finished before the replay, leaving it free for the next id.
    download.finish();
    Rebuilt out;
    try {
        source.rawLines = rawLinesOf(lineCount, joined, what);
        out.serial = bytes(exchanges::replayDownload(source, out.store).record.serial);
    } catch (const text::Failure &) {
        return std::nullopt;
    }
    return out;
}

bool anyUnreadable(const LogFile &file)
{
    // Entries are numbered 1 to Count(), as every loop here indexes them.
    for (qsizetype j = 1; j <= file.Count(); ++j)
        if (file.entry(j).readingUnreadable)
            return true;
    return false;
}

} // namespace

void markReadingsWithoutANumber(const QSqlDatabase &db, const QString &what)
{
    // Any driver other than PostgreSQL is taken as SQLite, which decides how the NaN of an
    // unreadable reading is bound.
    const bool sqlite = db.driverName() != QLatin1String("QPSQL");
    // The ids are collected and the listing finished before any per-download query runs.
    QList<qint64> ids;
    QSqlQuery listed = sql::run(db, QStringLiteral("SELECT id FROM downloads WHERE kind = ? ORDER BY id"),
                                {kindText(DownloadRecord::Kind::Datalog)}, what);
    while (sql::next(listed, what))
        ids << listed.value(0).toLongLong();
    listed.finish();

    QSqlQuery download = sql::prepare(db, QStringLiteral("SELECT transcript, raw_line_count, raw_lines FROM downloads WHERE id = ?"), what);
    QSqlQuery fileRow = sql::prepare(db,
                                     QStringLiteral("SELECT f.id, f.file_nr, f.logged_on, f.entry_count FROM download_files df"
                                                    " JOIN files f ON f.id = df.file_id WHERE df.download_id = ? AND df.slot = ?"),
                                     what);
    QSqlQuery entries = sql::prepare(db, QStringLiteral("SELECT slot, nr, stamp, reading FROM entries WHERE file_id = ? ORDER BY slot"), what);
    QSqlQuery markUnreadable = sql::prepare(db, QStringLiteral("UPDATE entries SET reading = ? WHERE file_id = ? AND slot = ?"), what);
    LogEntry unreadable;
    unreadable.readingUnreadable = true;
    const QVariant unreadableValue = entryReadingValue(unreadable, sqlite);

    FileRehash rehash(db, what);
    // A file row shared by several downloads is looked at once, by the first download in id order
    // that reaches it. Later downloads skip it and count nothing for it.
    QSet<qint64> seenFiles;
    for (const qint64 id : ids) {
        const std::optional<Rebuilt> received = rebuild(download, id, what);
        if (!received)
            continue;
        int marked = 0;
        for (const StoredFile &file : storedFiles(received->serial, received->store)) {
            if (!anyUnreadable(file.file))
                continue;
            sql::exec(fileRow, {id, file.slot}, what);
            // No stored row for this slot: there is nothing to compare, so the file is left.
            if (!sql::next(fileRow, what)) {
                fileRow.finish();
                continue;
            }
            const FileRow row{fileRow.value(0).toLongLong(), qint16(fileRow.value(1).toInt()), fromBytes(fileRow.value(2)), fileRow.value(3).toInt()};
            fileRow.finish();
            // A different entry count means the stored file differs in more than readings, so it
            // is left as it is.
            if (seenFiles.contains(row.id) || row.entryCount != file.file.Count())
                continue;
            seenFiles.insert(row.id);
            LogFile stored = readStoredFile(row, entries, what);
            // Example: received entries 2 and 4 are unreadable and both are stored as 0, so zeros
            // is {2, 4}. If entry 4 were stored as 3.5, only 2 would be flipped, and the hash
            // check below would then leave the file alone.
            QList<qsizetype> zeros;
            for (qsizetype j = 1; j <= stored.Count(); ++j) {
                LogEntry &kept = stored.entry(j);
                // 0.0f == -0.0f, so a stored -0 is flipped as well. Any other value means a real
                // difference and stays.
                if (file.file.entry(j).readingUnreadable && !kept.readingUnreadable && kept.Reading == 0.0f) {
                    kept.readingUnreadable = true;
                    zeros << j;
                }
            }
            // Only where these readings are all that stands between the file and what was received.
            if (zeros.isEmpty() || StoredFile(received->serial, file.slot, stored).hash != file.hash)
                continue;
            // Only the changed slots are rewritten, and rehash gives the row the hash of the
            // received file.
            for (const qsizetype slot : zeros)
                sql::exec(markUnreadable, {unreadableValue, row.id, slot}, what);
            rehash.rehash(row.id, file.hash);
            marked += int(zeros.size());
        }
        // One event per download, counting the readings flipped across all its files. A download
        // whose files were all handled by an earlier one gets no event.
        if (marked > 0)
            audit::append(db,
                          {audit::Action::Upgraded, id, QString::fromLatin1(received->serial), {},
                           marked == 1 ? QStringLiteral("1 of its readings had no number in them and was kept as 0; it is now unreadable")
                                       : QStringLiteral("%1 of its readings had no number in them and were kept as 0; they are now unreadable").arg(marked)},
                          what);
    }
    // The rehashes collected are completed only after every download has been looked at.
    rehash.finish();
}

} // namespace lmrk::archive
