/*
 * Sets up and tears down the archive's database connections. addConnection checks the Driver
 * setting and registers a named Qt connection, set up either for a PostgreSQL server (host, port,
 * database, user, connect timeout) or for an SQLite file (path, busy timeout). OwnConnection holds
 * a connection under a unique name and removes it when it goes. The Archive constructor first
 * refuses an archive already marked damaged in this run. For SQLite it then creates the folder,
 * opens, probes and checks the file; on either database it prepares the schema, and on SQLite it
 * turns on write-ahead logging and foreign keys. Any failure closes the connection again.
 */
#include "Archive.h"

#include "ArchiveLog.h"
#include "Connection.h"
#include "DamagedArchives.h"
#include "RowCoding.h"
#include "Schema.h"
#include "Sql.h"
#include "text/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace lmrk::archive {

using text::Failure;

namespace {

// How long one SQLite statement blocks for another connection (milliseconds). A write
// transaction waits longer, but without blocking: sql::Transaction.
constexpr int kBusyTimeoutMs = 250;
// How long a PostgreSQL connection may take to come up (seconds).
constexpr int kConnectTimeoutS = 5;

// SQLite's result code for a file that is not a database.
const QString kNotADatabase = QStringLiteral("26");

} // namespace

// Both checks come before addDatabase, so a wrong or missing driver leaves no connection
// registered under `name`.
QSqlDatabase addConnection(const ArchiveSettings &settings, const QString &name)
{
    if (settings.driver != QLatin1String("QSQLITE") && !settings.isPostgres())
        throw Failure(QStringLiteral("the Driver setting must be QSQLITE or QPSQL, not \"%1\"").arg(settings.driver));
    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        throw Failure(QStringLiteral("the Qt driver %1 is not installed (package %2)")
                          .arg(settings.driver, settings.isPostgres() ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite")));
    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
    if (settings.isPostgres()) {
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        // Bounds the wait for a server that does not answer to kConnectTimeoutS seconds instead of
        // the client's default.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS));
    } else {
        db.setDatabaseName(settings.sqlitePath());
        // Each SQLite statement waits at most kBusyTimeoutMs for a lock held by another connection
        // before it fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    }
    return db;
}

// The UUID after `prefix` keeps the name unique, so any number of these connections can be
// registered at once.
OwnConnection::OwnConnection(const ArchiveSettings &settings, const QString &prefix)
    : m_name(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces)), m_db(addConnection(settings, m_name))
{
}

OwnConnection::~OwnConnection()
{
    // The handle is closed and dropped first because removeDatabase expects no QSqlDatabase still
    // using the connection.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// SQLite can open a file that is not a database without complaint, so the first read of
// sqlite_master is what tells. Result code 26 becomes sql::Damaged, which refuses the archive for
// the run; any other error is an ordinary failure to open.
void probeSqliteFile(const QSqlDatabase &db, const QString &where)
{
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
        return;
    const QSqlError error = probe.lastError();
    if (error.nativeErrorCode() == kNotADatabase)
        throw sql::Damaged(QStringLiteral("%1 is not a database; it is left unchanged").arg(where));
    sql::raise(QStringLiteral("cannot open %1").arg(where), error);
}

Archive::Archive(const ArchiveSettings &settings, sql::StopCheck stopped)
    : m_where(settings.where()), m_stopped(std::move(stopped)), m_lockWait(settings.lockWait),
      m_connection(QStringLiteral("lmrk-archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Checked before any connection is added, so a refused archive costs no connection.
    if (isRefused(m_where))
        throw sql::Damaged(QStringLiteral("%1 was found damaged earlier and is not used again until the program restarts; "
                                          "it is left unchanged (lmrk-cli archive check tells more)")
                               .arg(m_where));
    m_db = addConnection(settings, m_connection);
    try {
        if (!settings.isPostgres()) {
            const QString folder = QFileInfo(settings.sqlitePath()).absolutePath();
            // mkpath also succeeds when the folder already exists.
            if (!QDir().mkpath(folder))
                throw Failure(QStringLiteral("cannot create the folder %1 for %2").arg(folder, m_where));
        }
        if (!m_db.open())
            sql::raise(QStringLiteral("cannot open %1").arg(m_where), m_db.lastError());
        if (!settings.isPostgres()) {
            probeSqliteFile(m_db, m_where);
            // The quick check runs only on the first opening in this process, so later Archive
            // objects skip its cost.
            if (firstOpening(m_where))
                quickCheck();
        }
        schema::prepare(m_db, m_where);
        // Only a file known to be an archive is switched to write-ahead logging, which
        // lets readers and a writer work at once.
        if (!settings.isPostgres()) {
            sql::exec(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("cannot open %1").arg(m_where));
            sql::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("cannot open %1").arg(m_where));
        }
    } catch (const sql::Damaged &) {
        // A constructor that throws runs no destructor, so both handlers close the connection
        // themselves. Damaged is caught first so it is also recorded as refused for the rest of
        // the run.
        refuseFromNowOn(m_where);
        closeConnection();
        throw;
    } catch (...) {
        closeConnection();
        throw;
    }
}

void Archive::closeConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void Archive::refuseDamaged() const
{
    refuseFromNowOn(m_where);
}

Archive::~Archive()
{
    closeConnection();
}

} // namespace lmrk::archive
