#include "Sql.h"

#include "ArchiveLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <utility>

namespace lmrk::archive {
Q_LOGGING_CATEGORY(archiveLog, "lmrk.archive", QtInfoMsg)
}

namespace lmrk::archive::sql {

using text::Failure;

namespace {

// Values per statement: well within what both databases accept for one statement.
constexpr qsizetype kValuesPerBatch = 1000;

// SQLite's result codes for a damaged file and for one that is not a database;
// PostgreSQL's codes have five characters, so they never match.
const QString kCorrupt = QStringLiteral("11");
const QString kNotADatabase = QStringLiteral("26");
// SQLite's result code for a database another connection holds locked.
const QString kSqliteBusy = QStringLiteral("5");
// PostgreSQL's SQLSTATE for a right the role lacks (insufficient_privilege).
const QString kInsufficientPrivilege = QStringLiteral("42501");
// How long a write pauses before it asks for the lock again.
constexpr int kLockRetryMs = 50;

// Why the database refused, in its own words.
QString reason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // PostgreSQL prefixes its severity and may span lines.
    if (text.startsWith(QLatin1String("ERROR:")))
        text = text.mid(6).trimmed();
    return text.simplified();
}

// The open transaction of each PostgreSQL connection of this thread, by its driver: the
// flag that says it is open. A failed statement leaves such a transaction unusable, and
// every prepared statement freed in it would fail (the driver then writes its own
// warning), so it is rolled back at once, before the statements go.
thread_local QHash<const QSqlDriver *, bool *> t_openOnServer;

// Raises the failure of a statement on `driver`, its transaction rolled back first.
[[noreturn]] void failed(const QSqlDriver *driver, const QString &what, const QSqlError &error)
{
    if (bool *open = t_openOnServer.take(driver)) {
        const_cast<QSqlDriver *>(driver)->rollbackTransaction();
        *open = false;
    }
    raise(what, error);
}

} // namespace

bool isDamage(const QSqlError &error)
{
    return error.nativeErrorCode() == kCorrupt || error.nativeErrorCode() == kNotADatabase;
}

void raise(const QString &what, const QSqlError &error)
{
    qCDebug(archiveLog) << "failed:" << what << error.nativeErrorCode() << error.text();
    if (isDamage(error))
        throw Damaged(QStringLiteral("%1: the archive is damaged (%2); it is left unchanged").arg(what, reason(error)));
    if (error.nativeErrorCode() == kInsufficientPrivilege) {
        // The driver ends the server's words with the code, which says nothing to a user.
        QString said = reason(error);
        if (const QString code = QStringLiteral(" (%1)").arg(kInsufficientPrivilege); said.endsWith(code))
            said.chop(code.size());
        throw Refused(what, said);
    }
    throw Failure(what + QStringLiteral(": ") + reason(error));
}

bool next(QSqlQuery &query, const QString &what)
{
    if (query.next())
        return true;
    if (query.lastError().isValid())
        failed(query.driver(), what, query.lastError());
    return false;
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &statement, const QString &what)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        failed(query.driver(), what, query.lastError());
    return query;
}

void exec(QSqlQuery &query, const QVariantList &values, const QString &what)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        failed(query.driver(), what, query.lastError());
}

QSqlQuery run(const QSqlDatabase &db, const QString &statement, const QVariantList &values, const QString &what)
{
    QSqlQuery query = prepare(db, statement, what);
    exec(query, values, what);
    return query;
}

QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QString &what)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(statement))
        failed(query.driver(), what, query.lastError());
    return query;
}

Transaction::Transaction(const QSqlDatabase &db, const QString &what, const StopCheck &stopped, std::chrono::milliseconds lockWait)
    : m_db(db), m_what(what)
{
    if (db.driverName() != QLatin1String("QSQLITE")) {
        exec(db, QStringLiteral("BEGIN"), what);
        m_open = true;
        t_openOnServer.insert(m_db.driver(), &m_open);
        return;
    }
    // SQLite's own busy wait cannot be stopped: the waiting is done here, in short pauses
    // that ask whether to stop. Archive work runs on the archive worker, whose pauses keep
    // nobody waiting; no event runs in the middle of a transaction.
    QElapsedTimer waited;
    waited.start();
    QSqlQuery begin(db);
    bool told = false;
    while (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        const QSqlError error = begin.lastError();
        if (error.nativeErrorCode() != kSqliteBusy || waited.elapsed() >= lockWait.count())
            raise(what, error);
        // Once: the first refusal comes only after the connection's own busy time-out.
        if (!std::exchange(told, true))
            qCDebug(archiveLog) << "another program writes; waiting for the lock";
        QThread::msleep(kLockRetryMs);
        if (stopped && stopped())
            throw text::Failure(what + QStringLiteral(": stopped while another program was writing to it"));
    }
    m_open = true;
}

Transaction::~Transaction()
{
    t_openOnServer.remove(m_db.driver());
    if (m_open) {
        QSqlQuery rollback(m_db);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    exec(m_db, QStringLiteral("COMMIT"), m_what);
    m_open = false;
    t_openOnServer.remove(m_db.driver());
}

RowBatch::RowBatch(const QSqlDatabase &db, const QString &table, const QStringList &columns, const QString &what)
    : m_db(db), m_table(table), m_columns(columns), m_what(what),
      m_rowsPerBatch(qMax<qsizetype>(1, kValuesPerBatch / columns.size()))
{
}

QString RowBatch::statement(qsizetype rows) const
{
    const QString placeholders = QLatin1Char('(') + QStringList(m_columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(QStringLiteral(", ")))
        + QStringList(rows, placeholders).join(QStringLiteral(", "));
}

void RowBatch::add(const QVariantList &row)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_waiting += row;
    if (m_waiting.size() < m_rowsPerBatch * m_columns.size())
        return;
    if (!m_full)
        m_full = prepare(m_db, statement(m_rowsPerBatch), m_what);
    send(*m_full);
}

void RowBatch::finish()
{
    if (m_waiting.isEmpty())
        return;
    QSqlQuery rest = prepare(m_db, statement(m_waiting.size() / m_columns.size()), m_what);
    send(rest);
}

void RowBatch::send(QSqlQuery &query)
{
    exec(query, m_waiting, m_what);
    m_waiting.clear();
}

QString identifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace lmrk::archive::sql
