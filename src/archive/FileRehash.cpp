/*
 * Reads archived files back whole and gives files new content hashes, merging a file into any
 * other that already has its hash. readStoredFile fills a LogFile from a file row and its entry
 * rows, and rejects entries whose slots or count do not fit the row. FileRehash prepares its
 * statements once against the caller's database. rehash() is called per file and records each file
 * something was merged into. finish() must follow the last rehash(): it clears the new mark on
 * every download but the first for those files, then recounts their new files.
 */
#include "FileRehash.h"

#include "Sql.h"
#include "StoredFile.h"
#include "text/Failure.h"

#include <QList>

#include <optional>

namespace lmrk::archive {

using store::LogFile;
using text::Failure;

LogFile readStoredFile(const FileRow &row, QSqlQuery &entries, const QString &what)
{
    LogFile out;
    out.FileNr = row.fileNr;
    out.LoggedOn = row.loggedOn;
    out.setCount(row.entryCount);
    sql::exec(entries, {row.id}, what);
    qsizetype read = 0;
    while (sql::next(entries, what)) {
        const qsizetype slot = entries.value(0).toLongLong();
        // Slots run 1..Count(): with an entry count of 3, a slot of 0 or 4 fails.
        if (slot < 1 || slot > out.Count())
            throw Failure(what + QStringLiteral(": entry %1 of file %2 is out of place").arg(slot).arg(row.id));
        readEntry(entries, 1, out.entry(slot));
        ++read;
    }
    // Releases the result so the same prepared query can run again for the next file.
    entries.finish();
    // The rows read must match the row's entry count: a count of 3 with 2 entry rows fails here.
    if (read != out.Count())
        throw Failure(what + QStringLiteral(": file %1 should have %2 entries, it has %3").arg(row.id).arg(out.Count()).arg(read));
    return out;
}

FileRehash::FileRehash(const QSqlDatabase &db, const QString &what)
    : m_db(db),
      m_what(what),
      m_findHash(sql::prepare(db, QStringLiteral("SELECT id FROM files WHERE content_hash = ?"), what)),
      m_setHash(sql::prepare(db, QStringLiteral("UPDATE files SET content_hash = ? WHERE id = ?"), what)),
      m_repoint(sql::prepare(db, QStringLiteral("UPDATE download_files SET file_id = ? WHERE file_id = ?"), what)),
      m_dropEntries(sql::prepare(db, QStringLiteral("DELETE FROM entries WHERE file_id = ?"), what)),
      m_dropFile(sql::prepare(db, QStringLiteral("DELETE FROM files WHERE id = ?"), what))
{
}

void FileRehash::rehash(qint64 id, const QString &hash)
{
    sql::exec(m_findHash, {hash}, m_what);
    const std::optional<qint64> same = sql::next(m_findHash, m_what) ? std::optional(m_findHash.value(0).toLongLong()) : std::nullopt;
    // Frees the statement so the next rehash() can run it again.
    m_findHash.finish();
    // The optional equals `id` only when it holds a value, so no match never counts as this file.
    if (same == id)
        return; // it has that hash already
    if (!same) {
        sql::exec(m_setHash, {hash, id}, m_what);
        return;
    }
    // Download rows are repointed before the file goes, so none is left naming the dropped id.
    sql::exec(m_repoint, {*same, id}, m_what);
    sql::exec(m_dropEntries, {id}, m_what);
    sql::exec(m_dropFile, {id}, m_what);
    // Only files that received a merge are looked at by finish().
    m_mergedInto.insert(*same);
}

void FileRehash::finish()
{
    // Of the downloads that counted a merged file as new, only the first keeps it new.
    QSqlQuery unmark = sql::prepare(m_db, QStringLiteral("UPDATE download_files SET is_new = 0 WHERE download_id = ? AND slot = ?"), m_what);
    QSet<qint64> changed;
    for (const qint64 file : std::as_const(m_mergedInto)) {
        QSqlQuery marked = sql::run(m_db,
                                    QStringLiteral("SELECT download_id, slot FROM download_files WHERE file_id = ? AND is_new <> 0"
                                                   " ORDER BY download_id, slot"),
                                    {file}, m_what);
        QList<std::pair<qint64, int>> later;
        bool first = true;
        while (sql::next(marked, m_what)) {
            // Rows come by download id, then slot, and the first is skipped: rows (4,2), (7,1),
            // (7,3) unmark (7,1) and (7,3), and download 7 gets recounted.
            if (!first)
                later.append({marked.value(0).toLongLong(), marked.value(1).toInt()});
            first = false;
        }
        marked.finish();
        for (const auto &[download, slot] : later) {
            sql::exec(unmark, {download, slot}, m_what);
            changed.insert(download);
        }
    }
    // Cleared, so a later finish() without new merges changes nothing.
    m_mergedInto.clear();
    // Counts only slots above 0 still marked new.
    QSqlQuery recount = sql::prepare(m_db,
                                     QStringLiteral("UPDATE downloads SET new_file_count = (SELECT COUNT(*) FROM download_files df"
                                                    " WHERE df.download_id = downloads.id AND df.slot > 0 AND df.is_new <> 0) WHERE id = ?"),
                                     m_what);
    for (const qint64 download : std::as_const(changed))
        sql::exec(recount, {download}, m_what);
}

} // namespace lmrk::archive
