#include "ArchiveSettings.h"

#include "link/PortSetting.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lmrk::archive {

namespace {

// A path as the settings give it: "~" is the home folder, and a relative path lies in
// the folder of the settings file, wherever the program was started.
QString resolvedPath(const QString &path, const QSettings &settings)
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

ArchiveSettings ArchiveSettings::load(QSettings &settings)
{
    ArchiveSettings s;
    settings.beginGroup(QStringLiteral("Archive"));
    s.enabled = settings.value(QStringLiteral("Enabled"), s.enabled).toBool();
    s.driver = settings.value(QStringLiteral("Driver"), s.driver).toString().trimmed().toUpper();
    s.path = resolvedPath(settings.value(QStringLiteral("Path")).toString(), settings);
    s.host = settings.value(QStringLiteral("Host")).toString();
    s.port = settings.value(QStringLiteral("Port"), s.port).toInt();
    s.database = settings.value(QStringLiteral("Database")).toString();
    s.user = settings.value(QStringLiteral("User")).toString();
    settings.endGroup();
    return s;
}

ArchiveSettings ArchiveSettings::fromUserSettings()
{
    QSettings settings(link::kOrganisation, link::kApplication);
    return load(settings);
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
    out += host.isEmpty() ? QStringLiteral("(default host)") : host;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    if (!database.isEmpty())
        out += QLatin1Char('/') + database;
    return out;
}

QString defaultPath()
{
    // AppDataLocation of a program named "LMRK", whatever the running binary is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LMRK/archive.sqlite");
}

} // namespace lmrk::archive
