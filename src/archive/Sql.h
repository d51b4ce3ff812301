#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "text/Failure.h"

#include <chrono>
#include <functional>
#include <optional>

// Small pieces over Qt Sql that turn every failed statement into a Failure whose
// message says what was being done and why the database refused it.
namespace lmrk::archive::sql {

// A database that said its file is damaged or is not a database at all. Whoever sees
// one refuses that archive from then on, so nothing more is read from or written to it.
class Damaged : public text::Failure
{
public:
    using text::Failure::Failure;
};

// A server that refused a statement to this connection's role (it lacks the right): the
// archive works, but this role may not do that there.
class Refused : public text::Failure
{
public:
    Refused(const QString &what, QString serverSaid) : text::Failure(what + QStringLiteral(": ") + serverSaid), m_serverSaid(std::move(serverSaid)) {}

    // Why, in the server's words ("permission denied for table files").
    const QString &serverSaid() const noexcept { return m_serverSaid; }

private:
    QString m_serverSaid;
};

// Whether `error` says the file is damaged ("corrupt") or is not a database.
bool isDamage(const QSqlError &error);

// Raises the failure of doing `what`: "what: why". A damaged file raises Damaged, which
// says so and that nothing was written to it; a right the role lacks raises Refused.
[[noreturn]] void raise(const QString &what, const QSqlError &error);

// The next row of an executed query: false at the end; raises saying `what` when the
// database fails while it reads (a loop that stops early must never pass for the end).
bool next(QSqlQuery &query, const QString &what);

// A query on `db` prepared from `statement`; raises a Failure saying `what` when the
// database cannot prepare it.
QSqlQuery prepare(const QSqlDatabase &db, const QString &statement, const QString &what);

// Executes a prepared query with `values` bound in order; raises a Failure saying `what`.
void exec(QSqlQuery &query, const QVariantList &values, const QString &what);

// A query prepared from `statement` and executed with `values`; raises a Failure saying `what`.
QSqlQuery run(const QSqlDatabase &db, const QString &statement, const QVariantList &values, const QString &what);

// Executes a statement that cannot be prepared (set-up, transaction control); raises a
// Failure saying `what`.
QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QString &what);

// A name as an SQL identifier, for where a value cannot be bound (a role): in double
// quotes, any double quote in it doubled.
QString identifier(const QString &name);

// Asked while a write waits for another program: true when the user wants to stop.
using StopCheck = std::function<bool()>;

// One write transaction. SQLite takes the write lock at the start (BEGIN IMMEDIATE), so
// that two writers wait for each other instead of failing on a stale snapshot. While
// another program holds the lock, it waits up to `lockWait` in short pauses, asking
// `stopped` after each: a stop ends the wait with a Failure. Rolled back unless commit()
// was reached.
class Transaction
{
public:
    static constexpr std::chrono::milliseconds kLockWait{30000};

    Transaction(const QSqlDatabase &db, const QString &what, const StopCheck &stopped = {},
                std::chrono::milliseconds lockWait = kLockWait);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    QString m_what;
    bool m_open = false;
};

// Rows inserted many to a statement (INSERT ... VALUES (...), (...), ...): one round
// trip for a batch of rows instead of one per row. Values are bound, never pasted.
class RowBatch
{
public:
    RowBatch(const QSqlDatabase &db, const QString &table, const QStringList &columns, const QString &what);

    // Adds one row, one value per column; sends the batch once it is full.
    void add(const QVariantList &row);

    // Sends the rows still waiting.
    void finish();

private:
    QString statement(qsizetype rows) const;
    void send(QSqlQuery &query);

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    QString m_what;
    qsizetype m_rowsPerBatch;
    std::optional<QSqlQuery> m_full; // prepared at the first full batch
    QVariantList m_waiting;
};

} // namespace lmrk::archive::sql
