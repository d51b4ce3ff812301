#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "PostgresServer.h"
#include "SampleData.h"
#include "TestSupport.h"
#include "archive/Archive.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace lmrk::bench {

namespace {

constexpr int kStored = 10000;

// Fills the archive with kStored small downloads of 20 instruments, then takes it back
// to what the previous version kept (no audit trail, deletions in their rows), as its owner.
void fillAsThePreviousVersion(const archive::ArchiveSettings &settings)
{
    {
        archive::Archive archive(settings);
        for (int k = 0; k < kStored; ++k) {
            SampleDownload d = sampleDatalog(QStringLiteral("LR-%1").arg(k % 20, 4, 10, QLatin1Char('0')));
            d.addFile(qint16(k % 30000), QStringLiteral("05.03.2006"), 5 + k % 7, k);
            d.finish(kSampleTime.addSecs(-3600LL * k));
            archive.store(d.record, d.store);
        }
    }
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
        if (settings.isPostgres()) {
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setUserName(settings.user);
            db.setDatabaseName(settings.database);
        } else {
            db.setDatabaseName(settings.path);
        }
        if (!db.open())
            fail(QStringLiteral("cannot open the archive to age it: %1").arg(db.lastError().text()));
        QSqlQuery query(db);
        // Version 7 had no audit trail, no digests, no copy of a team's limits, and kept a
        // deletion in two columns: one download in ten is deleted there, each to become an event.
        for (const char *statement : {"DROP VIEW deleted_downloads", "DROP TABLE events", "DROP TABLE team_limits",
                                      "ALTER TABLE downloads DROP COLUMN digest",
                                      "ALTER TABLE downloads ADD COLUMN deleted_utc TEXT",
                                      "ALTER TABLE downloads ADD COLUMN deleted_by TEXT",
                                      "UPDATE downloads SET deleted_utc = started_utc, deleted_by = 'a_pc' WHERE id % 10 = 0",
                                      "UPDATE archive_version SET version = 7"})
            if (!query.exec(QLatin1String(statement)))
                fail(QStringLiteral("cannot age the archive: %1").arg(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// The first opening by this version, which migrates; checked by listing every download.
double migrate(const archive::ArchiveSettings &settings)
{
    QElapsedTimer timer;
    timer.start();
    const archive::Archive migrated(settings);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (migrated.downloads().size() != kStored - kStored / 10)
        fail(QStringLiteral("the migrated archive does not list its %1 downloads not deleted").arg(kStored - kStored / 10));
    return seconds;
}

} // namespace

// An archive of the previous version holding 10,000 downloads, opened by this one: on an
// SQLite file and on a PostgreSQL server of the bench's own.
int benchArchiveMigration()
{
    TempSettings userSettings;
    QTemporaryDir dir;
    archive::ArchiveSettings sqlite;
    sqlite.path = dir.filePath(QStringLiteral("archive.sqlite"));
    fillAsThePreviousVersion(sqlite);
    emitBelow(QStringLiteral("archive on SQLite: migrate %1 downloads, a tenth deleted, to the audit trail").arg(kStored), migrate(sqlite),
              QStringLiteral("s"), 1);

    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty())
        fail(QStringLiteral("no PostgreSQL server: %1").arg(failure));
    const archive::ArchiveSettings postgres = newPostgresArchive(server);
    fillAsThePreviousVersion(postgres);
    emitBelow(QStringLiteral("archive on PostgreSQL: migrate %1 downloads, a tenth deleted, to the audit trail").arg(kStored), migrate(postgres),
              QStringLiteral("s"), 1);
    return 0;
}

} // namespace lmrk::bench
