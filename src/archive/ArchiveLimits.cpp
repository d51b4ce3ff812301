/*
 * Keeps an instrument's limits and the default limits. The limits in force are the "limits set"
 * events of the audit trail, read in the order they were appended and folded by LimitsInForce::of.
 * The team_limits table holds this PC's copy of a team archive's limits, with the time it was
 * taken, and keepLimitsCopy replaces the whole copy in one transaction. setLimits checks the role,
 * the reason and the serial before it writes. It then calls the owner's server function on
 * PostgreSQL or appends the event itself on SQLite. Every operation runs through guarded, so a
 * damaged database refuses the archive.
 */
#include "Archive.h"

#include "AuditTrail.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/Provenance.h"
#include "text/Failure.h"

#include <QSqlQuery>

namespace lmrk::archive {

using text::Failure;

namespace {

// A missing limit is bound as a NULL typed as double, so a set with lower 2.5 and no upper is
// stored as 2.5, NULL.
QVariant limitColumn(const std::optional<double> &limit)
{
    return limit ? QVariant(*limit) : QVariant(QMetaType::fromType<double>());
}

// The default's serial is empty, never NULL.
QByteArray serialColumn(const QString &serial)
{
    return serial.isEmpty() ? QByteArray("") : bytes(serial);
}

// The inverse of limitColumn: a NULL column reads back as no limit.
std::optional<double> limitFrom(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toDouble());
}

} // namespace

std::pair<LimitsInForce, QDateTime> Archive::limitsCopy() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read this PC's copy of the team's limits from %1").arg(m_where);
        QSqlQuery query = sql::exec(m_db,
                                    QStringLiteral("SELECT serial, lower_limit, upper_limit, set_by, host, os_user, set_utc, reason,"
                                                   " copied_utc FROM team_limits ORDER BY serial"),
                                    what);
        std::pair<LimitsInForce, QDateTime> out;
        QList<LimitsChange> changes;
        while (sql::next(query, what)) {
            changes << LimitsChange{LimitsSet{fromBytes(query.value(0)),
                                              {limitFrom(query.value(1)), limitFrom(query.value(2))},
                                              query.value(3).toString(),
                                              query.value(4).toString(),
                                              query.value(5).toString(),
                                              utcFromText(query.value(6).toString()),
                                              query.value(7).toString()}};
            // keepLimitsCopy writes one copied_utc on every row, so the last row's value is the
            // copy's time. With no rows it stays invalid, as limitsCopy promises.
            out.second = utcFromText(query.value(8).toString());
        }
        out.first = LimitsInForce::of(changes);
        return out;
    });
}

void Archive::keepLimitsCopy(const LimitsInForce &limits)
{
    guarded([&] {
        const QString what = QStringLiteral("cannot keep this PC's copy of the team's limits in %1").arg(m_where);
        // The delete and the inserts commit together, so a failure part way keeps the previous
        // copy whole.
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        sql::exec(m_db, QStringLiteral("DELETE FROM team_limits"), what);
        QList<LimitsSet> sets = limits.own;
        if (limits.defaults)
            sets.prepend(*limits.defaults);
        const QString copied = utcText(QDateTime::currentDateTimeUtc());
        QSqlQuery insert = sql::prepare(m_db,
                                        QStringLiteral("INSERT INTO team_limits (serial, lower_limit, upper_limit, set_by, host, os_user,"
                                                       " set_utc, reason, copied_utc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                        what);
        // Each row keeps who set it, from where, when and why, as the team archive recorded it,
        // not this PC's values.
        for (const LimitsSet &set : sets)
            sql::exec(insert,
                      {serialColumn(set.serial), limitColumn(set.limits.lower), limitColumn(set.limits.upper), textColumn(set.role),
                       textColumn(set.host), textColumn(set.user), utcText(set.utc), textColumn(set.reason), copied},
                      what);
        transaction.commit();
    });
}

LimitsInForce Archive::limits() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the limits of %1").arg(m_where);
        // Ordered by seq so the changes are folded in the order they were appended.
        QSqlQuery query = sql::run(m_db,
                                   QStringLiteral("SELECT serial, details, role, host, os_user, utc, reason FROM events"
                                                  " WHERE action = ? ORDER BY seq"),
                                   {audit::actionText(audit::Action::LimitsSet)}, what);
        QList<LimitsChange> changes;
        while (sql::next(query, what)) {
            LimitsChange change = limitsChangeOf(query.value(1).toString());
            // In events a NULL serial stands for the default limits.
            change.set.serial = query.value(0).isNull() ? QString() : fromBytes(query.value(0));
            change.set.role = query.value(2).toString();
            change.set.host = query.value(3).toString();
            change.set.user = query.value(4).toString();
            change.set.utc = utcFromText(query.value(5).toString());
            change.set.reason = query.value(6).toString();
            changes << change;
        }
        return LimitsInForce::of(changes);
    });
}

void Archive::setLimits(const QString &serial, const analysis::Limits &limits, bool cleared, const QString &reason)
{
    guarded([&] {
        const QString what = serial.isEmpty() ? QStringLiteral("cannot set the default limits in %1").arg(m_where)
                                               : QStringLiteral("cannot set the limits of %1 in %2").arg(serial, m_where);
        // The role is checked before the reason, so a read-only role is told who can set limits
        // whatever it typed.
        if (const QString why = whyNotSetLimits(); !why.isEmpty())
            throw Failure(why);
        if (reason.trimmed().isEmpty())
            throw Failure(what + QStringLiteral(": a reason is needed"));
        if (!oneBytePerCharacter(serial))
            throw Failure(what + QStringLiteral(": a serial number is text of the instrument, one byte per character"));
        // The default has no instrument, so its event carries a NULL serial, which limits() reads
        // back as the default.
        const std::optional<QString> instrument = serial.isEmpty() ? std::nullopt : std::optional(serial);
        const QString details = limitsDetails(limits, cleared);
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        // On PostgreSQL the server function records the session role and the server clock; only
        // host and OS user come from this PC.
        if (m_db.driverName() == QLatin1String("QPSQL")) {
            const exchanges::Provenance here = exchanges::Provenance::here(QDateTime::currentDateTimeUtc());
            sql::run(m_db, QStringLiteral("SELECT lmrk_set_limits(?, ?, ?, ?, ?)"),
                     {instrument ? QVariant(bytes(*instrument)) : QVariant(QMetaType::fromType<QByteArray>()), details, reason,
                      textColumn(here.host), textColumn(here.user)},
                     what);
        } else {
            audit::append(m_db, {audit::Action::LimitsSet, {}, instrument, reason, details}, what);
        }
        transaction.commit();
    });
}

QString Archive::whyNotSetLimits() const
{
    return guarded([&] {
        // readOnlyFor gives nullopt on SQLite, so there the answer is always empty.
        const std::optional<ReadOnlyRole> reader = readOnlyFor(QStringLiteral("lmrk_set_limits"));
        if (!reader)
            return QString();
        return QStringLiteral("the role %1 may only read; limits are set by a PC's role or by the owner of the archive's tables "
                              "(the role %2)")
            .arg(reader->role, reader->owner);
    });
}

} // namespace lmrk::archive
