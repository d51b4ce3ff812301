#include "CleanSerials.h"

#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/ListingFields.h"
#include "store/LogStore.h"

#include <QList>
#include <QSet>

#include <optional>

namespace lmrk::archive {

using store::LogFile;
using text::Failure;

namespace {

// A file row of the archive: id, number, date text, entry count.
struct FileRow
{
    qint64 id;
    qint16 fileNr;
    QString loggedOn;
    int entryCount;
};

// A file of the archive read back whole, as its content hash needs it.
LogFile readFile(const FileRow &row, QSqlQuery &entries, const QString &what)
{
    LogFile out;
    out.FileNr = row.fileNr;
    out.LoggedOn = row.loggedOn;
    out.setCount(row.entryCount);
    sql::exec(entries, {row.id}, what);
    qsizetype read = 0;
    while (sql::next(entries, what)) {
        const qsizetype slot = entries.value(0).toLongLong();
        if (slot < 1 || slot > out.Count())
            throw Failure(what + QStringLiteral(": entry %1 of file %2 is out of place").arg(slot).arg(row.id));
        readEntry(entries, 1, out.entry(slot));
        ++read;
    }
    entries.finish();
    if (read != out.Count())
        throw Failure(what + QStringLiteral(": file %1 should have %2 entries, it has %3").arg(row.id).arg(out.Count()).arg(read));
    return out;
}

// The files that downloads of `serial` point at, with their hash under `clean`. The rows
// are read before any entry, so that one statement at a time reads on the connection.
QList<std::pair<qint64, QString>> rehashedFiles(const QSqlDatabase &db, const QByteArray &serial, const QByteArray &clean,
                                                const QString &what)
{
    QSqlQuery files = sql::run(db,
                               QStringLiteral("SELECT id, file_nr, logged_on, entry_count FROM files WHERE id IN"
                                              " (SELECT df.file_id FROM download_files df JOIN downloads d ON d.id = df.download_id"
                                              " WHERE d.serial = ?) ORDER BY id"),
                               {serial}, what);
    QList<FileRow> rows;
    while (sql::next(files, what))
        rows.append({files.value(0).toLongLong(), qint16(files.value(1).toInt()), fromBytes(files.value(2)), files.value(3).toInt()});
    files.finish();
    QSqlQuery entries = sql::prepare(db, QStringLiteral("SELECT slot, nr, stamp, reading FROM entries WHERE file_id = ? ORDER BY slot"), what);
    QList<std::pair<qint64, QString>> out;
    for (const FileRow &row : rows)
        out.append({row.id, StoredFile(clean, 0, readFile(row, entries, what)).hash});
    return out;
}

// Of the downloads that counted `file` as new, only the first keeps it new; the
// downloads whose count changed are added to `changed`.
void keepFirstAsNew(const QSqlDatabase &db, qint64 file, QSet<qint64> &changed, const QString &what)
{
    QSqlQuery marked = sql::run(db,
                                QStringLiteral("SELECT download_id, slot FROM download_files WHERE file_id = ? AND is_new <> 0"
                                               " ORDER BY download_id, slot"),
                                {file}, what);
    QList<std::pair<qint64, int>> later;
    bool first = true;
    while (sql::next(marked, what)) {
        if (!first)
            later.append({marked.value(0).toLongLong(), marked.value(1).toInt()});
        first = false;
    }
    marked.finish();
    QSqlQuery unmark = sql::prepare(db, QStringLiteral("UPDATE download_files SET is_new = 0 WHERE download_id = ? AND slot = ?"), what);
    for (const auto &[download, slot] : later) {
        sql::exec(unmark, {download, slot}, what);
        changed.insert(download);
    }
}

// Gives the downloads of `serial` the serial number `clean`, merging their files into
// those that already have its hash.
void cleanSpelling(const QSqlDatabase &db, const QByteArray &serial, const QByteArray &clean, const QString &what)
{
    const QList<std::pair<qint64, QString>> files = rehashedFiles(db, serial, clean, what);
    QSqlQuery findHash = sql::prepare(db, QStringLiteral("SELECT id FROM files WHERE content_hash = ?"), what);
    QSqlQuery rehash = sql::prepare(db, QStringLiteral("UPDATE files SET content_hash = ? WHERE id = ?"), what);
    QSqlQuery repoint = sql::prepare(db, QStringLiteral("UPDATE download_files SET file_id = ? WHERE file_id = ?"), what);
    QSqlQuery dropEntries = sql::prepare(db, QStringLiteral("DELETE FROM entries WHERE file_id = ?"), what);
    QSqlQuery dropFile = sql::prepare(db, QStringLiteral("DELETE FROM files WHERE id = ?"), what);
    QSet<qint64> mergedInto;
    for (const auto &[id, hash] : files) {
        sql::exec(findHash, {hash}, what);
        const std::optional<qint64> same = sql::next(findHash, what) ? std::optional(findHash.value(0).toLongLong()) : std::nullopt;
        findHash.finish();
        if (same == id)
            continue; // already kept under the cleaned serial number
        if (!same) {
            sql::exec(rehash, {hash, id}, what);
            continue;
        }
        sql::exec(repoint, {*same, id}, what);
        sql::exec(dropEntries, {id}, what);
        sql::exec(dropFile, {id}, what);
        mergedInto.insert(*same);
    }

    QSet<qint64> changed;
    for (qint64 file : mergedInto)
        keepFirstAsNew(db, file, changed, what);
    sql::run(db, QStringLiteral("UPDATE downloads SET serial = ? WHERE serial = ?"), {clean, serial}, what);
    QSqlQuery recount = sql::prepare(db,
                                     QStringLiteral("UPDATE downloads SET new_file_count = (SELECT COUNT(*) FROM download_files df"
                                                    " WHERE df.download_id = downloads.id AND df.slot > 0 AND df.is_new <> 0) WHERE id = ?"),
                                     what);
    for (qint64 download : changed)
        sql::exec(recount, {download}, what);
}

} // namespace

void cleanSerials(const QSqlDatabase &db, const QString &what)
{
    QSqlQuery spellings = sql::exec(db, QStringLiteral("SELECT DISTINCT serial FROM downloads"), what);
    QList<QByteArray> serials;
    while (sql::next(spellings, what))
        serials << spellings.value(0).toByteArray();
    spellings.finish();
    for (const QByteArray &serial : serials) {
        const QByteArray clean = bytes(exchanges::serialNumber(QString::fromLatin1(serial)));
        if (clean != serial)
            cleanSpelling(db, serial, clean, what);
    }
}

} // namespace lmrk::archive
