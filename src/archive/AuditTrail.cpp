/*
 * Keeps an append-only, hash-chained audit trail of events in the archive database, and checks it.
 * Writes take one of two paths. On PostgreSQL they go through SECURITY DEFINER functions that
 * createPostgresFunctions installs, and the server stamps role and time. On other drivers this
 * code builds the Event itself and hands it to appendAsRecorded, which numbers it and chains it
 * after the last stored event. eventHash here and lmrk_event_hash in SQL build the same
 * length-prefixed bytes, so chainProblems can recheck rows written by either path; every write
 * assumes an open transaction, and recordDeletion opens its own.
 */
#include "AuditTrail.h"

#include "RowCoding.h"
#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/Provenance.h"
#include "text/Failure.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace lmrk::archive::audit {

using text::Failure;

namespace {

// Orders the appends of one PostgreSQL archive, so that the chain is one line (the
// letters LMRKEV).
constexpr qint64 kAppendLock = 0x4C4D524B4556;

// The column order fixes eventFrom's positional indexes 0 to 11 and the value order in
// appendAsRecorded. The string is also split on ", " to give RowBatch its column names, so
// changing the order or the spacing breaks both.
const QString kColumns = QStringLiteral(
    "seq, utc, role, host, os_user, action, download_id, serial, reason, details, previous_hash, hash");

// This test picks between the server-side functions and program-built events throughout the file.
// Any other driver name takes the program-built path.
bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// The length prefix keeps the form unambiguous. For example, parts "ab" then "c" give "2:ab1:c",
// while "a" then "bc" give "1:a2:bc". The size counts bytes, as length() of a bytea does in
// lmrk_hash_part, and '~' marks an absent part.
void addPart(QByteArray &canonical, const std::optional<QByteArray> &part)
{
    if (!part) {
        canonical += '~';
        return;
    }
    canonical += QByteArray::number(part->size()) + ':' + *part;
}

// This always returns a value, so text fields are never written as '~'. Only downloadId and serial
// can be absent, which matches the PostgreSQL functions turning NULL text into '' with COALESCE.
std::optional<QByteArray> utf8(const QString &text)
{
    return text.toUtf8();
}

// Columns are read by position in kColumns order. A NULL download_id or serial stays an empty
// optional, so a row read back hashes exactly as it did when written.
Event eventFrom(const QSqlQuery &query)
{
    Event event;
    event.seq = query.value(0).toLongLong();
    event.utc = query.value(1).toString();
    event.role = query.value(2).toString();
    event.host = query.value(3).toString();
    event.user = query.value(4).toString();
    event.action = query.value(5).toString();
    if (!query.value(6).isNull())
        event.downloadId = query.value(6).toLongLong();
    if (!query.value(7).isNull())
        event.serial = fromBytes(query.value(7));
    event.reason = query.value(8).toString();
    event.details = query.value(9).toString();
    event.previousHash = query.value(10).toString();
    event.hash = query.value(11).toString();
    return event;
}

// A typed null makes the driver bind SQL NULL for the bigint column, and a NULL there is what the
// hash turns into '~'.
QVariant idValue(const std::optional<qint64> &id)
{
    return id ? QVariant(*id) : QVariant(QMetaType::fromType<qint64>());
}

// Same as idValue, for the bytea serial column; a present serial is stored as its bytes().
QVariant serialValue(const std::optional<QString> &serial)
{
    return serial ? QVariant(bytes(*serial)) : QVariant(QMetaType::fromType<QByteArray>());
}

// The last event's sequence number and hash (0 and empty before the first), read under
// the caller's write lock.
std::pair<qint64, QString> lastLink(const QSqlDatabase &db, const QString &what)
{
    // This takes the same advisory key as lmrk_append_event, so a bulk append here and a
    // server-side append cannot both read the same last link. The xact lock is held until the
    // transaction ends. Other drivers rely on the caller's write transaction instead.
    if (isPostgres(db))
        sql::run(db, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kAppendLock}, what);
    QSqlQuery last = sql::exec(db, QStringLiteral("SELECT seq, hash FROM events ORDER BY seq DESC LIMIT 1"), what);
    // On an empty table the result is seq 0 and an empty hash, so the first event gets seq 1 and
    // an empty previousHash.
    if (!sql::next(last, what))
        return {0, QString()};
    return {last.value(0).toLongLong(), last.value(1).toString()};
}

