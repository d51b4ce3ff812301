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

// A first read of an open SQLite file, which tells a file that is not a database or a
// damaged one apart from an archive before anything is written: raises sql::Damaged
// saying so, or a Failure saying why it cannot be read. `where` names it.
void probeSqliteFile(const QSqlDatabase &db, const QString &where);

} // namespace lmrk::archive
