/*
 * Stores one download inside one transaction. Its files are deduplicated by content hash, with
 * entries written only for new files. The download row, its links to its files, its debug records
 * for a debug download and an audit record follow, and the transaction then commits. A non-empty
 * downloadId that is already stored returns the existing id without writing anything. Otherwise
 * the new download's id is returned.
 */
#include "Archive.h"

#include "ArchiveLog.h"
#include "AuditTrail.h"
#include "DamagedArchives.h"
#include "Digest.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "text/Failure.h"
#include "store/LogStore.h"

#include <QSqlQuery>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::LogEntry;
using store::LogStore;
using text::Failure;

qint64 Archive::store(const DownloadRecord &record, const LogStore &store, const QString &downloadId)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot store the download in %1").arg(m_where);
        // A record of kind None is rejected before anything is read or written.
        if (record.kind == DownloadRecord::Kind::None)
            throw Failure(what + QStringLiteral(": no listing came"));
        requireInstrumentText(record);
        // The serial is converted once and reused both for the stored files and for the download
        // row.
        const QByteArray serial = bytes(record.serial);
        const std::vector<StoredFile> files = storedFiles(serial, store);
        // sqlite decides three things: whether the advisory lock is taken, how readings are
        // encoded, and whether archive_role is given as an empty string.
        const bool sqlite = m_db.driverName() == QLatin1String("QSQLITE");

        // Every write below runs inside this transaction, and commit is called only at the very
        // end.
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        if (!downloadId.isEmpty()) {
            // Two programs storing one pending download take turns here: SQLite's write
            // lock already orders them, PostgreSQL waits on a lock of this id.
            if (!sqlite)
                sql::run(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {downloadId}, what);
            QSqlQuery known = sql::run(m_db, QStringLiteral("SELECT id FROM downloads WHERE download_uuid = ?"), {downloadId}, what);
            // A download already stored under this id is returned as it stands. Nothing further is
            // written.
            if (sql::next(known, what))
                return known.value(0).toLongLong();
        }

        // Files first: whether each is new decides the download's count of new files.
        QSqlQuery insertFile = sql::prepare(m_db, QStringLiteral("INSERT INTO files (content_hash, file_nr, logged_on, entry_count) "
                                                                 "VALUES (?, ?, ?, ?) ON CONFLICT (content_hash) DO NOTHING RETURNING id"), what);
        // This lookup is used when the insert returns no id because the hash already exists.
        QSqlQuery findFile = sql::prepare(m_db, QStringLiteral("SELECT id FROM files WHERE content_hash = ?"), what);
        sql::RowBatch entries(m_db, QStringLiteral("entries"),
                              {QStringLiteral("file_id"), QStringLiteral("slot"), QStringLiteral("nr"), QStringLiteral("stamp"), QStringLiteral("reading")}, what);
        // fileIds runs in step with `files` by index. The links written below rely on that.
        QList<std::pair<qint64, bool>> fileIds; // per stored file: its id and whether it is new
        int newFiles = 0;
        for (const StoredFile &stored : files) {
            sql::exec(insertFile, {stored.hash, int(stored.file.FileNr), stored.loggedOn, qint64(stored.file.Count())}, what);
            // RETURNING yields a row only when the file is actually inserted. A conflict on
            // content_hash yields no row.
            if (sql::next(insertFile, what)) {
                const qint64 id = insertFile.value(0).toLongLong();
                // finish() releases the result before the prepared query is executed again for the
                // next file.
                insertFile.finish();
                fileIds.append({id, true});
                // Only new files with a slot above 0 count toward new_file_count. A new file in
                // slot 0 still gets its entries stored.
                newFiles += stored.slot > 0 ? 1 : 0;
                const std::span<const LogEntry> fileEntries = stored.file.entries();
                for (qsizetype k = 0; k < qsizetype(fileEntries.size()); ++k) {
                    const LogEntry &entry = fileEntries[size_t(k)];
                    // Entry slots are 1-based within the file, so the third entry gets slot 3. Its
                    // stamp is stamps.at(2).
                    entries.add({id, qint64(k + 1), int(entry.Nr), stored.stamps.at(k), entryReadingValue(entry, sqlite)});
                }
            } else {
                // Stored by an earlier download, or by another program that has just committed it.
                sql::exec(findFile, {stored.hash}, what);
                // The hash conflicted but no row is found: the download fails rather than linking
                // to a missing file.
                if (!sql::next(findFile, what))
                    throw Failure(what + QStringLiteral(": a stored file vanished while it was being used"));
                fileIds.append({findFile.value(0).toLongLong(), false});
                findFile.finish();
            }
        }
        // The entries batch is finished before the download row is inserted.
        entries.finish();

        QSqlQuery insertDownload = sql::prepare(
            m_db,
            QStringLiteral("INSERT INTO downloads (kind, serial, port, started_utc, ended_utc, announced, outcome, cut_by, interrupted,"
                           " file_count, new_file_count, entry_count, store_entry_counter, store_announced_lines,"
                           " raw_line_count, raw_lines, download_uuid, transcript,"
                           " host, os_user, program, time_zone, utc_offset_seconds, raw_sha256, digest%1)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%2) RETURNING id")
                // The role is the connection's own, which the server fills in itself (a PC's
                // role may not name one); SQLite has none.
                .arg(sqlite ? QStringLiteral(", archive_role") : QString(), sqlite ? QStringLiteral(", ''") : QString()),
            what);
        const exchanges::Provenance &made = record.provenance;
        // The raw lines are joined once, and the same bytes feed the raw_lines column, the SHA-256
        // and the digest.
        const QByteArray rawLines = joinedLines(record.rawLines);
        // Empty optional values are passed as typed null QVariants, so the columns receive NULL.
        sql::exec(insertDownload,
                  {kindText(record.kind), serial, textColumn(record.port), utcText(record.startedUtc), utcText(record.endedUtc), record.announced,
                   exchanges::outcomeKey(record.outcome()), textColumn(record.ended.reason),
                   int(record.outcome() == exchanges::Outcome::Interrupted), store.FilesDownloaded, newFiles,
                   entryTotal(record, store),
                   record.kind == DownloadRecord::Kind::Debug ? store.debugRecordCount() : store.EntryCounter(), int(store.AnnouncedLines), qint64(record.rawLines.size()),
                   rawLines, downloadId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(downloadId),
                   record.transcript.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(record.transcript),
                   textColumn(made.host), textColumn(made.user), textColumn(made.program), textColumn(made.timeZone),
                   made.utcOffsetSeconds ? QVariant(*made.utcOffsetSeconds) : QVariant(QMetaType::fromType<int>()),
                   rawLinesSha256(rawLines), downloadDigest(DigestFields::of(record, rawLines))},
                  what);
        // An insert that returns no id stops the store before any link is written.
        if (!sql::next(insertDownload, what))
            throw Failure(what + QStringLiteral(": the database gave no id for it"));
        const qint64 download = insertDownload.value(0).toLongLong();
        insertDownload.finish();

        // Link i joins files[i] with fileIds[i]. is_new is stored as 1 or 0.
        sql::RowBatch links(m_db, QStringLiteral("download_files"),
                            {QStringLiteral("download_id"), QStringLiteral("slot"), QStringLiteral("file_id"), QStringLiteral("is_new")}, what);
        for (size_t i = 0; i < files.size(); ++i)
            links.add({download, files[i].slot, fileIds.at(qsizetype(i)).first, int(fileIds.at(qsizetype(i)).second)});
        links.finish();

        if (record.kind == DownloadRecord::Kind::Debug) {
            sql::RowBatch debug(m_db, QStringLiteral("debug_records"), debugColumns(), what);
            // Debug records are numbered by their index in the store, starting at 0.
            for (size_t r = 0; r < store.DebugRecords.size(); ++r)
                debug.add(debugValues(download, int(r), store.DebugRecords[r], sqlite));
            debug.finish();
        }

        // The audit record is written inside the same transaction, so it is committed together
        // with the download.
        audit::recordStored(m_db, download, record.serial, what);
        transaction.commit();
        qCDebug(archiveLog) << "stored download" << download << "in" << m_where;
        return download;
    });
}

} // namespace lmrk::archive
