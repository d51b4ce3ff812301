#pragma once

#include "ports/PortSource.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lmrk::ports {

// Tells which of the watched ports come and go: a USB adapter plugged in or pulled, a
// device path or a link to it made or removed. It follows the file system's change
// notifications on the folders the ports live in and polls nothing, so that it costs no
// CPU while nothing changes. A change is looked at once it has settled (the system adds
// a new device's by-id link and permissions just after the device), and looks are at
// least a look interval apart, however often the folders change.
// Runs on the thread that made it, in that thread's event loop.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSettle{500};
    static constexpr std::chrono::milliseconds kLookInterval{1000};

    // The ports at `devices` (paths, made absolute against the working folder): one is
    // there while its path exists, a link while it leads to something. The folder of
    // each path is followed, or the nearest folder above it that exists.
    explicit PortWatcher(const QStringList &devices, QObject *parent = nullptr);

    // Every port `source` lists, looked for again whenever one of `folders` changes
    // (for the system's ports: /dev). `source` must outlive the watcher.
    PortWatcher(const PortSource &source, const QStringList &folders, QObject *parent = nullptr);

    void setTiming(std::chrono::milliseconds settle, std::chrono::milliseconds lookInterval);

    // Looks now, telling appeared() of every port there, and from then on follows the
    // changes. Returns the folders whose changes cannot be followed (the system's limit
    // of watched folders reached); their ports are seen at the next look only.
    QStringList start();

    // The ports there at the last look, as appeared() told them.
    const QList<PortInfo> &present() const { return m_present; }

signals:
    // A port came (or was there when start() looked); its systemLocation names it, the
    // device path a download opens.
    void appeared(const lmrk::ports::PortInfo &port);
    // A port that appeared is no longer there.
    void gone(const lmrk::ports::PortInfo &port);

private:
    PortWatcher(std::function<QList<PortInfo>()> list, std::function<QStringList()> folders, QObject *parent);
    void changed();
    QStringList followFolders();
    void look();

    std::function<QList<PortInfo>()> m_list;
    std::function<QStringList()> m_folders;
    QFileSystemWatcher m_watcher;
    QTimer m_nextLook;
    QElapsedTimer m_sinceLook;
    std::chrono::milliseconds m_settle = kSettle;
    std::chrono::milliseconds m_lookInterval = kLookInterval;
    QList<PortInfo> m_present;
};

} // namespace lmrk::ports
