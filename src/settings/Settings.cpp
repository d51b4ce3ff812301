/*
 * Maps each user setting to its key in the QSettings file and turns the stored text into values.
 * The key helpers build "Group/Name" strings from the enums through name tables that must follow
 * each enum's order. The "Limits" group names each instrument by its percent-encoded serial. The
 * readers give empty, invalid or nullopt results when a value is unset or unreadable.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace lmrk::settings {

namespace {

const QString kComKey = QStringLiteral("LMRK/COM");
const QString kDownloadOnConnectKey = QStringLiteral("LMRK/DownloadOnConnect");

QString folderKey(Folder kind)
{
    return kind == Folder::Save ? QStringLiteral("Folders/Save") : QStringLiteral("Folders/Open");
}

// names is indexed by int(key), so a new enumerator needs its name at the same place in this
// table.
QString archiveKey(ArchiveKey key)
{
    // In the order of ArchiveKey.
    static const char *const names[] = {"Enabled", "Driver", "Path", "Host", "Port", "Database", "User", "LockWaitSeconds"};
    return QStringLiteral("Archive/") + QLatin1String(names[int(key)]);
}

QString lineKey(LineKey key)
{
    // In the order of LineKey.
    static const char *const names[] = {"ReplyTimeoutMs", "QuietMs", "QuietBoundMs", "CommandPauseMs", "DatePauseMs"};
    return QStringLiteral("Line/") + QLatin1String(names[int(key)]);
}

QString exportKey(ExportKey key)
{
    // In the order of ExportKey.
    static const char *const names[] = {"Folder", "Kinds", "Name"};
    return QStringLiteral("Export/") + QLatin1String(names[int(key)]);
}

QString limitKey(const QString &serial, LimitKey key)
{
    // For example, serial "A/1" gives "Limits/A%2F1/Lower".
    return limitsGroup(serial) + (key == LimitKey::Lower ? QStringLiteral("/Lower") : QStringLiteral("/Upper"));
}

const QString kLimitsGroup = QStringLiteral("Limits");
const QString kDefaultLimitsName = QStringLiteral("Default");

} // namespace

QString limitsGroup(const QString &serial)
{
    if (serial.isEmpty())
        return kLimitsGroup + QLatin1Char('/') + kDefaultLimitsName;
    // Percent-encoding keeps letters, digits and "-._~" and encodes every other character, so a
    // '/' cannot add a key level.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(serial));
    // A serial that is literally "Default" would share the default group; with the encoded 'D' it
    // becomes "%44efault", which limitSerials() decodes back to "Default".
    if (name == kDefaultLimitsName)
        name = QStringLiteral("%44") + name.mid(1);
    return kLimitsGroup + QLatin1Char('/') + name;
}

QString portDeviceKey(qint16 com)
{
    return QStringLiteral("Ports/COM%1").arg(com);
}

UserSettings::UserSettings() : m_settings(kOrganisation, kApplication) {}

QString UserSettings::comPort(const QString &whenUnset) const
{
    return m_settings.value(kComKey, whenUnset).toString();
}

void UserSettings::setComPort(const QString &text)
{
    m_settings.setValue(kComKey, text);
}

bool UserSettings::downloadOnConnect() const
{
    return m_settings.value(kDownloadOnConnectKey, false).toBool();
}

void UserSettings::setDownloadOnConnect(bool on)
{
    m_settings.setValue(kDownloadOnConnectKey, on);
}

QString UserSettings::portDevice(qint16 com) const
{
    return m_settings.value(portDeviceKey(com)).toString();
}

void UserSettings::setPortDevice(qint16 com, const QString &device)
{
    m_settings.setValue(portDeviceKey(com), device);
}

QString UserSettings::folder(Folder kind) const
{
    return m_settings.value(folderKey(kind)).toString();
}

void UserSettings::setFolder(Folder kind, const QString &path)
{
    m_settings.setValue(folderKey(kind), path);
}

QSize UserSettings::windowSize() const
{
    const QSize size = m_settings.value(QStringLiteral("Window/Size")).toSize();
    // A stored size that is invalid or has a zero side becomes QSize(), so the caller uses its own
    // size.
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

void UserSettings::setWindowSize(const QSize &size)
{
    m_settings.setValue(QStringLiteral("Window/Size"), size);
}

QVariant UserSettings::archive(ArchiveKey key, const QVariant &fallback) const
{
    return m_settings.value(archiveKey(key), fallback);
}

std::optional<int> UserSettings::lineTimeMs(LineKey key) const
{
    bool isNumber = false;
    // The value is read as text and then parsed: "1500" gives 1500, while "1.5", "abc" or "0" give
    // nullopt.
    const int ms = m_settings.value(lineKey(key)).toString().toInt(&isNumber);
    return isNumber && ms > 0 ? std::optional<int>(ms) : std::nullopt;
}

void UserSettings::setArchive(ArchiveKey key, const QVariant &value)
{
    // Removing the key, rather than storing "", lets archive() return its fallback.
    if (!value.isValid() || value.toString().isEmpty())
        m_settings.remove(archiveKey(key));
    else
        m_settings.setValue(archiveKey(key), value);
}

QVariant UserSettings::exportValue(ExportKey key, const QVariant &fallback) const
{
    return m_settings.value(exportKey(key), fallback);
}

std::optional<double> UserSettings::limit(const QString &serial, LimitKey key) const
{
    bool isNumber = false;
    const double value = m_settings.value(limitKey(serial, key)).toDouble(&isNumber);
    return isNumber && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

QStringList UserSettings::limitSerials() const
{
    QStringList serials;
    for (const QString &key : m_settings.allKeys()) {
        const QStringList parts = key.split(QLatin1Char('/'));
        // Only keys of the form Limits/<serial>/<limit> count; the encoded serial holds no '/', so
        // such a key always splits into three parts.
        if (parts.size() != 3 || parts.at(0) != kLimitsGroup)
            continue;
        // The check keeps each serial once, though its Lower and Upper keys both appear.
        const QString serial = parts.at(1) == kDefaultLimitsName ? QString() : QUrl::fromPercentEncoding(parts.at(1).toLatin1());
        if (!serials.contains(serial))
            serials << serial;
    }
    return serials;
}

void UserSettings::clearAllLimits()
{
    // Removing the group's name removes every key under it.
    m_settings.remove(kLimitsGroup);
}

QString UserSettings::resolvedPath(const QString &path) const
{
    if (path.isEmpty())
        return path;
    // For example, "~" gives the home folder and "~/x" gives the home folder plus "/x" (mid(1)
    // keeps the slash).
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    // A relative path such as "db/a.sqlite" lies beside the settings file. An absolute path is
    // kept as it is, and cleanPath resolves "." and "..".
    return QDir::cleanPath(QFileInfo(fileName()).absoluteDir().absoluteFilePath(path));
}

} // namespace lmrk::settings
