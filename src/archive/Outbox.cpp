/*
 * Moves downloads from this PC's archive into the team archive and records which went.
 * forwardDownloads lists the local downloads with no forwarded row, gives each a lasting uuid
 * through forwardingId, loads it, stores it in the team archive under that uuid, then
 * markForwarded records the team id here and adds a Forwarded event to the audit trail. When the
 * team archive refuses, whyRefused asks for the role's table rights and words the refusal. After a
 * run with no failure that opened the team archive, this PC's copy of the team's limits is brought
 * up to date.
 */
#include "Outbox.h"

#include "Archive.h"
#include "ArchiveLog.h"
#include "AuditTrail.h"
#include "RowCoding.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QSqlQuery>
#include <QUuid>

#include <memory>

namespace lmrk::archive {

using text::Failure;

QList<qint64> Archive::unforwarded() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot list the downloads of %1 not yet in the team archive").arg(m_where);
        // Ascending id is the order forwardDownloads sends them in.
        QSqlQuery query = sql::exec(m_db,
                                    QStringLiteral("SELECT id FROM downloads d WHERE NOT EXISTS"
                                                   " (SELECT 1 FROM forwarded f WHERE f.download_id = d.id) ORDER BY id"),
                                    what);
        QList<qint64> out;
        while (sql::next(query, what))
            out << query.value(0).toLongLong();
        return out;
    });
}

QString Archive::forwardingId(qint64 id)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read download %1 from %2").arg(id).arg(m_where);
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        // Another program may give it one at the same time: the first one given stays.
        sql::run(m_db, QStringLiteral("UPDATE downloads SET download_uuid = ? WHERE id = ? AND download_uuid IS NULL"),
                 {QUuid::createUuid().toString(QUuid::WithoutBraces), id}, what);
        QSqlQuery query = sql::run(m_db, QStringLiteral("SELECT download_uuid FROM downloads WHERE id = ?"), {id}, what);
        if (!sql::next(query, what))
            throw Failure(QStringLiteral("%1 has no download %2").arg(m_where).arg(id));
        const QString uuid = query.value(0).toString();
        // The result is finished before the commit so no open query is left on the connection.
        query.finish();
        transaction.commit();
        return uuid;
    });
}

void Archive::markForwarded(qint64 id, qint64 teamId)
{
    guarded([&] {
        const QString what = QStringLiteral("cannot record in %1 that download %2 is in the team archive").arg(m_where).arg(id);
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        // ON CONFLICT DO NOTHING with RETURNING yields a row only when this call made the mark.
        QSqlQuery marked = sql::run(m_db,
                                    QStringLiteral("INSERT INTO forwarded (download_id, team_id, forwarded_utc) VALUES (?, ?, ?)"
                                                   " ON CONFLICT (download_id) DO NOTHING RETURNING download_id"),
                                    {id, teamId, utcText(QDateTime::currentDateTimeUtc())}, what);
        // A mark another program made first was recorded by it.
        if (sql::next(marked, what)) {
            // Only the program that made the mark appends the audit event, so each forwarding is
            // audited once.
            marked.finish();
            QSqlQuery serial = sql::run(m_db, QStringLiteral("SELECT serial FROM downloads WHERE id = ?"), {id}, what);
            sql::next(serial, what);
            const QString instrument = fromBytes(serial.value(0));
            serial.finish();
            // The event's details name the team archive's id for the download.
            audit::append(m_db, {audit::Action::Forwarded, id, instrument, {}, QStringLiteral("team download %1").arg(teamId)}, what);
        }
        transaction.commit();
    });
}

QHash<qint64, qint64> Archive::forwarded() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read which downloads of %1 are in the team archive").arg(m_where);
        QSqlQuery query = sql::exec(m_db, QStringLiteral("SELECT download_id, team_id FROM forwarded"), what);
        QHash<qint64, qint64> out;
        while (sql::next(query, what))
            out.insert(query.value(0).toLongLong(), query.value(1).toLongLong());
        return out;
    });
}

