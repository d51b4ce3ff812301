/*
 * Checks archive settings without changing anything, and gathers a readable answer line by line.
 * tryArchive first rejects an archive marked damaged and judges a missing SQLite file by its
 * folders alone. Otherwise it opens its own connection and reads the schema version and the count
 * of downloads not deleted. On PostgreSQL it also calls describeRights for the role's privileges.
 * usable becomes true only once the database opens, and later steps can only lower it. Any Failure
 * ends the trial: its message becomes the last line and usable becomes false.
 */
#include "ArchiveTrial.h"

#include "Connection.h"
#include "DamagedArchives.h"
#include "Schema.h"
#include "Sql.h"
#include "text/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace lmrk::archive {

using text::Failure;

namespace {

// The first value of `statement` on `db`.
QVariant valueOf(const QSqlDatabase &db, const QString &statement, const QString &what)
{
    QSqlQuery query = sql::exec(db, statement, what);
    // When the statement returns no row, the result is a null QVariant.
    return sql::next(query, what) ? query.value(0) : QVariant();
}

// A new SQLite file at `path`: whether the folders up to it can be made and written.
Trial newSqliteFile(const QString &path)
{
    // Walks up from the file's folder to the nearest folder that exists. For example, for
    // /data/a/b/archive.sqlite with only /data present, it stops at /data, the folder the missing
    // ones would have to be made in.
    QFileInfo existing(QFileInfo(path).absolutePath());
    while (!existing.exists())
        existing.setFile(existing.absolutePath());
    // The nearest existing ancestor must be a folder that this user may write to. Otherwise no
    // part of the missing path could be created.
    if (!existing.isDir() || !existing.isWritable())
        return {false, QStringLiteral("%1 does not exist, and this user cannot make it: %2 is not a folder it may write to.")
                           .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(existing.absoluteFilePath()))};
    return {true, QStringLiteral("%1 does not exist yet; LMRK makes it when it first keeps a download.").arg(QDir::toNativeSeparators(path))};
}

// PostgreSQL: what the connection's role may do with the downloads, and who owns the tables.
void describeRights(const QSqlDatabase &db, const QString &what, Trial &trial, QStringList &lines)
{
    QSqlQuery rights = sql::exec(db,
                                 QStringLiteral("SELECT current_user, has_table_privilege('downloads', 'SELECT'),"
                                                " has_any_column_privilege('downloads', 'INSERT'), has_table_privilege('downloads', 'DELETE')"),
                                 what);
    // One row carries the role together with its select, insert and delete rights on the downloads
    // table.
    sql::next(rights, what);
    const QString role = rights.value(0).toString();
    const bool reads = rights.value(1).toBool();
    const bool stores = rights.value(2).toBool();
    bool deletes = rights.value(3).toBool();
    // The first result is released before the next statement runs on the same connection.
    rights.finish();
    // Deleting is the owner's function lmrk_delete; an archive not yet brought up to date
    // marks downloads deleted in a column instead.
    QSqlQuery marks = sql::exec(db,
                                QStringLiteral("SELECT has_function_privilege(p.oid, 'EXECUTE') FROM pg_proc p"
                                               " WHERE p.proname = 'lmrk_delete' AND p.pronamespace = current_schema()::regnamespace"
                                               " UNION ALL SELECT has_column_privilege('downloads', attname, 'UPDATE') FROM pg_attribute"
                                               " WHERE attrelid = 'downloads'::regclass AND attname = 'deleted_utc' AND NOT attisdropped"),
                                what);
    // Only the first row returned is used: the execute right on lmrk_delete, or the update right
    // on deleted_utc. With no row at all, deletes keeps the table's plain DELETE right.
    if (sql::next(marks, what))
        deletes = marks.value(0).toBool();
    const schema::TablesOwner owner = schema::tablesOwner(db, what);
    lines << QStringLiteral("Its tables belong to the role %1%2.").arg(owner.role, owner.isUs ? QStringLiteral(" (this role may act as it)") : QString());
    QStringList may;
    if (reads)
        may << QStringLiteral("read");
    if (stores)
        may << QStringLiteral("store");
    // Both of these lines name the role together with the owner of the tables, who is the one that
    // can grant the missing rights.
    if (may.isEmpty())
        lines << QStringLiteral("The role %1 may not read the downloads; the role %2 gives it its rights with lmrk-cli archive grant %1.").arg(role, owner.role);
    else
        lines << QStringLiteral("The role %1 may %2 downloads%3.")
                     .arg(role, may.join(QStringLiteral(" and ")), deletes ? QStringLiteral(", and mark them deleted") : QString());
    // A role that can read but not store still gets a listing, but the archive is not usable for
    // keeping downloads.
    if (reads && !stores)
        lines << QStringLiteral("Downloads made on this PC cannot be stored there; they wait on this PC.");
    // The trial stays usable only if it already was and the role may both read and store. This
    // step never raises usable.
    trial.usable = trial.usable && reads && stores;
}

} // namespace

