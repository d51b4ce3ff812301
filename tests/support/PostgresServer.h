#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <optional>

#include <pwd.h>
#include <unistd.h>

// A PostgreSQL 15 cluster in a folder of its own, with its socket in that folder and no
// TCP port, made, started and stopped by the server's own tools. The server refuses to
// run as root, so as root the folder is handed to the user "postgres" and the tools run
// as that user.
class PostgresCluster
{
public:
    static constexpr int kPort = 5432; // names the socket file only; the folder is private
    static inline const QString kUser = QStringLiteral("lmrk");
    // The server asks the members of this role for their password (scram-sha-256), and
    // trusts every other role, as a team's server may.
    static inline const QString kPasswordGroup = QStringLiteral("lmrk_password_signin");

    explicit PostgresCluster(QString folder) : m_folder(std::move(folder)) {}

    // As root the folder must be one the server's user can reach: /tmp is.
    static QString temporaryTemplate()
    {
        return geteuid() == 0 ? QStringLiteral("/tmp/lmrk-pg-XXXXXX") : QDir::tempPath() + QStringLiteral("/lmrk-pg-XXXXXX");
    }

    const QString &folder() const { return m_folder; }

    // Creates the cluster in the (empty) folder; the empty text, or what went wrong.
    QString create() const
    {
        if (!QFile::exists(binary(QStringLiteral("initdb"))))
            return QStringLiteral("postgresql-15 is not installed (scripts/setup installs it)");
        if (geteuid() == 0) {
            const passwd *user = getpwnam("postgres");
            if (user == nullptr)
                return QStringLiteral("running as root, and there is no user \"postgres\" to run the server");
            if (chown(QFile::encodeName(m_folder).constData(), user->pw_uid, user->pw_gid) != 0)
                return QStringLiteral("cannot hand %1 to the user postgres").arg(m_folder);
        }
        const QString error = run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                                             QStringLiteral("-U"), kUser, QStringLiteral("-E"), QStringLiteral("UTF8"),
                                                             QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                                                             QStringLiteral("--no-instructions")});
        return error.isEmpty() ? askPasswordsOfGroup() : error;
    }

    // Starts the server; the suites of a run share it, so it takes more connections than
    // PostgreSQL's usual hundred.
    QString start() const
    {
        const QString options
            = QStringLiteral("-k '%1' -p %2 -c listen_addresses='' -c fsync=off -c max_connections=400").arg(m_folder).arg(kPort);
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), logFile(), QStringLiteral("-w"),
                                              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                                              QStringLiteral("start")});
    }

    // Stops the server and waits until it has; `mode` as pg_ctl takes it.
    QString stop(const QString &mode = QStringLiteral("fast")) const
    {
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                                              QStringLiteral("stop")});
    }

    bool isRunning() const { return QFile::exists(dataDir() + QStringLiteral("/postmaster.pid")); }

    QString socketFile() const { return m_folder + QStringLiteral("/.s.PGSQL.%1").arg(kPort); }
    QString logFile() const { return m_folder + QStringLiteral("/server.log"); }

    // The command that stops the server at once once its input closes, for a watchdog
    // process that outlives whoever started the server.
    QStringList stopWhenInputCloses() const
    {
        return asServerUser({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("cat >/dev/null; exec \"$0\" -D \"$1\" -m immediate stop"), binary(QStringLiteral("pg_ctl")),
                             dataDir()});
    }

private:
    QString dataDir() const { return m_folder + QStringLiteral("/data"); }

    // The first rule of pg_hba.conf: the members of kPasswordGroup give their password.
    // The file is rewritten in place, so that it keeps the server user's ownership.
    QString askPasswordsOfGroup() const
    {
        QFile rules(dataDir() + QStringLiteral("/pg_hba.conf"));
        if (!rules.open(QIODevice::ReadWrite))
            return QStringLiteral("cannot open %1").arg(rules.fileName());
        const QByteArray rest = rules.readAll();
        rules.seek(0);
        if (rules.write("local all +" + kPasswordGroup.toUtf8() + " scram-sha-256\n" + rest) < 0 || !rules.flush())
            return QStringLiteral("cannot write %1").arg(rules.fileName());
        return QString();
    }

    static QString binary(const QString &name) { return QStringLiteral("/usr/lib/postgresql/15/bin/") + name; }

    static QStringList asServerUser(const QStringList &command)
    {
        if (geteuid() != 0)
            return command;
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    }

    QString run(const QString &tool, const QStringList &arguments) const
    {
        const QStringList command = asServerUser(QStringList{binary(tool)} + arguments);
        QProcess process;
        process.setWorkingDirectory(m_folder); // the server user may not enter the test's folder
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()).trimmed());
        return QString();
    }

    QString m_folder;
};

// The PostgreSQL server a test works on. Run by ctest, that is the one server of the run
// (LMRK_SHARED_POSTGRES names the file where postgres-fixture wrote its folder); run by
// hand, a server of the test's own that a watchdog process stops when this object goes,
// or when the test process dies without getting here. Either way the test reaches the
// server through a socket folder of its own (socketDir()) and works in databases of its
// own, named apart from every other test's on the server; stop() and start() cut that
// folder off from the server and join it again, which to this test's connections is
// the server stopping and starting, while other tests on the server go on.
class PostgresServer
{
public:
    static constexpr int kPort = PostgresCluster::kPort;
    static inline const QString kUser = PostgresCluster::kUser;

