/*
 * Reads and writes the archive's location in the user's settings, and derives the paths and names
 * used by connections and messages. load() starts from the struct's defaults and overrides only
 * the values it reads. save() writes only the location keys. local() keeps just the SQLite side
 * for this PC's own archive.
 */
#include "ArchiveSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace lmrk::archive {

ArchiveSettings ArchiveSettings::load(const settings::UserSettings &settings)
{
    using settings::ArchiveKey;
    ArchiveSettings s;
    s.enabled = settings.archive(ArchiveKey::Enabled, s.enabled).toBool();
    // The driver is trimmed and upper-cased, so " qpsql " becomes "QPSQL" and isPostgres() matches
    // it.
    s.driver = settings.archive(ArchiveKey::Driver, s.driver).toString().trimmed().toUpper();
    s.path = settings.resolvedPath(settings.archive(ArchiveKey::Path).toString());
    s.host = settings.archive(ArchiveKey::Host).toString();
    s.port = settings.archive(ArchiveKey::Port, s.port).toInt();
    s.database = settings.archive(ArchiveKey::Database).toString();
    s.user = settings.archive(ArchiveKey::User).toString();
    bool isNumber = false;
    // A value that is not a number, or is negative, keeps the 30-second default. 1.5 becomes 1500
    // ms after rounding.
    const double lockWaitSeconds = settings.archive(ArchiveKey::LockWaitSeconds).toDouble(&isNumber);
    if (isNumber && lockWaitSeconds >= 0)
        s.lockWait = std::chrono::milliseconds(qRound64(lockWaitSeconds * 1000));
    return s;
}

ArchiveSettings ArchiveSettings::fromUserSettings()
{
    return load(settings::UserSettings());
}

void ArchiveSettings::save(settings::UserSettings &settings) const
{
    using settings::ArchiveKey;
    settings.setArchive(ArchiveKey::Driver, driver);
    settings.setArchive(ArchiveKey::Path, path);
    settings.setArchive(ArchiveKey::Host, host);
    // A port of 0 or below is written as an empty QVariant rather than as a number.
    settings.setArchive(ArchiveKey::Port, port > 0 ? QVariant(port) : QVariant());
    settings.setArchive(ArchiveKey::Database, database);
    settings.setArchive(ArchiveKey::User, user);
}

QString ArchiveSettings::sqlitePath() const
{
    return path.isEmpty() ? defaultPath() : path;
}

ArchiveSettings ArchiveSettings::local() const
{
    // out starts from the defaults, so its driver is QSQLITE and its host, port, database and user
    // are the defaults, whatever this object holds.
    ArchiveSettings out;
    out.enabled = enabled;
    out.path = path;
    out.lockWait = lockWait;
    return out;
}

QString ArchiveSettings::where() const
{
    if (!isPostgres())
        return sqlitePath();
    // For example, user "lab", host "db", port 5432 and database "lmrk" give "PostgreSQL
    // lab@db:5432/lmrk". Empty parts are left out.
    QString out = QStringLiteral("PostgreSQL ");
    if (!user.isEmpty())
        out += user + QLatin1Char('@');
    out += server();
    if (!database.isEmpty())
        out += QLatin1Char('/') + database;
    return out;
}

QString ArchiveSettings::server() const
{
    // A port of 0 or below is left out, which leaves just the host or "(default host)".
    QString out = host.isEmpty() ? QStringLiteral("(default host)") : host;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    return out;
}

QString passwordFile()
{
    const QString set = qEnvironmentVariable("PGPASSFILE");
    // An empty PGPASSFILE counts as unset.
    return set.isEmpty() ? QDir::homePath() + QStringLiteral("/.pgpass") : set;
}

QString defaultPath()
{
    // AppDataLocation of a program named "LMRK", whatever the running binary is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LMRK/archive.sqlite");
}

} // namespace lmrk::archive
