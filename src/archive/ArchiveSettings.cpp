#include "ArchiveSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lmrk::archive {

namespace {

// A path as the settings give it: "~" is the home folder, and a relative path lies in
// the folder of the settings file, wherever the program was started.
QString resolvedPath(const QString &path, const settings::UserSettings &settings)
{
    if (path.isEmpty())
        return path;
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QFileInfo(settings.fileName()).absoluteDir().absoluteFilePath(path));
}

} // namespace

ArchiveSettings ArchiveSettings::load(const settings::UserSettings &settings)
{
    using settings::ArchiveKey;
    ArchiveSettings s;
    s.enabled = settings.archive(ArchiveKey::Enabled, s.enabled).toBool();
    s.driver = settings.archive(ArchiveKey::Driver, s.driver).toString().trimmed().toUpper();
    s.path = resolvedPath(settings.archive(ArchiveKey::Path).toString(), settings);
    s.host = settings.archive(ArchiveKey::Host).toString();
    s.port = settings.archive(ArchiveKey::Port, s.port).toInt();
    s.database = settings.archive(ArchiveKey::Database).toString();
    s.user = settings.archive(ArchiveKey::User).toString();
    bool isNumber = false;
    const double lockWaitSeconds = settings.archive(ArchiveKey::LockWaitSeconds).toDouble(&isNumber);
    if (isNumber && lockWaitSeconds >= 0)
        s.lockWait = std::chrono::milliseconds(qRound64(lockWaitSeconds * 1000));
    return s;
}

ArchiveSettings ArchiveSettings::fromUserSettings()
{
    return load(settings::UserSettings());
}

QString ArchiveSettings::sqlitePath() const
{
    return path.isEmpty() ? defaultPath() : path;
}

QString ArchiveSettings::where() const
{
    if (!isPostgres())
        return sqlitePath();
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
    QString out = host.isEmpty() ? QStringLiteral("(default host)") : host;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    return out;
}

QString defaultPath()
{
    // AppDataLocation of a program named "LMRK", whatever the running binary is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LMRK/archive.sqlite");
}

} // namespace lmrk::archive