    ~PostgresServer()
    {
        if (m_watchdog.state() != QProcess::NotRunning) {
            m_watchdog.closeWriteChannel();
            m_watchdog.waitForFinished(60000);
        } else if (m_cluster) {
            // The run's server goes on: its folder would otherwise grow by every test's
            // databases until the run ends. One that stays is removed with the server.
            onServer([this](QSqlQuery &query) {
                for (const QString &name : std::as_const(m_databases))
                    query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
                return true;
            });
        }
    }

    // Finds the run's server or starts one of its own; the empty text, or what went wrong.
    QString setUp()
    {
        if (!m_socketDir.isValid())
            return QStringLiteral("cannot create a temporary folder");
        const QString shared = qEnvironmentVariable("LMRK_SHARED_POSTGRES");
        QString error = shared.isEmpty() ? startOwn() : findShared(shared);
        if (error.isEmpty())
            error = start();
        if (error.isEmpty())
            error = makePasswordGroup();
        return error;
    }

    // A role of the server's own whose password the server asks for, as a member of
    // kPasswordGroup; the empty text, or what went wrong. The password goes to the server
    // as a bound value, which the server quotes.
    QString createPasswordRole(const QString &role, const QString &password)
    {
        return onServer([&](QSqlQuery &query) {
            query.prepare(QStringLiteral("SELECT set_config('lmrk.test_role', ?, false), set_config('lmrk.test_password', ?, false)"));
            query.addBindValue(role);
            query.addBindValue(password);
            return query.exec()
                && query.exec(QStringLiteral("DO $$ BEGIN EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I',"
                                             " current_setting('lmrk.test_role'), current_setting('lmrk.test_password'), '%1'); END $$")
                                  .arg(PostgresCluster::kPasswordGroup));
        });
    }

    // Makes the server reachable through socketDir() again.
    QString start()
    {
        if (!QFile::link(m_cluster->socketFile(), socketFile()))
            return QStringLiteral("cannot reach the server's socket %1 from %2").arg(m_cluster->socketFile(), socketDir());
        return QString();
    }

    // Makes the server unreachable through socketDir(), and ends every connection to this
    // test's databases, as a server stopping ends them.
    QString stop()
    {
        if (!QFile::remove(socketFile()))
            return QStringLiteral("cannot remove %1").arg(socketFile());
        return onServer([this](QSqlQuery &query) {
            query.prepare(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                         "WHERE datname = ANY(string_to_array(?, ',')) AND pid <> pg_backend_pid()"));
            query.addBindValue(m_databases.join(QLatin1Char(',')));
            return query.exec();
        });
    }

    QString socketDir() const { return m_socketDir.path(); }

    // A new empty database; its name, or the empty text with `error` set.
    QString createDatabase(QString &error)
    {
        const QString name = QStringLiteral("archive_%1_%2").arg(QCoreApplication::applicationPid()).arg(m_databases.size() + 1);
        error = onServer([&name](QSqlQuery &query) { return query.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(name)); });
        if (!error.isEmpty())
            return QString();
        m_databases << name;
        return name;
    }

private:
    // The role whose members give their password; the suites of a run make it at once.
    QString makePasswordGroup() const
    {
        return onServer([](QSqlQuery &query) {
            return query.exec(QStringLiteral("DO $$ BEGIN CREATE ROLE %1 NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation"
                                             " THEN NULL; END $$")
                                  .arg(PostgresCluster::kPasswordGroup));
        });
    }

    QString socketFile() const { return m_socketDir.filePath(QStringLiteral(".s.PGSQL.%1").arg(kPort)); }

    QString findShared(const QString &stateFile)
    {
        QFile state(stateFile);
        if (!state.open(QIODevice::ReadOnly))
            return QStringLiteral("the run's PostgreSQL server is not running: %1 cannot be read (its ctest fixture starts it)").arg(stateFile);
        m_cluster.emplace(QString::fromLocal8Bit(state.readAll()).trimmed());
        if (!QFile::exists(m_cluster->socketFile()))
            return QStringLiteral("the run's PostgreSQL server is not running: there is no %1").arg(m_cluster->socketFile());
        return QString();
    }

    QString startOwn()
    {
        m_ownFolder.emplace(PostgresCluster::temporaryTemplate());
        if (!m_ownFolder->isValid())
            return QStringLiteral("cannot create a temporary folder");
        m_cluster.emplace(m_ownFolder->path());
        QString error = m_cluster->create();
        if (error.isEmpty())
            error = m_cluster->start();
        if (!error.isEmpty())
            return error;
        const QStringList command = m_cluster->stopWhenInputCloses();
        m_watchdog.setWorkingDirectory(m_cluster->folder());
        m_watchdog.setStandardOutputFile(QProcess::nullDevice());
        m_watchdog.setStandardErrorFile(QProcess::nullDevice());
        m_watchdog.start(command.first(), command.mid(1));
        if (!m_watchdog.waitForStarted(10000))
            return QStringLiteral("cannot start the watchdog of the server");
        return QString();
    }

    // Runs `statement` on the server's own database as the owner, straight through the
    // server's socket; the empty text, or why it failed.
    template<typename Statement>
    QString onServer(Statement statement) const
    {
        QString error;
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(m_cluster->folder());
            db.setPort(kPort);
            db.setUserName(kUser);
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery query(db);
                if (!statement(query))
                    error = query.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return error;
    }

    QTemporaryDir m_socketDir{QDir::tempPath() + QStringLiteral("/lmrk-pg-socket-XXXXXX")};
    std::optional<QTemporaryDir> m_ownFolder;
    std::optional<PostgresCluster> m_cluster;
    QProcess m_watchdog;
    QStringList m_databases;
};
