#pragma once

#include <QSqlDatabase>
#include <QString>

// The tables of the archive, one schema for SQLite and PostgreSQL: portable SQL, with
// the two types that differ (an identity key, a byte string) filled in per driver.
namespace lmrk::archive::schema {

// The archive version this program writes and reads.
inline constexpr int kVersion = 9;
// The first version that marks a download deleted rather than erasing it.
inline constexpr int kDeletionsMarkedSince = 7;
// The first version that reads deletions from the audit trail.
inline constexpr int kDeletionsInTrailSince = 8;

// Brings the database behind `db` to kVersion: creates the tables in an empty database
// and migrates an older archive forward, in one transaction that concurrent openers
// wait for. Raises a Failure, changing nothing, for a database that holds other tables
// or an archive of a newer version. `where` names the archive in messages.
void prepare(const QSqlDatabase &db, const QString &where);

// The archive version of the database behind `db`: 0 for an empty database. Raises a
// Failure for a database that holds other tables, one that has lost its version, or an
// archive of a newer version than kVersion. Reads only.
int storedVersion(const QSqlDatabase &db, const QString &where);

// PostgreSQL: the connection's role when it may not create the archive's tables in an
// empty database; empty when it may. Raises a Failure saying `what`.
QString mayNotCreateTables(const QSqlDatabase &db, const QString &what);

// PostgreSQL: the columns of downloads a PC's role may name when it stores one, as a
// GRANT lists them: all but the id and the archive role, which the server fills in.
// Raises a Failure saying `what`.
QString storableDownloadColumns(const QSqlDatabase &db, const QString &what);

// PostgreSQL: the role that owns the archive's tables (empty before they exist), and
// whether the connection's role may act as it. Only the owner changes the tables and
// gives other roles their rights. Raises a Failure saying `what`.
struct TablesOwner
{
    QString role;
    bool isUs = false;
};
TablesOwner tablesOwner(const QSqlDatabase &db, const QString &what);

} // namespace lmrk::archive::schema
