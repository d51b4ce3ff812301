/*
 * Builds the data the benches measure: log stores filled with synthetic readings, an unpaced
 * instrument of 100 files of 326 entries, a download checked to be whole, and archive settings for
 * SQLite or the bench's PostgreSQL server.
 */
#include "SampleData.h"

#include "BenchFailure.h"
#include "Listing.h"
#include "PostgresServer.h"
#include "archive/Archive.h"

#include <QSettings>

namespace lmrk::bench {

// Each file gets entries / files entries and the remainder is dropped, so 10 files and 32,705
// entries give 3,270 each.
void fillStore(store::LogStore &store, int files, int entries, bool everyMinute)
{
    for (int f = 1; f <= files; ++f) {
        store::LogFile &file = store.addFile();
        file.FileNr = qint16(f);
        file.LoggedOn = QStringLiteral("05.03.2006");
        for (int e = 0; e < entries / files; ++e) {
            store::LogEntry &entry = store.addEntry();
            entry.Nr = qint16(e % 1000);
            // With everyMinute, stamps run one a minute from 08:00, so e = 75 gives "09:15";
            // otherwise every entry reads 12:30.
            entry.Stamp = everyMinute ? QStringLiteral("%1:%2").arg((8 + e / 60) % 24, 2, 10, QLatin1Char('0')).arg(e % 60, 2, 10, QLatin1Char('0'))
                                      : QStringLiteral("12:30");
            // e % 97 runs from 0 to 96, so readings run from 90 to 102 in steps of 1/8.
            entry.Reading = 90.0f + float(e % 97) / 8.0f;
        }
    }
}

SimScenario fullScenario()
{
    SimScenario scenario;
    scenario.listing = listing::datalog(100, 326);
    scenario.paced = false;
    return scenario;
}

exchanges::DownloadRecord fullDownload(ExchangeRig &rig)
{
    const exchanges::DownloadRecord record = rig.download();
    // The bench fails unless all 100 files arrived and the record is complete.
    if (rig.store.FilesDownloaded != 100 || !record.complete())
        fail(QStringLiteral("the download to store did not come whole"));
    return record;
}

archive::ArchiveSettings useSqliteArchive(const QString &path)
{
    archive::ArchiveSettings archive;
    archive.path = path;
    // The path is also stored under Archive/Path in the LMRK settings.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.setValue(QStringLiteral("Archive/Path"), archive.path);
    settings.sync();
    const archive::Archive created(archive);
    return archive;
}

archive::ArchiveSettings newPostgresArchive(PostgresServer &server)
{
    archive::ArchiveSettings postgres;
    postgres.driver = QStringLiteral("QPSQL");
    postgres.host = server.socketDir();
    postgres.port = PostgresServer::kPort;
    postgres.user = PostgresServer::kUser;
    QString failure;
    postgres.database = server.createDatabase(failure);
    // A non-empty failure from createDatabase ends the bench.
    if (!failure.isEmpty())
        fail(QStringLiteral("cannot create the PostgreSQL database: %1").arg(failure));
    return postgres;
}

} // namespace lmrk::bench
