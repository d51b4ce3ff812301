#pragma once

#include "ports/PortWatcher.h"

#include <QObject>
#include <chrono>
#include <memory>

namespace lmrk::window {

// "Download when the LoftReader is connected": follows the device of the port the
// downloads open and tells when it appears (a USB adapter plugged in, a link to the
// device made) while the setting is on. A device that is there when it is first
// followed was not connected now. A port without a device path (Windows' COMn) is not
// followed. The window decides what a connection starts.
class DownloadOnConnect : public QObject
{
    Q_OBJECT

public:
    explicit DownloadOnConnect(QObject *parent = nullptr);

    // From now on follows `device` (one followed already goes on being followed), and
    // tells connected() of its appearances while `enabled`.
    void follow(const QString &device, bool enabled);

    // The watcher's settle time and look interval (ports::PortWatcher::setTiming).
    void setTiming(std::chrono::milliseconds settle, std::chrono::milliseconds lookInterval);

signals:
    // The followed device appeared while enabled. Told from the event loop once the
    // watcher's look is over: what it starts may run long, and change the port meanwhile.
    void connected();

private:
    QString m_device;
    bool m_enabled = false;
    std::chrono::milliseconds m_settle = ports::PortWatcher::kSettle;
    std::chrono::milliseconds m_lookInterval = ports::PortWatcher::kLookInterval;
    std::unique_ptr<ports::PortWatcher> m_watcher;
};

} // namespace lmrk::window
