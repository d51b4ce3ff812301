/*
 * Reads and writes electronic signatures, which are kept as "signed" events of the audit trail.
 * signaturesOf and signatureProblems query the events table, often joined to downloads, and decode
 * each row through signatureFrom. A signature is valid only when the download's current digest
 * equals the one signed and the download shows no evidence fault. sign first refuses through
 * whyNoSignatures, then opens a connection of its own with the password and checks the server,
 * archive version, role, full name and download. It then calls lmrk_sign in a transaction and
 * reads the new signature back by its event number.
 */
#include "Signatures.h"

#include "AuditTrail.h"
#include "Connection.h"
#include "DownloadEvidence.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "exchanges/Provenance.h"
#include "text/Failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace lmrk::archive {

using text::Failure;

namespace {

// The columns signatureFrom() reads, from the events table `e`.
const QString kSignatureColumns = QStringLiteral("e.seq, e.utc, e.role, e.reason, e.details");

// Reads by position, so columns 0 to 4 must follow the order of kSignatureColumns; callers may
// append columns after them. Details that do not parse as a JSON object give an empty object, so
// name, time zone, meaning and digest come back empty instead of raising.
Signature signatureFrom(const QSqlQuery &query)
{
    Signature signature;
    signature.seq = query.value(0).toLongLong();
    signature.utc = utcFromText(query.value(1).toString());
    signature.role = query.value(2).toString();
    signature.reason = query.value(3).toString();
    const QJsonObject details = QJsonDocument::fromJson(query.value(4).toString().toUtf8()).object();
    signature.name = details.value(QLatin1String("name")).toString();
    signature.timeZone = details.value(QLatin1String("timeZone")).toString();
    signature.meaning = details.value(QLatin1String("meaning")).toString();
    signature.digest = details.value(QLatin1String("digest")).toString();
    return signature;
}

// "download 3: the signature of Rita Reviewer (role reviewer), approved on 2026-12-14 09:30:00 UTC"
QString signatureTitle(qint64 downloadId, const Signature &signature)
{
    // The time is formatted to the second with no zone in it, which is why the text adds "UTC"
    // itself.
    return QStringLiteral("download %1: the signature of %2 (role %3), %4 on %5 UTC")
        .arg(downloadId)
        .arg(signature.name, signature.role, signature.meaning, signature.utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Whether the server asked this connection for its password (and took it): with trust
// (or peer) authentication it did not, and anyone could have typed anything.
bool serverTookPassword(const QSqlDatabase &db)
{
    // The driver's handle is libpq's connection, named by its struct's name in Qt 6.
    const QVariant handle = db.driver()->handle();
    // Qt's PostgreSQL driver wraps the libpq connection pointer, whose type name differs by Qt
    // version, so both names are accepted. Any other handle, such as an SQLite one, yields false,
    // so sign refuses instead of assuming a password was checked.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return false;
    // The variant holds the pointer itself, so one dereference of constData gives the PGconn
    // pointer.
    const PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection != nullptr && PQconnectionUsedPassword(connection) == 1;
}

// Why the server did not let `role` in: its own reason where it gave one (it refused the
// role or its password), else that it could not be reached.
QString notLetIn(const QString &role, const QSqlError &error)
{
    // The server's own text is preferred; the driver's text stands in when the server said
    // nothing.
    QString said = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    // A refusal by the server carries "FATAL:", and 6 is that marker's length. For example,
    // "FATAL:  password authentication failed" yields "password authentication failed". Text
    // without the marker is reported as the server not being reachable.
    const qsizetype fatal = said.indexOf(QLatin1String("FATAL:"));
    if (fatal < 0)
        return QStringLiteral("the server cannot be reached (%1)").arg(said.simplified());
    return QStringLiteral("the server did not let the role %1 in with the password given (%2)").arg(role, said.mid(fatal + 6).simplified());
}

} // namespace

QString meaningText(Meaning meaning)
{
    switch (meaning) {
    case Meaning::Reviewed:
        return QStringLiteral("reviewed");
    case Meaning::Approved:
        return QStringLiteral("approved");
    case Meaning::Rejected:
        return QStringLiteral("rejected");
    }
    // The switch has no default, so a new enumerator draws a compiler warning here instead of
    // falling through silently.
    Q_UNREACHABLE();
}

// Compares exactly against each meaningText, so "Approved" or " approved" gives nullopt.
std::optional<Meaning> meaningFrom(const QString &text)
{
    for (const Meaning meaning : {Meaning::Reviewed, Meaning::Approved, Meaning::Rejected})
        if (text == meaningText(meaning))
            return meaning;
    return std::nullopt;
}

QList<Signature> signaturesOf(const QSqlDatabase &db, qint64 downloadId, const QString &what)
{
    QSqlQuery query = sql::run(db,
                               QStringLiteral("SELECT %1 FROM events e WHERE e.download_id = ? AND e.action = ? ORDER BY e.seq")
                                   .arg(kSignatureColumns),
                               {downloadId, audit::actionText(audit::Action::Signed)}, what);
    QList<Signature> signatures;
    while (sql::next(query, what))
        signatures << signatureFrom(query);
    // Releases the events result before the second query runs on the same connection.
    query.finish();
    // With no signatures, the download lookup and the evidence check are skipped.
    if (signatures.isEmpty())
        return signatures;
    QSqlQuery row = sql::run(db, QStringLiteral("SELECT digest FROM downloads WHERE id = ?"), {downloadId}, what);
    // A missing download row leaves the digest as nullopt, which makes every signature invalid.
    const std::optional<QString> digest = sql::next(row, what) ? std::optional(row.value(0).toString()) : std::nullopt;
    row.finish();
    // A purged download holds nothing a signature could stand for.
    const bool holds = digest && DownloadEvidence(db, what).firstFault(downloadId).isEmpty();
    for (Signature &signature : signatures)
        signature.valid = holds && signature.digest == *digest;
    return signatures;
}

QStringList signatureProblems(const QSqlDatabase &db, const QSet<qint64> &faulty, const QString &what)
{
    // The inner join drops signed events whose download row no longer exists, so they are never
    // reported here.
    QSqlQuery query = sql::run(db,
                               QStringLiteral("SELECT %1, e.download_id, d.digest FROM events e JOIN downloads d ON d.id = e.download_id"
                                              " WHERE e.action = ? ORDER BY e.seq")
                                   .arg(kSignatureColumns),
                               {audit::actionText(audit::Action::Signed)}, what);
    QStringList problems;
    while (sql::next(query, what)) {
        const Signature signature = signatureFrom(query);
        const qint64 downloadId = query.value(5).toLongLong();
        // A faulty download takes precedence: its signatures get the "not what was received" text
        // even when the digests also differ, so each signature yields at most one problem.
        if (faulty.contains(downloadId))
            problems << signatureTitle(downloadId, signature)
                            + QStringLiteral(", no longer holds: the download is not what was received any more");
        else if (query.value(6).toString() != signature.digest)
            problems << signatureTitle(downloadId, signature)
                            + QStringLiteral(", no longer holds: the download's digest is not the one signed");
    }
    return problems;
}

QString whyNoSignatures(const ArchiveSettings &settings, qint64 downloadId)
{
    // The switched-off check comes first, so a disabled SQLite archive is reported as switched
    // off.
    if (!settings.enabled)
        return QStringLiteral("cannot sign download %1: the archive is switched off (Enabled=false in the group Archive of the "
                              "settings)")
            .arg(downloadId);
    if (!settings.isPostgres())
        return QStringLiteral("cannot sign download %1 in %2: an SQLite archive has no server to prove the signer's password to, "
                              "so it holds no signatures; downloads are signed in a team archive on PostgreSQL")
            .arg(downloadId)
            .arg(settings.where());
    return {};
}

Signature sign(const ArchiveSettings &settings, const QString &password, const SignatureRequest &request)
{
    const qint64 id = request.downloadId;
    if (const QString why = whyNoSignatures(settings, id); !why.isEmpty())
        throw Failure(why);
    const QString what = QStringLiteral("cannot sign download %1 in %2").arg(id).arg(settings.where());
    if (password.isEmpty())
        throw Failure(what + QStringLiteral(": no password was given"));
    // This role name is used only in messages; the connection takes its settings from
    // OwnConnection.
    const QString named = settings.user.isEmpty() ? exchanges::operatingSystemUser() : settings.user;
    OwnConnection connection(settings, QStringLiteral("lmrk-signer-"));
    QSqlDatabase &db = connection.db();
    // The password is set only for open() and cleared straight after, whether or not the open
    // succeeded.
    db.setPassword(password);
    const bool opened = db.open();
    // The driver keeps what it was given; the password goes as soon as it was used.
    db.setPassword(QString());
    if (!opened)
        throw Failure(what + QStringLiteral(": ") + notLetIn(named, db.lastError()));
    // Runs only after a successful open, because the libpq handle exists only then.
    if (!serverTookPassword(db))
        throw Failure(what + QStringLiteral(": the server let the role %1 in without asking for its password, so the password "
                                            "proves nothing; the server's pg_hba.conf must ask this role for its password "
                                            "(scram-sha-256)")
                                 .arg(named));
    // storedVersion raises for a newer or foreign database; an older archive reaches this check
    // and is refused with its number.
    const int version = schema::storedVersion(db, settings.where());
    if (version != schema::kVersion)
        throw Failure(what + QStringLiteral(": it is at archive version %1 and this LMRK signs in version %2; the owner of its "
                                            "tables brings it up to date by opening it once with this LMRK (lmrk-cli archive list)")
                                 .arg(version)
                                 .arg(schema::kVersion));

    // In one row: the session's role, whether it may execute the signing function, and the role's
    // comment, which serves as the signer's full name. COALESCE turns a missing comment into an
    // empty one.
    QSqlQuery who = sql::run(db,
                             QStringLiteral("SELECT session_user, has_function_privilege(?, 'EXECUTE'),"
                                            " COALESCE(shobj_description(r.oid, 'pg_authid'), '') FROM pg_roles r"
                                            " WHERE r.rolname = session_user"),
                             {audit::signingFunction()}, what);
    sql::next(who, what);
    const QString role = who.value(0).toString();
    const bool maySign = who.value(1).toBool();
    const QString fullName = who.value(2).toString().trimmed();
    who.finish();
    // tablesOwner is queried only to name the owner in the message.
    if (!maySign)
        throw Failure(what + QStringLiteral(": the role %1 may only read; downloads are signed by a reviewer's or a PC's role, "
                                            "which the owner of the archive's tables (the role %2) gives with lmrk-cli archive "
                                            "grant %1 --reviewer")
                                 .arg(role, schema::tablesOwner(db, what).role));
    if (fullName.isEmpty())
        throw Failure(what + QStringLiteral(": the role %1 has no full name to sign with; the owner of the archive's tables (the "
                                            "role %2) gives it one with lmrk-cli archive grant %1 --name \"FULL NAME\" (and "
                                            "--reviewer for a reviewer)")
                                 .arg(role, schema::tablesOwner(db, what).role));

    // Fetches the digest to be signed and whether the download is marked deleted, in one query.
    QSqlQuery found = sql::run(db,
                               QStringLiteral("SELECT d.digest, EXISTS (SELECT 1 FROM deleted_downloads x WHERE x.download_id = d.id)"
                                              " FROM downloads d WHERE d.id = ?"),
                               {id}, what);
    if (!sql::next(found, what))
        throw Failure(what + QStringLiteral(": there is no such download"));
    const QString digest = found.value(0).toString();
    const bool deleted = found.value(1).toBool();
    found.finish();
    if (deleted)
        throw Failure(what + QStringLiteral(": it is deleted; restore it first (lmrk-cli archive restore %1)").arg(id));
    // A signature binds what was received: a download that no longer holds it is not signed.
    if (const QString fault = DownloadEvidence(db, what).firstFault(id); !fault.isEmpty())
        throw Failure(what + QStringLiteral(": it no longer holds what was received (%1); lmrk-cli archive check tells more").arg(fault));

    // Time zone, host and user are captured before the transaction and passed to lmrk_sign; the
    // signing time comes from the server.
    const exchanges::Provenance here = exchanges::Provenance::here(QDateTime::currentDateTimeUtc());
    qint64 seq = 0;
    try {
        // commit is the last step in the try, so any exception thrown earlier leaves the block
        // without committing.
        sql::Transaction transaction(db, what);
        QSqlQuery signedEvent = sql::run(db, QStringLiteral("SELECT lmrk_sign(?, ?, ?, ?, ?, ?, ?)"),
                                         {id, meaningText(request.meaning), textColumn(request.reason), textColumn(here.timeZone), digest,
                                          textColumn(here.host), textColumn(here.user)},
                                         what);
        if (!sql::next(signedEvent, what))
            throw Failure(what + QStringLiteral(": the archive gave no number for its event"));
        seq = signedEvent.value(0).toLongLong();
        signedEvent.finish();
        transaction.commit();
    } catch (const sql::Refused &refused) {
        throw Failure(what + QStringLiteral(": the server refused it to the role %1 (%2)").arg(role, refused.serverSaid()));
    }
    // The signature is read back rather than built locally, so it carries the role, name and time
    // the server stamped, plus validity computed as for any read. It is matched by the event
    // number lmrk_sign returned.
    for (const Signature &signature : signaturesOf(db, id, what))
        if (signature.seq == seq)
            return signature;
    // Reached when no signed event with that number is found for the download after the commit.
    throw Failure(what + QStringLiteral(": its signature was not kept"));
}

} // namespace lmrk::archive
