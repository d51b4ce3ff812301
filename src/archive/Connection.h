#pragma once

#include "ArchiveSettings.h"

#include <QSqlDatabase>
#include <QString>

// How every connection to an archive is made, for the archive and for a trial of settings.
namespace lmrk::archive {

// A connection named `name` to the database the settings name, with the time-outs every
// archive connection has; not open yet (for SQLite, its folder is not made either).
// Raises a Failure when the driver is neither QSQLITE nor QPSQL, or is not installed.
QSqlDatabase addConnection(const ArchiveSettings &settings, const QString &name);

// A connection of a caller's own to the database the settings name (as addConnection()
// makes it, not open yet), closed and forgotten when it goes; `prefix` and a unique id
// name it.
class OwnConnection
{
public:
    OwnConnection(const ArchiveSettings &settings, const QString &prefix);
    ~OwnConnection();
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// A first read of an open SQLite file, which tells a file that is not a database or a
// damaged one apart from an archive before anything is written: raises sql::Damaged
// saying so, or a Failure saying why it cannot be read. `where` names it.
void probeSqliteFile(const QSqlDatabase &db, const QString &where);

} // namespace lmrk::archive
