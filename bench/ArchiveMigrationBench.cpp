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
// to what the previous version kept (no provenance, no hash, no deletions), as its owner.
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
        for (const char *column : {"host", "os_user", "archive_role", "program", "time_zone", "utc_offset_seconds", "raw_sha256",
                                   "deleted_utc", "deleted_by", "digest"})
            if (!query.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN %1").arg(QLatin1String(column))))
                fail(QStringLiteral("cannot age the archive: %1").arg(query.lastError().text()));
        if (!query.exec(QStringLiteral("UPDATE archive_version SET version = 5")))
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
    if (migrated.downloads().size() != kStored)
        fail(QStringLiteral("the migrated archive does not list its %1 downloads").arg(kStored));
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
    emitBelow(QStringLiteral("archive on SQLite: migrate %1 downloads to where they were made").arg(kStored), migrate(sqlite),
              QStringLiteral("s"), 1);

    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty())
        fail(QStringLiteral("no PostgreSQL server: %1").arg(failure));
    const archive::ArchiveSettings postgres = newPostgresArchive(server);
    fillAsThePreviousVersion(postgres);
    emitBelow(QStringLiteral("archive on PostgreSQL: migrate %1 downloads to where they were made").arg(kStored), migrate(postgres),
              QStringLiteral("s"), 1);
    return 0;
}

} // namespace lmrk::bench
