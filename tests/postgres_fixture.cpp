// postgres-fixture: the one PostgreSQL server of a ctest run, shared by the suites that
// need one (each works in databases of its own on it).
//   postgres-fixture start STATE   starts a server in a new temporary folder and writes
//                                  that folder to the file STATE; a server that an
//                                  interrupted run left (STATE still names it) is
//                                  stopped and removed first
//   postgres-fixture stop STATE    stops the server STATE names, removes its folder and STATE
#include "PostgresServer.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

namespace {

// Stops the server the state file names, if any, and removes it with its folder.
QString removeServer(const QString &stateFile)
{
    QFile state(stateFile);
    if (!state.exists())
        return QString();
    if (!state.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(stateFile);
    const PostgresCluster cluster(QString::fromLocal8Bit(state.readAll()).trimmed());
    state.close();
    if (cluster.isRunning()) {
        const QString error = cluster.stop(QStringLiteral("immediate"));
        if (!error.isEmpty())
            return error;
    }
    if (!cluster.folder().isEmpty() && QFileInfo::exists(cluster.folder()) && !QDir(cluster.folder()).removeRecursively())
        return QStringLiteral("cannot remove %1").arg(cluster.folder());
    if (!state.remove())
        return QStringLiteral("cannot remove %1").arg(stateFile);
    return QString();
}

QString startServer(const QString &stateFile)
{
    QString error = removeServer(stateFile);
    if (!error.isEmpty())
        return error;
    QTemporaryDir folder(PostgresCluster::temporaryTemplate());
    if (!folder.isValid())
        return QStringLiteral("cannot create a temporary folder");
    const PostgresCluster cluster(folder.path());
    error = cluster.create();
    if (error.isEmpty())
        error = cluster.start();
    if (!error.isEmpty())
        return error;
    QSaveFile state(stateFile);
    if (!state.open(QIODevice::WriteOnly) || state.write(QFile::encodeName(folder.path()) + '\n') < 0 || !state.commit()) {
        cluster.stop(QStringLiteral("immediate"));
        return QStringLiteral("cannot write %1: %2").arg(stateFile, state.errorString());
    }
    folder.setAutoRemove(false);
    std::printf("PostgreSQL server running in %s\n", qPrintable(folder.path()));
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || (args.first() != QLatin1String("start") && args.first() != QLatin1String("stop"))) {
        std::fprintf(stderr, "usage: postgres-fixture start|stop STATE\n");
        return 2;
    }
    const QString error = args.first() == QLatin1String("start") ? startServer(args.at(1)) : removeServer(args.at(1));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "postgres-fixture: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
