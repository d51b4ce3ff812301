#include "Schema.h"

#include "AuditTrail.h"
#include "CleanSerials.h"
#include "Digest.h"
#include "ReadingsWithoutANumber.h"
#include "Sql.h"
#include "StoredFile.h"
#include "text/Failure.h"

#include <QStringList>

namespace lmrk::archive::schema {

using text::Failure;

namespace {

// Gives every download without a digest the one of its row as it stands, one download at
// a time, as a download may be large.
void fillDigests(const QSqlDatabase &db, const QString &what)
{
    QList<qint64> ids;
    QSqlQuery listed = sql::exec(db, QStringLiteral("SELECT id FROM downloads WHERE digest IS NULL ORDER BY id"), what);
    while (sql::next(listed, what))
        ids << listed.value(0).toLongLong();
    listed.finish();
    QSqlQuery row = sql::prepare(db, QStringLiteral("SELECT %1 FROM downloads WHERE id = ?").arg(kDigestColumns), what);
    QSqlQuery fill = sql::prepare(db, QStringLiteral("UPDATE downloads SET digest = ? WHERE id = ?"), what);
    for (const qint64 id : ids) {
        sql::exec(row, {id}, what);
        if (!sql::next(row, what))
            continue;
        const QString digest = downloadDigest(DigestFields::fromRow(row, 0));
        row.finish();
        sql::exec(fill, {digest, id}, what);
    }
}

void startAuditTrail(const QSqlDatabase &db, const QString &what);

// Version 8 makes the archive evidence: each download's digest, and the audit trail.
void makeEvidence(const QSqlDatabase &db, const QString &what)
{
    fillDigests(db, what);
    startAuditTrail(db, what);
}

// Migration n takes an archive from version n to n + 1: its statements, then its step
// for what SQL alone cannot do. %ID is an identity key, %BYTES a byte string; instrument
// text is kept as its bytes so that every byte (NUL included, which PostgreSQL text
// refuses) comes back unchanged. %CLUSTERED keeps an SQLite table in the order of its
// primary key, a file's entries side by side.
struct Migration
{
    QStringList statements;
    void (*step)(const QSqlDatabase &db, const QString &what) = nullptr;
};

const QList<Migration> kMigrations{
    {{
        QStringLiteral("CREATE TABLE archive_version (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE downloads ("
                       " id %ID,"
                       " kind TEXT NOT NULL,"
                       " serial %BYTES NOT NULL,"
                       " port TEXT NOT NULL,"
                       " started_utc TEXT NOT NULL,"
                       " ended_utc TEXT NOT NULL,"
                       " announced INTEGER NOT NULL,"
                       " cut_by TEXT NOT NULL,"
                       " interrupted INTEGER NOT NULL,"
                       " file_count INTEGER NOT NULL,"
                       " new_file_count INTEGER NOT NULL,"
                       " entry_count INTEGER NOT NULL,"
                       " store_entry_counter INTEGER NOT NULL,"
                       " store_announced_lines INTEGER NOT NULL,"
                       " raw_line_count INTEGER NOT NULL,"
                       " raw_lines %BYTES NOT NULL)"),
        QStringLiteral("CREATE INDEX downloads_by_time ON downloads (started_utc)"),
        QStringLiteral("CREATE INDEX downloads_by_serial ON downloads (serial, started_utc)"),
        QStringLiteral("CREATE TABLE files ("
                       " id %ID,"
                       " content_hash TEXT NOT NULL UNIQUE,"
                       " file_nr INTEGER NOT NULL,"
                       " logged_on %BYTES NOT NULL,"
                       " entry_count INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE entries ("
                       " file_id BIGINT NOT NULL REFERENCES files (id) ON DELETE CASCADE,"
                       " slot INTEGER NOT NULL,"
                       " nr INTEGER NOT NULL,"
                       " stamp %BYTES NOT NULL,"
                       " reading DOUBLE PRECISION NOT NULL,"
                       " PRIMARY KEY (file_id, slot))%CLUSTERED"),
        QStringLiteral("CREATE TABLE download_files ("
                       " download_id BIGINT NOT NULL REFERENCES downloads (id) ON DELETE CASCADE,"
                       " slot INTEGER NOT NULL,"
                       " file_id BIGINT NOT NULL REFERENCES files (id),"
                       " is_new INTEGER NOT NULL,"
                       " PRIMARY KEY (download_id, slot))"),
        QStringLiteral("CREATE INDEX download_files_by_file ON download_files (file_id)"),
        QStringLiteral("CREATE TABLE debug_records ("
                       " download_id BIGINT NOT NULL REFERENCES downloads (id) ON DELETE CASCADE,"
                       " slot INTEGER NOT NULL,"
                       " b1 INTEGER NOT NULL, b2 INTEGER NOT NULL, b3 INTEGER NOT NULL,"
                       " b4 INTEGER NOT NULL, b5 INTEGER NOT NULL, b6 INTEGER NOT NULL,"
                       " s1 INTEGER NOT NULL, s2 INTEGER NOT NULL, s3 INTEGER NOT NULL,"
                       " s4 INTEGER NOT NULL, s5 INTEGER NOT NULL, s6 INTEGER NOT NULL,"
                       " x1 DOUBLE PRECISION NOT NULL, x2 DOUBLE PRECISION NOT NULL, x3 DOUBLE PRECISION NOT NULL,"
                       " x4 DOUBLE PRECISION NOT NULL, x5 DOUBLE PRECISION NOT NULL,"
                       " ar1 DOUBLE PRECISION NOT NULL, ar2 DOUBLE PRECISION NOT NULL, ar3 DOUBLE PRECISION NOT NULL,"
                       " ar4 DOUBLE PRECISION NOT NULL, ar5 DOUBLE PRECISION NOT NULL,"
                       " value_ar DOUBLE PRECISION NOT NULL,"
                       " PRIMARY KEY (download_id, slot))"),
    }},
    {{
        // How a download ended, as a value; cut_by keeps its reason. The interrupted
        // column stays filled, as dropping it would copy the table on SQLite.
        QStringLiteral("ALTER TABLE downloads ADD COLUMN outcome TEXT NOT NULL DEFAULT 'complete'"),
        QStringLiteral("UPDATE downloads SET outcome = 'interrupted' WHERE interrupted <> 0"),
        QStringLiteral("UPDATE downloads SET outcome = 'cut short' WHERE interrupted = 0 AND cut_by <> ''"),
    }},
    {{
        // A download's own id (its journal's), so that it is stored once.
        QStringLiteral("ALTER TABLE downloads ADD COLUMN download_uuid TEXT"),
        QStringLiteral("CREATE UNIQUE INDEX downloads_by_uuid ON downloads (download_uuid)"),
    }},
    // One serial number per instrument, whatever framing its reply came in.
    {{}, cleanSerials},
    {{
        // Every event of the line, which rebuilds the download exactly (time-outs and
        // how each reply ended included); NULL in downloads stored before it was kept.
        QStringLiteral("ALTER TABLE downloads ADD COLUMN transcript %BYTES"),
    }},
    {{
        // In this PC's own archive: the downloads that have reached the team archive,
        // with the id it gave them and when. A team archive keeps none.
        QStringLiteral("CREATE TABLE forwarded ("
                       " download_id BIGINT PRIMARY KEY REFERENCES downloads (id) ON DELETE CASCADE,"
                       " team_id BIGINT NOT NULL,"
                       " forwarded_utc TEXT NOT NULL)"),
    }},
    {{
        // Where each download was made and by whom, the hash of its raw lines, and who
        // deleted it when: NULL in downloads stored before they were kept (unknown).
        QStringLiteral("ALTER TABLE downloads ADD COLUMN host TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN os_user TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN archive_role TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN program TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN time_zone TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN utc_offset_seconds INTEGER"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN raw_sha256 TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN deleted_utc TEXT"),
        QStringLiteral("ALTER TABLE downloads ADD COLUMN deleted_by TEXT"),
    }},
    {{
        // Each download's digest (Digest.h), over its raw lines and every value of its
        // row that they do not rebuild; downloads already stored get theirs from what
        // their rows hold now.
        QStringLiteral("ALTER TABLE downloads ADD COLUMN digest TEXT"),
        // The audit trail: every event appended, never changed, each chained to the one
        // before it by its hash (AuditTrail.h). serial is instrument text, kept as bytes.
        QStringLiteral("CREATE TABLE events ("
                       " seq BIGINT PRIMARY KEY,"
                       " utc TEXT NOT NULL,"
                       " role TEXT NOT NULL,"
                       " host TEXT NOT NULL,"
                       " os_user TEXT NOT NULL,"
                       " action TEXT NOT NULL,"
                       " download_id BIGINT,"
                       " serial %BYTES,"
                       " reason TEXT NOT NULL,"
                       " details TEXT NOT NULL,"
                       " previous_hash TEXT NOT NULL,"
                       " hash TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX events_by_download ON events (download_id, seq)"),
        QStringLiteral("CREATE INDEX events_by_serial ON events (serial, seq)"),
        // A download is deleted while its last deleted or restored event is a delete: the
        // state is read from the trail, never kept beside it.
        QStringLiteral("CREATE VIEW deleted_downloads AS"
                       " SELECT e.download_id, e.utc AS deleted_utc, e.role AS deleted_by, e.reason AS deleted_because"
                       " FROM events e WHERE e.action = 'deleted' AND e.seq = (SELECT MAX(l.seq) FROM events l"
                       " WHERE l.download_id = e.download_id AND l.action IN ('deleted', 'restored'))"),
        // The limits in force are read from their events.
        QStringLiteral("CREATE INDEX events_by_action ON events (action, seq)"),
        // In this PC's own archive: its copy of the team archive's limits in force (the
        // default with an empty serial), taken when the team archive was last read, for
        // when it cannot be. A team archive keeps none: its limits are its events.
        QStringLiteral("CREATE TABLE team_limits ("
                       " serial %BYTES NOT NULL PRIMARY KEY,"
                       " lower_limit DOUBLE PRECISION,"
                       " upper_limit DOUBLE PRECISION,"
                       " set_by TEXT NOT NULL,"
                       " host TEXT NOT NULL,"
                       " os_user TEXT NOT NULL,"
                       " set_utc TEXT NOT NULL,"
                       " reason TEXT NOT NULL,"
                       " copied_utc TEXT NOT NULL)"),
    }, makeEvidence},
    // Version 9: readings with no number in them, kept as readable zeros before, are unreadable.
    {{}, markReadingsWithoutANumber},
};

// Serialises concurrent set-ups of one PostgreSQL database (the letters LMRK).
constexpr qint64 kSetUpLock = 0x4C4D524B;

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// Version 7 kept who deleted a download when in two columns any PC role could change;
// they become events marked as migrated, and the columns go. On PostgreSQL the owner's
// functions that write events are made, and the roles that had rights keep them.
void startAuditTrail(const QSqlDatabase &db, const QString &what)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    if (postgres) {
        QSqlQuery schemaName = sql::exec(db, QStringLiteral("SELECT current_schema()"), what);
        sql::next(schemaName, what);
        const QString schema = schemaName.value(0).toString();
        schemaName.finish();
        audit::createPostgresFunctions(db, schema, what);
    }
    // Every download gets its stored event, as the PC that stored it recorded it, so that
    // a download without one stands out; then each deletion, in the order they were made.
    QList<audit::Event> migrated;
    QSqlQuery stored = sql::exec(db, QStringLiteral("SELECT id, serial, ended_utc, archive_role, host, os_user FROM downloads ORDER BY id"), what);
    while (sql::next(stored, what)) {
        audit::Event event;
        event.utc = stored.value(2).toString();
        event.role = stored.value(3).toString();
        event.host = stored.value(4).toString();
        event.user = stored.value(5).toString();
        event.action = audit::actionText(audit::Action::Stored);
        event.downloadId = stored.value(0).toLongLong();
        event.serial = fromBytes(stored.value(1));
        event.details = QStringLiteral("migrated from archive version 7: the end of the download");
        migrated << event;
    }
    stored.finish();
    QSqlQuery deletions = sql::exec(db,
                                    QStringLiteral("SELECT id, serial, deleted_utc, deleted_by FROM downloads"
                                                   " WHERE deleted_utc IS NOT NULL ORDER BY deleted_utc, id"),
                                    what);
    while (sql::next(deletions, what)) {
        audit::Event event;
        event.utc = deletions.value(2).toString();
        event.role = deletions.value(3).toString();
        event.action = audit::actionText(audit::Action::Deleted);
        event.downloadId = deletions.value(0).toLongLong();
        event.serial = fromBytes(deletions.value(1));
        event.details = QStringLiteral("migrated from archive version 7");
        migrated << event;
    }
    deletions.finish();
    audit::appendAsRecorded(db, migrated, what);
    sql::exec(db, QStringLiteral("ALTER TABLE downloads DROP COLUMN deleted_utc"), what);
    sql::exec(db, QStringLiteral("ALTER TABLE downloads DROP COLUMN deleted_by"), what);
    if (!postgres)
        return;
    // Who stored a download is the server's to say.
    sql::exec(db, QStringLiteral("ALTER TABLE downloads ALTER COLUMN archive_role SET DEFAULT session_user"), what);
    // Roles given their rights before: a PC role now calls the owner's functions to
    // record what it stores and deletes, and inserts nothing into the archive's own tables.
    QSqlQuery granted = sql::exec(db,
                                  QStringLiteral("SELECT r.rolname, has_any_column_privilege(r.oid, 'downloads'::regclass, 'INSERT')"
                                                 " FROM pg_roles r WHERE NOT r.rolsuper AND r.rolname NOT LIKE 'pg\\_%'"
                                                 " AND NOT pg_has_role(r.oid, current_user, 'MEMBER')"
                                                 " AND has_table_privilege(r.oid, 'downloads'::regclass, 'SELECT') ORDER BY r.rolname"),
                                  what);
    QList<std::pair<QString, bool>> roles;
    while (sql::next(granted, what))
        roles.append({granted.value(0).toString(), granted.value(1).toBool()});
    granted.finish();
    for (const auto &[role, stores] : roles) {
        const QString quoted = sql::identifier(role);
        sql::exec(db, QStringLiteral("GRANT SELECT ON events, deleted_downloads TO %1").arg(quoted), what);
        sql::exec(db, QStringLiteral("REVOKE INSERT ON archive_version, forwarded FROM %1").arg(quoted), what);
        if (stores) {
            sql::exec(db, QStringLiteral("REVOKE INSERT ON downloads FROM %1").arg(quoted), what);
            sql::exec(db, QStringLiteral("GRANT INSERT (%1) ON downloads TO %2").arg(storableDownloadColumns(db, what), quoted), what);
            for (const QString &function : audit::pcFunctions())
                sql::exec(db, QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(function, quoted), what);
        }
    }
}

QString forDriver(QString statement, const QSqlDatabase &db)
{
    const bool postgres = isPostgres(db);
    statement.replace(QLatin1String("%ID"), postgres ? QLatin1String("BIGSERIAL PRIMARY KEY") : QLatin1String("INTEGER PRIMARY KEY"));
    statement.replace(QLatin1String("%BYTES"), postgres ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
    statement.replace(QLatin1String("%CLUSTERED"), postgres ? QLatin1String("") : QLatin1String(" WITHOUT ROWID"));
    return statement;
}

// The tables of the database, without a schema prefix.
QStringList tableNames(const QSqlDatabase &db)
{
    QStringList names;
    for (const QString &table : db.tables(QSql::Tables))
        names << table.section(QLatin1Char('.'), -1).toLower();
    return names;
}

} // namespace

int storedVersion(const QSqlDatabase &db, const QString &where)
{
    const QStringList tables = tableNames(db);
    if (!tables.contains(QLatin1String("archive_version"))) {
        if (!tables.isEmpty())
            throw Failure(QStringLiteral("%1 holds tables of something else, not an LMRK archive; it is left unchanged").arg(where));
        return 0;
    }
    const QString what = QStringLiteral("cannot read the version of %1").arg(where);
    QSqlQuery query = sql::exec(db, QStringLiteral("SELECT version FROM archive_version"), what);
    if (!sql::next(query, what))
        throw Failure(QStringLiteral("%1 has lost its archive version; it is left unchanged").arg(where));
    const int version = query.value(0).toInt();
    if (version > kVersion)
        throw Failure(QStringLiteral("%1 was written by a newer LMRK (archive version %2, this one reads up to %3); "
                                     "it is left unchanged")
                          .arg(where)
                          .arg(version)
                          .arg(kVersion));
    return version;
}

QString mayNotCreateTables(const QSqlDatabase &db, const QString &what)
{
    QSqlQuery may = sql::exec(db, QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE'), current_user"), what);
    return sql::next(may, what) && !may.value(0).toBool() ? may.value(1).toString() : QString();
}

void prepare(const QSqlDatabase &db, const QString &where)
{
    Q_ASSERT(kMigrations.size() == kVersion);
    if (storedVersion(db, where) == kVersion)
        return;
    const QString what = QStringLiteral("cannot set up the archive in %1").arg(where);
    sql::Transaction transaction(db, what);
    if (isPostgres(db)) {
        sql::run(db, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSetUpLock}, what);
    }
    // Another program may have set it up while this one waited.
    const int found = storedVersion(db, where);
    // A team's PC roles may write downloads but not make or change the tables: only
    // their owner sets an archive up and brings an older one up to date.
    if (found == 0 && isPostgres(db)) {
        if (const QString role = mayNotCreateTables(db, what); !role.isEmpty())
            throw Failure(QStringLiteral("%1 holds no archive yet, and the role %2 may not create its tables; the role that owns "
                                         "the database sets it up by opening it once with LMRK (lmrk-cli archive list), then "
                                         "gives this role its rights (lmrk-cli archive grant ROLE); it is left unchanged")
                              .arg(where, role));
    }
    if (found > 0 && isPostgres(db)) {
        const TablesOwner owner = tablesOwner(db, what);
        if (!owner.isUs)
            throw Failure(QStringLiteral("%1 is at archive version %2 and this LMRK uses version %3; only the owner of its tables "
                                         "(the role %4) can bring it up to date, by opening it once with this LMRK "
                                         "(lmrk-cli archive list); it is left unchanged")
                              .arg(where)
                              .arg(found)
                              .arg(kVersion)
                              .arg(owner.role));
    }
    for (int version = found; version < kVersion; ++version) {
        const Migration &migration = kMigrations.at(version);
        for (const QString &statement : migration.statements)
            sql::exec(db, forDriver(statement, db), what);
        if (migration.step)
            migration.step(db, what);
    }
    if (found > 0)
        audit::append(db, {audit::Action::Upgraded, {}, {}, {}, QStringLiteral("archive version %1 to %2").arg(found).arg(kVersion)}, what);
    sql::exec(db, QStringLiteral("DELETE FROM archive_version"), what);
    sql::run(db, QStringLiteral("INSERT INTO archive_version (version) VALUES (?)"), {kVersion}, what);
    transaction.commit();
}

QString storableDownloadColumns(const QSqlDatabase &db, const QString &what)
{
    QSqlQuery columns = sql::exec(db,
                                  QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema()"
                                                 " AND table_name = 'downloads' AND column_name NOT IN ('id', 'archive_role')"
                                                 " ORDER BY ordinal_position"),
                                  what);
    QStringList names;
    while (sql::next(columns, what))
        names << sql::identifier(columns.value(0).toString());
    return names.join(QStringLiteral(", "));
}

TablesOwner tablesOwner(const QSqlDatabase &db, const QString &what)
{
    QSqlQuery query = sql::exec(db,
                                QStringLiteral("SELECT tableowner, pg_has_role(current_user, tableowner, 'MEMBER') FROM pg_tables"
                                               " WHERE schemaname = current_schema() AND tablename = 'archive_version'"),
                                what);
    TablesOwner owner;
    if (sql::next(query, what))
        owner = {query.value(0).toString(), query.value(1).toBool()};
    return owner;
}

} // namespace lmrk::archive::schema