namespace {

// The team archive refused a download: "the team archive refused it: the role reviewer may
// only read; it stays on this PC; ...", the server's own words after the program's where
// they tell more than the role's rights.
QString refusal(const QString &role, const QString &mayOnly, const QString &serverSaid)
{
    // For example role reviewer, no mayOnly and server words X give "the team archive refused it:
    // the role reviewer may not store downloads there (X); it stays on this PC; the archive's
    // owner can run lmrk-cli archive grant reviewer".
    return QStringLiteral("the team archive refused it: the role %1 %2; it stays on this PC; the archive's owner can run "
                          "lmrk-cli archive grant %1")
        .arg(role, mayOnly.isEmpty() ? QStringLiteral("may not store downloads there (%1)").arg(serverSaid) : mayOnly);
}

} // namespace

QString Archive::whyRefused(const QString &serverSaid) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the rights of this PC's role in %1").arg(m_where);
        // Storing writes to every table of a download; one right missing refuses it all.
        QSqlQuery may = sql::exec(m_db,
                                  QStringLiteral("SELECT session_user, has_table_privilege('downloads', 'SELECT'),"
                                                 " has_table_privilege('downloads', 'INSERT') OR has_table_privilege('files', 'INSERT')"
                                                 " OR has_table_privilege('entries', 'INSERT')"),
                                  what);
        if (!sql::next(may, what))
            throw Failure(what);
        // Only a role that can read downloads and has none of the three insert rights is told it
        // may only read; any other case quotes the server's words instead.
        const bool onlyReads = may.value(1).toBool() && !may.value(2).toBool();
        return refusal(may.value(0).toString(), onlyReads ? QStringLiteral("may only read") : QString(), serverSaid);
    });
}

Forwarded forwardDownloads(const ArchiveSettings &settings, const sql::StopCheck &stopped)
{
    Forwarded result;
    // With the archive off or not on PostgreSQL nothing is forwarded and every count stays zero.
    if (!settings.enabled || !settings.isPostgres())
        return result;
    try {
        Archive local(settings.local(), stopped);
        const QList<qint64> waiting = local.unforwarded();
        std::unique_ptr<Archive> team;
        for (const qint64 id : waiting) {
            // After the first failure or a stop the rest are not tried, only counted as left.
            if (!result.failure.isEmpty() || (stopped && stopped())) {
                ++result.left;
                continue;
            }
            try {
                // The team archive is opened only once a download waits, so a run with nothing to
                // forward never connects to it and so never refreshes the limits copy.
                if (!team)
                    team = std::make_unique<Archive>(settings, stopped);
                const QString uuid = local.forwardingId(id);
                store::LogStore store;
                const DownloadSummary download = local.load(id, store);
                qint64 teamId = 0;
                try {
                    // A refusal while storing is reworded with the role's actual rights and passed
                    // on as an ordinary Failure, which the handler below counts as left.
                    teamId = team->store(download.record, store, uuid);
                } catch (const sql::Refused &refused) {
                    result.refused = true;
                    throw Failure(team->whyRefused(refused.serverSaid()));
                }
                // The mark comes after the store: a program killed between the two stores the
                // download again next time under the same uuid.
                local.markForwarded(id, teamId);
                qCDebug(archiveLog) << "forwarded download" << id << "of" << local.where() << "as" << teamId;
                ++result.forwarded;
            } catch (const sql::Refused &refused) {
                // Its role may not even read the team archive.
                result.refused = true;
                // A refusal raised elsewhere in this step, such as while opening the team archive,
                // is worded as the role having no rights there.
                result.failure = refusal(settings.user, QStringLiteral("has no rights there"), refused.serverSaid());
                ++result.left;
            } catch (const Failure &failure) {
                result.failure = failure.message();
                ++result.left;
            }
        }
        // The team archive was read: this PC's copy of its limits follows it, for offline
        // work. A copy that cannot be taken now is taken at the next reading.
        if (team && result.failure.isEmpty()) {
            try {
                const LimitsInForce inForce = team->limits();
                // The copy is written only when it differs from the team's limits.
                if (local.limitsCopy().first != inForce)
                    local.keepLimitsCopy(inForce);
            } catch (const Failure &failure) {
                // A failure here is only logged: the forwarding counts and failure of this run
                // stand.
                qCWarning(archiveLog) << "this PC's copy of the team's limits was not taken:" << failure.message();
            }
        }
    } catch (const Failure &failure) {
        // When this PC's archive cannot be opened or listed, the failure is set and left stays at
        // what was counted so far, which can be zero while downloads still wait.
        result.failure = failure.message();
    }
    return result;
}

} // namespace lmrk::archive