Trial tryArchive(const ArchiveSettings &settings)
{
    const QString where = settings.where();
    const QString what = QStringLiteral("cannot read %1").arg(where);
    Trial trial;
    QStringList lines;
    try {
        if (isRefused(where))
            throw Failure(QStringLiteral("%1 was found damaged earlier and is not used again until the program restarts "
                                         "(lmrk-cli archive check tells more).")
                              .arg(where));
        // A missing SQLite file is only judged by its folders. Nothing is opened, so no file is
        // created.
        if (!settings.isPostgres() && !QFileInfo::exists(settings.sqlitePath()))
            return newSqliteFile(settings.sqlitePath());
        // The trial uses a connection of its own, named with the "lmrk-trial-" prefix.
        OwnConnection connection(settings, QStringLiteral("lmrk-trial-"));
        QSqlDatabase &db = connection.db();
        if (!db.open())
            sql::raise(QStringLiteral("cannot open %1").arg(where), db.lastError());
        // usable is set only after the open succeeds. Every check below can only lower it.
        trial.usable = true;
        if (settings.isPostgres()) {
            lines << QStringLiteral("Connected to %1 (server version %2) as the role %3.")
                         .arg(where, valueOf(db, QStringLiteral("SHOW server_version"), what).toString(),
                              valueOf(db, QStringLiteral("SELECT current_user"), what).toString());
        } else {
            // A Failure raised here ends the trial through the catch below.
            probeSqliteFile(db, where);
            lines << QStringLiteral("Opened %1.").arg(QDir::toNativeSeparators(where));
            // A read-only file is still described, but the archive is marked not usable.
            if (!QFileInfo(settings.sqlitePath()).isWritable()) {
                lines << QStringLiteral("This user may read it but not write to it.");
                trial.usable = false;
            }
        }
        // Version 0 is treated as "no archive tables yet".
        const int version = schema::storedVersion(db, where);
        if (version == 0) {
            // The table-creation check runs only on PostgreSQL. A non-empty result names the role
            // that may not create the tables.
            const QString role = settings.isPostgres() ? schema::mayNotCreateTables(db, what) : QString();
            if (role.isEmpty()) {
                lines << QStringLiteral("It holds no archive yet; LMRK sets one up when it first keeps a download.");
            } else {
                lines << QStringLiteral("It holds no archive yet, and the role %1 may not create its tables: the role that owns the "
                                        "database sets it up by opening it once with LMRK (lmrk-cli archive list), then gives "
                                        "this role its rights (lmrk-cli archive grant %1).")
                             .arg(role);
                trial.usable = false;
            }
        } else {
            // The count excludes deleted downloads, in the way the schema version allows. From
            // kDeletionsInTrailSince, the ids in deleted_downloads are excluded. From
            // kDeletionsMarkedSince, rows with deleted_utc set are excluded. Older versions count
            // every row.
            const qint64 downloads = valueOf(db, QStringLiteral("SELECT COUNT(*) FROM downloads") + QString(version >= schema::kDeletionsInTrailSince ? " WHERE id NOT IN (SELECT download_id FROM deleted_downloads)"
                                                           : version >= schema::kDeletionsMarkedSince ? " WHERE deleted_utc IS NULL" : ""), what).toLongLong();
            // The noun follows the count: "1 download", but "0 downloads" and "2 downloads".
            lines << QStringLiteral("It is an LMRK archive of version %1, with %2 %3.")
                         .arg(version)
                         .arg(downloads)
                         .arg(downloads == 1 ? QStringLiteral("download") : QStringLiteral("downloads"));
            if (version < schema::kVersion) {
                // SQLite can always be brought up to date. On PostgreSQL, only a role that acts as
                // the owner of the tables can update the schema.
                const bool mayUpdate = !settings.isPostgres() || schema::tablesOwner(db, what).isUs;
                lines << (mayUpdate ? QStringLiteral("This LMRK brings it to version %1 when it first opens it.").arg(schema::kVersion)
                                    : QStringLiteral("This LMRK uses version %1; only the owner of its tables can bring it up to "
                                                     "date, by opening it once with this LMRK (lmrk-cli archive list).")
                                          .arg(schema::kVersion));
                trial.usable = trial.usable && mayUpdate;
            }
            if (settings.isPostgres())
                describeRights(db, what, trial, lines);
        }
    } catch (const Failure &failure) {
        // The message of whichever step failed is appended after the lines gathered so far.
        lines << failure.message();
        trial.usable = false;
    }
    trial.answer = lines.join(QLatin1Char('\n'));
    return trial;
}

} // namespace lmrk::archive
