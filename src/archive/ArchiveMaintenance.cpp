#include "Archive.h"

#include "ArchiveLog.h"
#include "AuditTrail.h"
#include "DamagedArchives.h"
#include "DownloadEvidence.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "text/Failure.h"
#include "exchanges/Provenance.h"
#include "exchanges/Replay.h"
#include "store/LogStore.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace lmrk::archive {

using text::Failure;

namespace {

// What the integrity checks say of a sound database.
const QString kSound = QStringLiteral("ok");

// Problems of an integrity check shown in a message; the rest are counted.
constexpr qsizetype kProblemsShown = 3;

// The problems a check statement found, one a line ("ok" alone when it found nothing).
// SQLite gives the problems of one database as one row of lines under a heading.
QStringList checkRows(const QSqlDatabase &db, const QString &statement, const QString &what)
{
    static const QRegularExpression heading(QStringLiteral("^\\*\\*\\* in database .* \\*\\*\\*$"));
    QSqlQuery query = sql::exec(db, statement, what);
    QStringList rows;
    while (sql::next(query, what)) {
        for (const QString &line : query.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!heading.match(line).hasMatch())
                rows << line;
        }
    }
    return rows;
}

QString problemsText(const QStringList &problems)
{
    QString text = problems.mid(0, kProblemsShown).join(QStringLiteral("; "));
    if (problems.size() > kProblemsShown)
        text += QStringLiteral("; and %1 more").arg(problems.size() - kProblemsShown);
    return text;
}

} // namespace

// A damaged page found at the first opening refuses the file before anything is read
// back wrong or written into it. The quick form skips what only costs time (index
// contents); archive check runs the full one.
void Archive::quickCheck()
{
    const QStringList rows = checkRows(m_db, QStringLiteral("PRAGMA quick_check"), QStringLiteral("cannot check %1").arg(m_where));
    if (rows != QStringList{kSound})
        throw sql::Damaged(QStringLiteral("%1 is damaged (%2); it is left unchanged").arg(m_where, problemsText(rows)));
}

QStringList Archive::check()
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot check %1").arg(m_where);
        QStringList problems;
        if (m_db.driverName() == QLatin1String("QSQLITE")) {
            problems = checkRows(m_db, QStringLiteral("PRAGMA integrity_check"), what);
            problems.removeAll(kSound);
            QSqlQuery orphans = sql::exec(m_db, QStringLiteral("PRAGMA foreign_key_check"), what);
            while (sql::next(orphans, what))
                problems << QStringLiteral("a row of %1 refers to a missing row of %2").arg(orphans.value(0).toString(), orphans.value(2).toString());
        }
        // Both databases: every download held against what was received.
        QSet<qint64> faulty;
        problems += rebuildProblems(what, faulty);
        problems += signatureProblems(m_db, faulty, what);
        problems += audit::chainProblems(m_db, what);
        return problems;
    });
}

// Every download, deleted ones too, held against what was received (DownloadEvidence).
// `faulty` gets the downloads that have a fault.
QStringList Archive::rebuildProblems(const QString &what, QSet<qint64> &faulty) const
{
    // One download at a time: a connection reads one result at a time, and a download
    // may be large.
    QList<qint64> ids;
    QSqlQuery listed = sql::exec(m_db, QStringLiteral("SELECT id FROM downloads ORDER BY id"), what);
    while (sql::next(listed, what))
        ids << listed.value(0).toLongLong();
    listed.finish();
    DownloadEvidence evidence(m_db, what);
    QStringList problems;
    for (const qint64 id : ids) {
        if (const QString fault = evidence.firstFault(id); !fault.isEmpty()) {
            problems << fault;
            faulty.insert(id);
        }
    }
    return problems;
}

QList<Signature> Archive::signatures(qint64 id) const
{
    return guarded([&] { return signaturesOf(m_db, id, QStringLiteral("cannot read the signatures of download %1 in %2").arg(id).arg(m_where)); });
}

namespace {

// What a grant gives, as its event records it.
QString accessText(Archive::Access access)
{
    switch (access) {
    case Archive::Access::StoreAndMarkDeleted:
        return QStringLiteral("store, delete, restore and sign");
    case Archive::Access::Review:
        return QStringLiteral("read and sign");
    case Archive::Access::ReadOnly:
        return QStringLiteral("read only");
    }
    Q_UNREACHABLE();
}

} // namespace

