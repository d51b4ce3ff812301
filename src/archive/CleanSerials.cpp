#include "CleanSerials.h"

#include "FileRehash.h"
#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/ListingFields.h"

#include <QList>

namespace lmrk::archive {

namespace {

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
        out.append({row.id, StoredFile(clean, 0, readStoredFile(row, entries, what)).hash});
    return out;
}

// Gives the downloads of `serial` the serial number `clean`, merging their files into
// those that already have its hash.
void cleanSpelling(const QSqlDatabase &db, const QByteArray &serial, const QByteArray &clean, const QString &what)
{
    const QList<std::pair<qint64, QString>> files = rehashedFiles(db, serial, clean, what);
    FileRehash rehash(db, what);
    for (const auto &[id, hash] : files)
        rehash.rehash(id, hash);
    sql::run(db, QStringLiteral("UPDATE downloads SET serial = ? WHERE serial = ?"), {clean, serial}, what);
    rehash.finish();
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
