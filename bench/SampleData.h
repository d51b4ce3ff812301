#pragma once

#include "ExchangeRig.h"
#include "archive/ArchiveSettings.h"

class PostgresServer;

namespace lmrk::bench {

// What the areas fill the store, the instrument and the archive with.

// `entries` entries in `files` files, stamped 12:30 or, with `everyMinute`, one a minute
// from 08:00 on as a long download brings them.
void fillStore(store::LogStore &store, int files, int entries, bool everyMinute);

// A full instrument: 100 files of 326 entries, unpaced.
SimScenario fullScenario();

// A full instrument's download (100 files of 326 entries, 32,700 lines), read from the
// simulator into `rig`'s store.
exchanges::DownloadRecord fullDownload(ExchangeRig &rig);

// An SQLite archive at `path`, set up and named in the settings.
archive::ArchiveSettings useSqliteArchive(const QString &path);

// A new empty archive database on `server`, which runs.
archive::ArchiveSettings newPostgresArchive(PostgresServer &server);

} // namespace lmrk::bench