void Archive::grant(const QString &role, Access access, const QString &fullName)
{
    guarded([&] {
        const QString what = QStringLiteral("cannot give the role \"%1\" its rights in %2").arg(role, m_where);
        if (m_db.driverName() != QLatin1String("QPSQL"))
            throw Failure(what + QStringLiteral(": an SQLite archive has no roles; the file's permissions decide who writes"));
        if (role.isEmpty())
            throw Failure(what + QStringLiteral(": no role given"));
        const QString quoted = sql::identifier(role);
        // The server only warns when a role without the rights gives them away, and
        // grants nothing.
        const schema::TablesOwner owner = schema::tablesOwner(m_db, what);
        if (!owner.isUs)
            throw Failure(what + QStringLiteral(": only the owner of its tables (the role %1) can give rights").arg(owner.role));
        QSqlQuery known = sql::run(m_db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role}, what);
        if (!sql::next(known, what))
            throw NoSuchRole(what + QStringLiteral(": the server has no such role"));
        sql::Transaction transaction(m_db, what, {}, m_lockWait);
        // What the role had before goes first, so a grant also takes rights away. A PC
        // inserts what it stores and changes nothing else: deleting and restoring go
        // through the owner's functions, which stamp who and when themselves.
        QStringList statements{QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1"),
                               QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %1"),
                               QStringLiteral("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM %1"),
                               QStringLiteral("GRANT USAGE ON SCHEMA public TO %1"),
                               QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1")};
        if (access == Access::StoreAndMarkDeleted) {
            statements << QStringLiteral("GRANT INSERT (%1) ON downloads TO %2").arg(schema::storableDownloadColumns(m_db, what), QStringLiteral("%1"))
                       << QStringLiteral("GRANT INSERT ON files, entries, download_files, debug_records TO %1")
                       << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1");
            for (const QString &function : audit::pcFunctions())
                statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(function, QStringLiteral("%1"));
        } else if (access == Access::Review) {
            statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(audit::signingFunction(), QStringLiteral("%1"));
        }
        for (const QString &statement : statements)
            sql::exec(m_db, statement.arg(quoted), what);
        QString details = QStringLiteral("%1: %2").arg(role, accessText(access));
        if (!fullName.trimmed().isEmpty()) {
            // COMMENT takes no bound value: the name goes to the server as a setting of this
            // transaction, and the server quotes it.
            sql::run(m_db, QStringLiteral("SELECT set_config('lmrk.grant_role', ?, true), set_config('lmrk.full_name', ?, true)"),
                     {role, fullName.trimmed()}, what);
            sql::exec(m_db,
                      QStringLiteral("DO $$ BEGIN EXECUTE format('COMMENT ON ROLE %I IS %L', current_setting('lmrk.grant_role'),"
                                     " current_setting('lmrk.full_name')); END $$"),
                      what);
            details += QStringLiteral("; full name %1").arg(fullName.trimmed());
        }
        audit::append(m_db, {audit::Action::Grant, {}, {}, {}, details}, what);
        transaction.commit();
    });
}

std::optional<Archive::ReadOnlyRole> Archive::readOnlyFor(const QString &function) const
{
    if (m_db.driverName() != QLatin1String("QPSQL"))
        return std::nullopt;
    const QString what = QStringLiteral("cannot read the rights of this PC's role in %1").arg(m_where);
    QSqlQuery may = sql::exec(m_db,
                              QStringLiteral("SELECT has_function_privilege('%1', 'EXECUTE'), session_user")
                                  .arg(audit::pcFunctions().filter(function).constFirst()),
                              what);
    if (!sql::next(may, what) || may.value(0).toBool())
        return std::nullopt;
    const QString role = may.value(1).toString();
    may.finish();
    return ReadOnlyRole{role, schema::tablesOwner(m_db, what).role};
}

QString Archive::whyNotDelete() const
{
    return guarded([&] {
        const std::optional<ReadOnlyRole> reader = readOnlyFor(QStringLiteral("lmrk_delete"));
        if (!reader)
            return QString();
        return QStringLiteral("the role %1 may only read downloads; the owner of the archive's tables (the role %2) can delete "
                              "and restore them, or give this role the right with lmrk-cli archive grant %1")
            .arg(reader->role, reader->owner);
    });
}

bool Archive::markDeleted(qint64 id, const QString &reason)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot delete download %1 from %2").arg(id).arg(m_where);
        if (const QString why = whyNotDelete(); !why.isEmpty())
            throw Failure(what + QStringLiteral(": ") + why);
        return audit::recordDeletion(m_db, id, audit::Action::Deleted, reason, what, m_lockWait);
    });
}

bool Archive::restore(qint64 id, const QString &reason)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot restore download %1 in %2").arg(id).arg(m_where);
        if (const QString why = whyNotDelete(); !why.isEmpty())
            throw Failure(what + QStringLiteral(": ") + why);
        return audit::recordDeletion(m_db, id, audit::Action::Restored, reason, what, m_lockWait);
    });
}

int Archive::purge(const QDateTime &before)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot remove deleted downloads from %1").arg(m_where);
        if (m_db.driverName() == QLatin1String("QPSQL")) {
            const schema::TablesOwner owner = schema::tablesOwner(m_db, what);
            if (!owner.isUs)
                throw Failure(what + QStringLiteral(": only the owner of its tables (the role %1) can remove downloads for good").arg(owner.role));
        }
        sql::Transaction transaction(m_db, what, {}, m_lockWait);
        QSqlQuery doomed = sql::run(m_db, QStringLiteral("SELECT download_id FROM deleted_downloads WHERE deleted_utc < ?"),
                                    {utcText(before)}, what);
        QList<qint64> ids;
        while (sql::next(doomed, what))
            ids << doomed.value(0).toLongLong();
        doomed.finish();
        QSqlQuery used = sql::prepare(m_db, QStringLiteral("SELECT DISTINCT file_id FROM download_files WHERE download_id = ?"), what);
        QSqlQuery removeDownload = sql::prepare(m_db, QStringLiteral("DELETE FROM downloads WHERE id = ?"), what);
        QSet<qint64> fileIds;
        for (const qint64 id : ids) {
            sql::exec(used, {id}, what);
            while (sql::next(used, what))
                fileIds.insert(used.value(0).toLongLong());
            used.finish();
            sql::exec(removeDownload, {id}, what);
        }
        // Only the files no download has any more, deleted or not, go with them.
        QSqlQuery removeOrphan = sql::prepare(
            m_db, QStringLiteral("DELETE FROM files WHERE id = ? AND NOT EXISTS (SELECT 1 FROM download_files WHERE file_id = ?)"), what);
        for (const qint64 file : fileIds)
            sql::exec(removeOrphan, {file, file}, what);
        // The deleted and restored events of what went stay in the trail.
        audit::append(m_db,
                      {audit::Action::Purged, {}, {}, {},
                       QStringLiteral("deleted before %1: %2 downloads").arg(utcText(before)).arg(ids.size())},
                      what);
        transaction.commit();
        return int(ids.size());
    });
}

} // namespace lmrk::archive
