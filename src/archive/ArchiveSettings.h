#pragma once

#include "settings/Settings.h"

#include <QString>

#include <chrono>

namespace lmrk::archive {

// Where downloads are kept: the group "Archive" of the user's settings. A password is never read from or written to
// the settings: for PostgreSQL, libpq's own password file (~/.pgpass) and environment
// (PGPASSWORD, PGHOST, ...) apply as usual.
struct ArchiveSettings
{
    bool enabled = true;                        // Enabled=false turns the archive off
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString path;                               // the SQLite file, absolute; empty: defaultPath(); also
                                                // this PC's own archive when the driver is QPSQL
    QString host;                               // PostgreSQL; empty: libpq's default
    int port = -1;                              // -1: libpq's default
    QString database;
    QString user;
    // How long a write waits while another program writes to the SQLite file
    // (LockWaitSeconds, fractions allowed) before it gives up.
    std::chrono::milliseconds lockWait{30000};

    // Reads the group "Archive" of `settings`; a missing key keeps the default above.
    // Path may start with "~"; a relative one is taken from the settings file's folder.
    static ArchiveSettings load(const settings::UserSettings &settings);

    // The user's settings, read once per call.
    static ArchiveSettings fromUserSettings();

    // Writes where the archive is (Driver, Path, Host, Port, Database, User) to the group
    // "Archive" of `settings`; an empty field, or port -1, removes its key so that its
    // default applies. Enabled and LockWaitSeconds stay as they are. No password, ever.
    void save(settings::UserSettings &settings) const;

    bool isPostgres() const { return driver == QLatin1String("QPSQL"); }

    // This PC's own archive, which keeps every download made here: the SQLite file of
    // sqlitePath(), whatever the driver. With a team archive (PostgreSQL) it is the
    // outbox from which each download is forwarded.
    ArchiveSettings local() const;

    // The SQLite file that is used: path, or defaultPath() when none is set.
    QString sqlitePath() const;

    // The archive as a message names it: the SQLite file, or PostgreSQL user@host:port/database.
    QString where() const;

    // PostgreSQL: the server as a message names it, host:port ("(default host)" for libpq's).
    QString server() const;
};

// The file libpq reads a PostgreSQL password from: $PGPASSFILE when it is set, otherwise
// ~/.pgpass.
QString passwordFile();

// The embedded archive: archive.sqlite in the application data folder of LMRK
// (~/.local/share/LMRK/archive.sqlite, or under $XDG_DATA_HOME).
QString defaultPath();

} // namespace lmrk::archive