// The PC's host name, as events record it.
QString hostHere()
{
    // Only the host is taken from the provenance built for the current UTC time.
    return exchanges::Provenance::here(QDateTime::currentDateTimeUtc()).host;
}

} // namespace

// These texts are what the trail stores and hashes. The PostgreSQL functions write the same
// literals, and chainProblems searches for 'stored', so renaming one would stop old and new rows
// from matching.
QString actionText(Action action)
{
    switch (action) {
    case Action::Stored:
        return QStringLiteral("stored");
    case Action::Forwarded:
        return QStringLiteral("forwarded");
    case Action::Deleted:
        return QStringLiteral("deleted");
    case Action::Restored:
        return QStringLiteral("restored");
    case Action::Purged:
        return QStringLiteral("purged");
    case Action::LimitsSet:
        return QStringLiteral("limits set");
    case Action::Grant:
        return QStringLiteral("grant");
    case Action::Signed:
        return QStringLiteral("signed");
    case Action::Upgraded:
        return QStringLiteral("upgraded");
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum.
    Q_UNREACHABLE();
}

// The parts must stay in the same order as lmrk_event_hash's arguments. The event's own hash is
// left out because it is the result.
QString eventHash(const Event &event)
{
    QByteArray canonical;
    addPart(canonical, QByteArray::number(event.seq));
    addPart(canonical, utf8(event.utc));
    addPart(canonical, utf8(event.role));
    addPart(canonical, utf8(event.host));
    addPart(canonical, utf8(event.user));
    addPart(canonical, utf8(event.action));
    // QByteArray::number gives decimal digits, as download_id::text does in SQL. A missing id
    // gives '~', as a NULL does there.
    addPart(canonical, event.downloadId ? std::optional(QByteArray::number(*event.downloadId)) : std::nullopt);
    // The serial goes in as its bytes(), which are the same bytes stored in the bytea column and
    // hashed unconverted by lmrk_hash_part(serial).
    addPart(canonical, event.serial ? std::optional(bytes(*event.serial)) : std::nullopt);
    addPart(canonical, utf8(event.reason));
    addPart(canonical, utf8(event.details));
    addPart(canonical, utf8(event.previousHash));
    // toHex produces lower-case hex, the same as encode(..., 'hex') on the server, so hashes from
    // both paths compare equal as strings.
    return QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

// On PostgreSQL, host and user are passed as the PC reports them, while the server sets role and
// utc itself. On other drivers, role is the operating-system user and utc is the PC's clock.
Event append(const QSqlDatabase &db, const NewEvent &event, const QString &what)
{
    const QString host = hostHere();
    const QString user = exchanges::operatingSystemUser();
    if (isPostgres(db)) {
        // lmrk_append_event returns the new seq. The row is then read back so the caller gets the
        // utc, role and hash that the server stamped.
        QSqlQuery appended = sql::run(db, QStringLiteral("SELECT lmrk_append_event(?, ?, ?, ?, ?, ?, ?)"),
                                      {actionText(event.action), idValue(event.downloadId), serialValue(event.serial),
                                       textColumn(event.reason), textColumn(event.details), textColumn(host), textColumn(user)},
                                      what);
        if (!sql::next(appended, what))
            throw Failure(what + QStringLiteral(": the archive gave no number for its event"));
        const qint64 seq = appended.value(0).toLongLong();
        // Releases this result before the next query runs on the same connection.
        appended.finish();
        QSqlQuery kept = sql::run(db, QStringLiteral("SELECT %1 FROM events WHERE seq = ?").arg(kColumns), {seq}, what);
        if (!sql::next(kept, what))
            throw Failure(what + QStringLiteral(": its event was not kept"));
        return eventFrom(kept);
    }
    // seq, previousHash and hash are left unset here; appendAsRecorded assigns them from the
    // current end of the chain.
    Event kept;
    kept.utc = utcText(QDateTime::currentDateTimeUtc());
    kept.role = user;
    kept.host = host;
    kept.user = user;
    kept.action = actionText(event.action);
    kept.downloadId = event.downloadId;
    kept.serial = event.serial;
    kept.reason = event.reason;
    kept.details = event.details;
    appendAsRecorded(db, {kept}, what);
    // Reads the whole trail back in seq order, in the same transaction, and returns its last
    // event, which is the one just appended.
    return events(db, {}, what).constLast();
}

void appendAsRecorded(const QSqlDatabase &db, QList<Event> events, const QString &what)
{
    // seq and hash carry forward through the loop. Each event therefore chains to the one before
    // it in this list, and the first one to the table's last row.
    auto [seq, hash] = lastLink(db, what);
    sql::RowBatch rows(db, QStringLiteral("events"), kColumns.split(QStringLiteral(", ")), what);
    for (Event &event : events) {
        // Example: if the last stored event has seq 7 and hash H, the first event here gets seq 8
        // and previousHash H. The second gets seq 9, and its previousHash is the first one's new
        // hash.
        event.seq = ++seq;
        event.previousHash = hash;
        // The hash is computed only after seq and previousHash are set, because both are part of
        // the canonical form. `events` is a by-value parameter, so the caller's list is left
        // unchanged.
        event.hash = hash = eventHash(event);
        // The values are given in kColumns order. The hash goes in as its plain string because it
        // is never empty here.
        rows.add({event.seq, textColumn(event.utc), textColumn(event.role), textColumn(event.host), textColumn(event.user),
                  textColumn(event.action), idValue(event.downloadId), serialValue(event.serial), textColumn(event.reason),
                  textColumn(event.details), textColumn(event.previousHash), event.hash});
    }
    rows.finish();
}

void recordStored(const QSqlDatabase &db, qint64 downloadId, const QString &serial, const QString &what)
{
    // On PostgreSQL the `serial` argument is not sent. lmrk_stored reads the serial from the
    // downloads row, raises an error if the download is missing, and refuses a second stored
    // event.
    if (isPostgres(db)) {
        sql::run(db, QStringLiteral("SELECT lmrk_stored(?, ?, ?)"), {downloadId, hostHere(), exchanges::operatingSystemUser()}, what);
        return;
    }
    // On this path no check is made here for an existing stored event or for whether the download
    // exists.
    append(db, {Action::Stored, downloadId, serial, {}, {}}, what);
}

bool recordDeletion(const QSqlDatabase &db, qint64 downloadId, Action action, const QString &reason, const QString &what,
                    std::chrono::milliseconds lockWait)
{
    // Only these two actions map onto lmrk_delete or lmrk_restore and onto the deleted-state test
    // below.
    Q_ASSERT(action == Action::Deleted || action == Action::Restored);
    // The reason is checked before the transaction opens, so a blank or whitespace-only reason
    // fails without waiting for the lock. lmrk_change_deletion repeats the check on the server.
    if (reason.trimmed().isEmpty())
        throw Failure(what + QStringLiteral(": a reason is needed"));
    // Waits for another program's write, as every write does.
    sql::Transaction transaction(db, what, {}, lockWait);
    bool changed = false;
    if (isPostgres(db)) {
        QSqlQuery done = sql::run(db,
                                  action == Action::Deleted ? QStringLiteral("SELECT lmrk_delete(?, ?, ?, ?)")
                                                            : QStringLiteral("SELECT lmrk_restore(?, ?, ?, ?)"),
                                  {downloadId, reason, hostHere(), exchanges::operatingSystemUser()}, what);
        // This is false when no row comes back or the function returns false, meaning the download
        // is missing or already in that state.
        changed = sql::next(done, what) && done.value(0).toBool();
    } else {
        QSqlQuery found = sql::run(db,
                                   QStringLiteral("SELECT d.serial, x.download_id FROM downloads d"
                                                  " LEFT JOIN deleted_downloads x ON x.download_id = d.id WHERE d.id = ?"),
                                   {downloadId}, what);
        // The LEFT JOIN yields a NULL download_id when the download is not in deleted_downloads.
        // So Deleted proceeds only for a download that is not deleted (true == true), and Restored
        // only for one that is (false == false). If there is no downloads row, nothing is
        // appended.
        if (sql::next(found, what) && found.value(1).isNull() == (action == Action::Deleted)) {
            const QString serial = fromBytes(found.value(0));
            // The result is released before append runs its own queries on the connection.
            found.finish();
            append(db, {action, downloadId, serial, reason, {}}, what);
            changed = true;
        }
    }
    // Commits even when nothing changed, so the transaction that waited for the lock is always
    // closed the same way.
    transaction.commit();
    return changed;
}

// When both are given, downloadId wins. A serial is compared as bytes against the bytea column, so
// it matches every event that carries it, whether or not the event has a download.
QList<Event> events(const QSqlDatabase &db, const Subject &subject, const QString &what)
{
    QString condition;
    QVariantList values;
    if (subject.downloadId) {
        condition = QStringLiteral(" WHERE download_id = ?");
        values << *subject.downloadId;
    } else if (subject.serial) {
        condition = QStringLiteral(" WHERE serial = ?");
        values << bytes(*subject.serial);
    }
    QSqlQuery query = sql::run(db, QStringLiteral("SELECT %1 FROM events%2 ORDER BY seq").arg(kColumns, condition), values, what);
    QList<Event> out;
    while (sql::next(query, what))
        out << eventFrom(query);
    return out;
}

// Walks every event in seq order, keeping the previous seq and hash, then looks for downloads that
// have no stored event.
QStringList chainProblems(const QSqlDatabase &db, const QString &what)
{
    QSqlQuery query = sql::exec(db, QStringLiteral("SELECT %1 FROM events ORDER BY seq").arg(kColumns), what);
    QStringList problems;
    qint64 lastSeq = 0;
    QString lastHash;
    while (sql::next(query, what)) {
        const Event event = eventFrom(query);
        // Example: after seq 4, a next seq of 6 reports "event 5 is missing", and a next seq of 7
        // reports "events 5 to 6". At a gap the previous-hash test is skipped, because the link is
        // bound to differ there.
        if (event.seq != lastSeq + 1) {
            problems << (event.seq == lastSeq + 2
                             ? QStringLiteral("audit trail: event %1 is missing (deleted)").arg(lastSeq + 1)
                             : QStringLiteral("audit trail: events %1 to %2 are missing (deleted)").arg(lastSeq + 1).arg(event.seq - 1));
        } else if (event.previousHash != lastHash) {
            problems << QStringLiteral("audit trail: event %1 does not follow event %2 (an event was inserted or replaced)")
                            .arg(event.seq)
                            .arg(lastSeq);
        }
        // Each row is rehashed independently of the link tests. A changed event is therefore named
        // even when its links still hold, and if its stored hash was rewritten too, the next event
        // reports that it does not follow.
        if (eventHash(event) != event.hash)
            problems << QStringLiteral("audit trail: event %1 was changed (it no longer matches its hash)").arg(event.seq);
        // Advancing even after a problem means one break is reported once, not again at every
        // later event.
        lastSeq = event.seq;
        lastHash = event.hash;
    }
    query.finish();
    // Finds downloads with no 'stored' event, ordered by id, after the event cursor has been
    // released.
    QSqlQuery unrecorded = sql::exec(db,
                                     QStringLiteral("SELECT id FROM downloads WHERE id NOT IN"
                                                    " (SELECT download_id FROM events WHERE action = 'stored') ORDER BY id"),
                                     what);
    while (sql::next(unrecorded, what))
        problems << QStringLiteral("audit trail: download %1 has no stored event (it was put in behind the program's back, "
                                   "or its event was taken away)")
                        .arg(unrecorded.value(0).toLongLong());
    return problems;
}

// lmrk_sign is included through signingFunction, so this list and the reviewer's grant share one
// string.
QStringList pcFunctions()
{
    return {QStringLiteral("lmrk_stored(bigint, text, text)"), QStringLiteral("lmrk_delete(bigint, text, text, text)"),
            QStringLiteral("lmrk_restore(bigint, text, text, text)"), QStringLiteral("lmrk_set_limits(bytea, text, text, text, text)"),
            signingFunction()};
}

QString signingFunction()
{
    return QStringLiteral("lmrk_sign(bigint, text, text, text, text, text, text)");
}

// Must run as the role meant to own the functions, because SECURITY DEFINER runs them with that
// role's rights.
void createPostgresFunctions(const QSqlDatabase &db, const QString &schema, const QString &what)
{
    // Each function runs as the owner with a search path no caller can change: no
    // object of the caller's can stand in for one of the archive's.
    const QString pinned = QStringLiteral("SET search_path = pg_catalog, %1, pg_temp").arg(sql::identifier(schema));
    // %PIN and %LOCK are placeholders, replaced below with the pinned search path and the append
    // lock key. lmrk_hash_part and lmrk_event_hash must reproduce addPart and eventHash byte for
    // byte, or chainProblems reports every server-written event as changed.
    const QStringList statements{
        // One part of the canonical form: its byte length, ':' and its bytes; '~' when absent.
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_hash_part(part bytea) RETURNS bytea LANGUAGE sql IMMUTABLE %PIN AS $$"
                       " SELECT CASE WHEN part IS NULL THEN decode('7e', 'hex')"
                       " ELSE convert_to(length(part)::text || ':', 'UTF8') || part END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_event_hash(seq bigint, utc text, role text, host text, os_user text,"
                       " action text, download_id bigint, serial bytea, reason text, details text, previous_hash text)"
                       " RETURNS text LANGUAGE sql IMMUTABLE %PIN AS $$"
                       " SELECT encode(sha256(lmrk_hash_part(convert_to(seq::text, 'UTF8')) || lmrk_hash_part(convert_to(utc, 'UTF8'))"
                       " || lmrk_hash_part(convert_to(role, 'UTF8')) || lmrk_hash_part(convert_to(host, 'UTF8'))"
                       " || lmrk_hash_part(convert_to(os_user, 'UTF8')) || lmrk_hash_part(convert_to(action, 'UTF8'))"
                       " || lmrk_hash_part(convert_to(download_id::text, 'UTF8')) || lmrk_hash_part(serial)"
                       " || lmrk_hash_part(convert_to(reason, 'UTF8')) || lmrk_hash_part(convert_to(details, 'UTF8'))"
                       " || lmrk_hash_part(convert_to(previous_hash, 'UTF8'))), 'hex') $$"),
        // The one way an event is written: who is the session's role and when is the
        // server's clock, taken once the appends before it have committed.
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_append_event(p_action text, p_download_id bigint, p_serial bytea,"
                       " p_reason text, p_details text, p_host text, p_os_user text)"
                       " RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " DECLARE last_seq bigint; last_hash text; new_utc text; new_hash text;"
                       " BEGIN"
                       "  PERFORM pg_advisory_xact_lock(%LOCK);"
                       "  SELECT seq, hash INTO last_seq, last_hash FROM events ORDER BY seq DESC LIMIT 1;"
                       "  last_seq := COALESCE(last_seq, 0) + 1;"
                       "  last_hash := COALESCE(last_hash, '');"
                       "  new_utc := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"');"
                       "  new_hash := lmrk_event_hash(last_seq, new_utc, session_user::text, COALESCE(p_host, ''),"
                       "   COALESCE(p_os_user, ''), p_action, p_download_id, p_serial, COALESCE(p_reason, ''),"
                       "   COALESCE(p_details, ''), last_hash);"
                       "  INSERT INTO events (seq, utc, role, host, os_user, action, download_id, serial, reason, details,"
                       "   previous_hash, hash) VALUES (last_seq, new_utc, session_user::text, COALESCE(p_host, ''),"
                       "   COALESCE(p_os_user, ''), p_action, p_download_id, p_serial, COALESCE(p_reason, ''),"
                       "   COALESCE(p_details, ''), last_hash, new_hash);"
                       "  RETURN last_seq;"
                       " END $$"),
        // A download's stored event, once, for a download that is there.
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_stored(p_download_id bigint, p_host text, p_os_user text)"
                       " RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " DECLARE found_serial bytea;"
                       " BEGIN"
                       "  SELECT serial INTO found_serial FROM downloads WHERE id = p_download_id;"
                       "  IF NOT FOUND THEN RAISE EXCEPTION 'there is no download %', p_download_id; END IF;"
                       "  PERFORM pg_advisory_xact_lock(%LOCK);"
                       "  IF EXISTS (SELECT 1 FROM events WHERE download_id = p_download_id AND action = 'stored') THEN"
                       "   RAISE EXCEPTION 'download % is already stored', p_download_id;"
                       "  END IF;"
                       "  RETURN lmrk_append_event('stored', p_download_id, found_serial, '', '', p_host, p_os_user);"
                       " END $$"),
        // Delete and restore: an event whose action follows the download's last one;
        // false when the download is not there or already in that state.
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_change_deletion(p_download_id bigint, p_action text, p_reason text, p_host text,"
        " p_os_user text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
        " DECLARE found_serial bytea; is_deleted boolean;"
        " BEGIN"
        "  IF COALESCE(btrim(p_reason), '') = '' THEN RAISE EXCEPTION 'a reason is needed'; END IF;"
        "  SELECT serial INTO found_serial FROM downloads WHERE id = p_download_id;"
        "  IF NOT FOUND THEN RETURN false; END IF;"
        "  PERFORM pg_advisory_xact_lock(%LOCK);"
        "  is_deleted := EXISTS (SELECT 1 FROM deleted_downloads WHERE download_id = p_download_id);"
        "  IF is_deleted = (p_action = 'deleted') THEN RETURN false; END IF;"
        "  PERFORM lmrk_append_event(p_action, p_download_id, found_serial, p_reason, '', p_host, p_os_user);"
        "  RETURN true;"
        " END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_delete(p_download_id bigint, p_reason text, p_host text, p_os_user text)"
                       " RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " BEGIN RETURN lmrk_change_deletion(p_download_id, 'deleted', p_reason, p_host, p_os_user); END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_restore(p_download_id bigint, p_reason text, p_host text, p_os_user text)"
                       " RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " BEGIN RETURN lmrk_change_deletion(p_download_id, 'restored', p_reason, p_host, p_os_user); END $$"),
        // Limits of an instrument (p_serial; NULL for the default), as the details of their
        // event: who and when are the server's, as for every event.
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_set_limits(p_serial bytea, p_details text, p_reason text, p_host text,"
                       " p_os_user text) RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " BEGIN"
                       "  IF COALESCE(btrim(p_reason), '') = '' THEN RAISE EXCEPTION 'a reason is needed'; END IF;"
                       "  PERFORM p_details::jsonb;"
                       "  RETURN lmrk_append_event('limits set', NULL, p_serial, p_reason, p_details, p_host, p_os_user);"
                       " END $$"),
        // A signature of the session's role on a download as it stands: the full name is
        // the role's comment, the digest the one stored with the download, which must be
        // the one the signer was shown (p_digest).
        QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_sign(p_download_id bigint, p_meaning text, p_reason text, p_time_zone text,"
                       " p_digest text, p_host text, p_os_user text) RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER %PIN AS $$"
                       " DECLARE found_serial bytea; found_digest text; full_name text;"
                       " BEGIN"
                       "  IF p_meaning IS NULL OR p_meaning NOT IN ('reviewed', 'approved', 'rejected') THEN"
                       "   RAISE EXCEPTION 'a signature means reviewed, approved or rejected';"
                       "  END IF;"
                       "  SELECT serial, digest INTO found_serial, found_digest FROM downloads WHERE id = p_download_id;"
                       "  IF NOT FOUND THEN RAISE EXCEPTION 'there is no download %', p_download_id; END IF;"
                       "  IF found_digest IS NULL OR found_digest IS DISTINCT FROM p_digest THEN"
                       "   RAISE EXCEPTION 'download % is not the one that was shown (its digest differs)', p_download_id;"
                       "  END IF;"
                       "  PERFORM pg_advisory_xact_lock(%LOCK);"
                       "  IF EXISTS (SELECT 1 FROM deleted_downloads WHERE download_id = p_download_id) THEN"
                       "   RAISE EXCEPTION 'download % is deleted', p_download_id;"
                       "  END IF;"
                       "  full_name := shobj_description((SELECT oid FROM pg_roles WHERE rolname = session_user), 'pg_authid');"
                       "  IF COALESCE(btrim(full_name), '') = '' THEN"
                       "   RAISE EXCEPTION 'the role % has no full name', session_user;"
                       "  END IF;"
                       "  RETURN lmrk_append_event('signed', p_download_id, found_serial, COALESCE(p_reason, ''),"
                       "   json_build_object('name', full_name, 'timeZone', COALESCE(p_time_zone, ''), 'meaning', p_meaning,"
                       "   'digest', found_digest)::text, p_host, p_os_user);"
                       " END $$"),
    };
    // Taken by value so that replace() edits a copy of each statement before it runs.
    for (QString statement : statements)
        sql::exec(db, statement.replace(QLatin1String("%PIN"), pinned).replace(QLatin1String("%LOCK"), QString::number(kAppendLock)), what);
    // PostgreSQL lets PUBLIC execute a new function; only archive grant gives the right.
    const QStringList ownersOnly{QStringLiteral("lmrk_hash_part(bytea)"),
                                 QStringLiteral("lmrk_event_hash(bigint, text, text, text, text, text, bigint, bytea, text, text, text)"),
                                 QStringLiteral("lmrk_append_event(text, bigint, bytea, text, text, text, text)"),
                                 QStringLiteral("lmrk_change_deletion(bigint, text, text, text, text)")};
    // Each signature must match its CREATE parameter list exactly, or REVOKE cannot find the
    // function. Internal and PC-callable functions both lose PUBLIC's EXECUTE here.
    for (const QString &function : ownersOnly + pcFunctions())
        sql::exec(db, QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(function), what);
}

} // namespace lmrk::archive::audit
