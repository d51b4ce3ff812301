#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The audit trail: one append-only table of events, each chained to the one before it
// by a SHA-256, so that a deleted, changed or inserted event breaks the chain. Events are
// written in the transaction of what they record. On PostgreSQL the server stamps who
// (session_user) and when (its own clock) in the owner's function lmrk_append_event; on
// SQLite this program stamps the operating-system user and the PC's clock, which the
// file's own user can rewrite like any other row.
namespace lmrk::archive::audit {

// What an event records.
enum class Action {
    Stored,    // a download was stored
    Forwarded, // this PC's copy of a download reached the team archive
    Deleted,   // a download was marked deleted (with a reason)
    Restored,  // a deletion was taken back (with a reason)
    Purged,    // deleted downloads were removed for good (the date and count in details)
    LimitsSet, // the limits in force changed
    Grant,     // a role was given its rights
    Signed,    // a download was signed
    Upgraded,  // the archive was brought to a newer version
};

// The action as the trail keeps it: "stored", "limits set", ...
QString actionText(Action action);

// One event as the trail keeps it.
struct Event
{
    qint64 seq = 0;        // 1, 2, 3, ... with no gap
    QString utc;           // the server's UTC time, as utcText() writes it (milliseconds, "Z")
    QString role;          // the database role on PostgreSQL, the operating-system user on SQLite
    QString host;          // the PC's host name, as the PC said it
    QString user;          // the PC's operating-system user, as the PC said it
    QString action;        // actionText()
    std::optional<qint64> downloadId; // the download it concerns
    std::optional<QString> serial;    // the instrument it concerns (one byte per character)
    QString reason;        // why, where the action takes a reason
    QString details;       // what else the action records ("migrated", a date and count, ...)
    QString previousHash;  // the hash of the event before it; empty for the first
    QString hash;          // eventHash() of this event

    bool operator==(const Event &) const = default;
};

// What a caller records; append() stamps the rest.
struct NewEvent
{
    Action action = Action::Stored;
    std::optional<qint64> downloadId;
    std::optional<QString> serial;
    QString reason;
    QString details;
};

// Whose events to read: one download's, one instrument's (its downloads' and its own),
// or all of them when neither is given.
struct Subject
{
    std::optional<qint64> downloadId;
    std::optional<QString> serial;
};

// The SHA-256 (lower-case hex) over the canonical form of an event: each of seq, utc,
// role, host, user, action, downloadId, serial, reason, details and previousHash as its
// byte length in decimal, ':' and its bytes (text as UTF-8, the serial as its own bytes),
// or '~' where it is absent. lmrk_event_hash on PostgreSQL computes the same.
QString eventHash(const Event &event);

// Appends `event` inside the caller's open transaction and returns it as kept. On
// PostgreSQL it goes through lmrk_append_event, which only the tables' owner and the
// owner's functions may call; on SQLite the caller's write transaction orders it.
// Raises a Failure saying `what`.
Event append(const QSqlDatabase &db, const NewEvent &event, const QString &what);

// Appends events whose role and time were recorded before the trail existed (the
// migration of stores and deletions), in order: each one's seq and hashes are set here,
// the rest kept as given. Inside the caller's transaction, as the tables' owner. Raises a
// Failure saying `what`.
void appendAsRecorded(const QSqlDatabase &db, QList<Event> events, const QString &what);

// Records that download `downloadId` of the instrument `serial` was stored, inside the
// caller's transaction: on PostgreSQL through lmrk_stored, which a PC role may call once
// per download. Raises a Failure saying `what`.
void recordStored(const QSqlDatabase &db, qint64 downloadId, const QString &serial, const QString &what);

// Marks download `downloadId` deleted (`action` Deleted) or takes that back (Restored),
// with `reason`, in one transaction of its own that waits up to `lockWait` for another
// program's write: on PostgreSQL through lmrk_delete and lmrk_restore. False when there
// is no such download or it is already so. Raises a Failure saying `what`.
bool recordDeletion(const QSqlDatabase &db, qint64 downloadId, Action action, const QString &reason, const QString &what,
                    std::chrono::milliseconds lockWait);

// The events of `subject`, oldest first. Raises a Failure saying `what`.
QList<Event> events(const QSqlDatabase &db, const Subject &subject, const QString &what);

// The breaks in the chain, each naming the event: a missing sequence number (a deleted
// event), an event whose hash does not match what it holds (a changed one), an event
// whose previous hash is not the hash of the one before it (an inserted or replaced
// one); and each download without its stored event (one put in behind the program's
// back, or whose event was taken away). Empty when all is whole. Reads only.
QStringList chainProblems(const QSqlDatabase &db, const QString &what);

// The functions of the owner that a PC role may call (store's event, delete, restore,
// limits, sign): their signatures, as GRANT EXECUTE names them.
QStringList pcFunctions();

// The owner's function that records a signature (lmrk_sign), which a reviewer may call
// too, as GRANT EXECUTE names it.
QString signingFunction();

// PostgreSQL, inside the migration: creates the owner's functions in the schema
// `schema` (SECURITY DEFINER, search_path pinned to pg_catalog and that schema) and
// takes EXECUTE away from PUBLIC. Raises a Failure saying `what`.
void createPostgresFunctions(const QSqlDatabase &db, const QString &schema, const QString &what);

} // namespace lmrk::archive::audit
