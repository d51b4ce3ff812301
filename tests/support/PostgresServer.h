#pragma once

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

// A PostgreSQL 15 server of the test's own: a fresh cluster in a temporary folder, with
// its socket in that folder and no TCP port. The server refuses to run as root, so a
// test running as root runs it as the user "postgres". A watchdog process stops the
// server when this object goes, or when the test process dies without getting here.
class PostgresServer
{
public:
    static constexpr int kPort = 5432; // names the socket file only; the folder is private
    static inline const QString kUser = QStringLiteral("lmrk");

    ~PostgresServer()
    {
        if (m_watchdog.state() != QProcess::NotRunning) {
            m_watchdog.closeWriteChannel();
            m_watchdog.waitForFinished(60000);
        }
    }

    // Creates the cluster and starts the server; the empty text, or what went wrong.
    QString setUp()
    {
        if (!m_dir.isValid())
            return QStringLiteral("cannot create a temporary folder");
        if (!QFile::exists(binary(QStringLiteral("initdb"))))
            return QStringLiteral("postgresql-15 is not installed (scripts/setup installs it)");
        if (geteuid() == 0) {
            const passwd *user = getpwnam("postgres");
            if (user == nullptr)
                return QStringLiteral("running as root, and there is no user \"postgres\" to run the server");
            if (chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0)
                return QStringLiteral("cannot hand %1 to the user postgres").arg(m_dir.path());
        }
        QString error = run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                                      QStringLiteral("-U"), kUser, QStringLiteral("-E"), QStringLiteral("UTF8"),
                                                      QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                                                      QStringLiteral("--no-instructions")});
        if (!error.isEmpty())
            return error;
        error = start();
        if (!error.isEmpty())
            return error;
        const QStringList stopper{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                  QStringLiteral("cat >/dev/null; exec \"$0\" -D \"$1\" -m immediate stop"),
                                  binary(QStringLiteral("pg_ctl")), dataDir()};
        const QStringList command = asServerUser(stopper);
        m_watchdog.setWorkingDirectory(m_dir.path());
        m_watchdog.setStandardOutputFile(QProcess::nullDevice());
        m_watchdog.setStandardErrorFile(QProcess::nullDevice());
        m_watchdog.start(command.first(), command.mid(1));
        if (!m_watchdog.waitForStarted(10000))
            return QStringLiteral("cannot start the watchdog of the server");
        return QString();
    }

    QString start()
    {
        const QString options = QStringLiteral("-k '%1' -p %2 -c listen_addresses='' -c fsync=off").arg(m_dir.path()).arg(kPort);
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                                              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                                              QStringLiteral("start")});
    }

    QString stop()
    {
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                                              QStringLiteral("-w"), QStringLiteral("stop")});
    }

    QString socketDir() const { return m_dir.path(); }

    // A new empty database; its name, or the empty text with `error` set.
    QString createDatabase(QString &error)
    {
        const QString name = QStringLiteral("archive_%1").arg(++m_databases);
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(socketDir());
            db.setPort(kPort);
            db.setUserName(kUser);
            db.setDatabaseName(QStringLiteral("postgres"));
            QSqlQuery query(db);
            if (!db.open())
                error = db.lastError().text();
            else if (!query.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(name)))
                error = query.lastError().text();
        }
        QSqlDatabase::removeDatabase(connection);
        return error.isEmpty() ? name : QString();
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    static QString binary(const QString &name) { return QStringLiteral("/usr/lib/postgresql/15/bin/") + name; }

    static QStringList asServerUser(const QStringList &command)
    {
        if (geteuid() != 0)
            return command;
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    }

    QString run(const QString &tool, const QStringList &arguments)
    {
        const QStringList command = asServerUser(QStringList{binary(tool)} + arguments);
        QProcess process;
        process.setWorkingDirectory(m_dir.path()); // the server user may not enter the test's folder
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()).trimmed());
        return QString();
    }

    // As root the folder must be one the server's user can reach: /tmp is.
    QTemporaryDir m_dir{geteuid() == 0 ? QStringLiteral("/tmp/lmrk-pg-XXXXXX") : QDir::tempPath() + QStringLiteral("/lmrk-pg-XXXXXX")};
    QProcess m_watchdog;
    int m_databases = 0;
};
