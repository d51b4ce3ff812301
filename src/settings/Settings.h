#pragma once

#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

namespace lmrk::settings {

// The user's settings of LMRK: organisation and application "LMRK" (on Linux
// ~/.config/LMRK/LMRK.conf). This unit alone names the file and its keys; they are the
// keys users' files already hold, so every existing setting still loads.
inline const QString kOrganisation = QStringLiteral("LMRK");
inline const QString kApplication = QStringLiteral("LMRK");

// Where a file dialog starts: Save... and Export CSV... share one folder, Open... has its own.
enum class Folder { Save, Open };

// A value of the group "Archive".
enum class ArchiveKey { Enabled, Driver, Path, Host, Port, Database, User, LockWaitSeconds };

// A value of the group "Export": where every download is exported to on its own.
enum class ExportKey { Folder, Kinds, Name };

// A time of the group "Line", in milliseconds: how long the link waits on the line.
enum class LineKey { ReplyTimeoutMs, QuietMs, QuietBoundMs, CommandPauseMs, DatePauseMs };

// A limit of the group "Limits".
enum class LimitKey { Lower, Upper };

// The group of "Limits" that holds the limits of instrument `serial`: the serial
// percent-encoded (so that a '/', a space or any other character cannot reach another
// key), "Default" for every instrument when `serial` is empty. A serial whose encoding
// reads "Default" has its first letter encoded too.
QString limitsGroup(const QString &serial);

// The key under which the device of COM `com` is kept off Windows ("Ports/COMn"), as
// messages name it.
QString portDeviceKey(qint16 com);

// The user's settings, read and written on the calling thread. What is set is written
// to the file when the object goes, or at sync().
class UserSettings
{
public:
    UserSettings();
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;

    // The settings file, for messages.
    QString fileName() const { return m_settings.fileName(); }

    // "LMRK/COM": the COM port number as the user left it (decimal text); `whenUnset`
    // when there is none.
    QString comPort(const QString &whenUnset) const;
    void setComPort(const QString &text);

    // "LMRK/DownloadOnConnect": whether the window reads the datalogs by itself when the
    // port appears (the LoftReader plugged in); off when unset.
    bool downloadOnConnect() const;
    void setDownloadOnConnect(bool on);

    // "Ports/COMn": the device COM `com` stands for; empty when unset.
    QString portDevice(qint16 com) const;
    void setPortDevice(qint16 com, const QString &device);

    // "Folders/Save", "Folders/Open": the folder a file dialog last used; empty when unset.
    QString folder(Folder kind) const;
    void setFolder(Folder kind, const QString &path);

    // "Window/Size": the main window's size in pixels as the user left it; an invalid
    // size when unset or unreadable.
    QSize windowSize() const;
    void setWindowSize(const QSize &size);

    // A value of the group "Archive"; `fallback` when it is unset.
    QVariant archive(ArchiveKey key, const QVariant &fallback = {}) const;
    // Sets a value of the group "Archive"; an invalid or empty value removes the key, so
    // that its default applies.
    void setArchive(ArchiveKey key, const QVariant &value);

    // A time of the group "Line" in milliseconds; nullopt when unset or not a whole
    // number above 0.
    std::optional<int> lineTimeMs(LineKey key) const;

    // A value of the group "Export"; `fallback` when it is unset.
    QVariant exportValue(ExportKey key, const QVariant &fallback = {}) const;

    // "Limits/<serial>/Lower", "Limits/<serial>/Upper" (limitsGroup(serial)), which earlier
    // versions wrote: the limit `key` of `serial`'s own group; nullopt when unset, set to
    // none, or not a number.
    std::optional<double> limit(const QString &serial, LimitKey key) const;
    // The serials whose groups hold limits, the default's as the empty serial; in the
    // order of the file.
    QStringList limitSerials() const;
    // Removes the whole group "Limits".
    void clearAllLimits();

    // A path as these settings give it: "~" is the home folder, and a relative path lies
    // in the folder of the settings file, wherever the program was started.
    QString resolvedPath(const QString &path) const;

    // Writes what was set to the file now.
    void sync() { m_settings.sync(); }
    // Whether the file could be read and the last sync() wrote it.
    bool isWritten() const { return m_settings.status() == QSettings::NoError; }

private:
    QSettings m_settings;
};

} // namespace lmrk::settings
