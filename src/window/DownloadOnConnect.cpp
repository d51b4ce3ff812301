/*
 * Owns at most one PortWatcher, for the device last passed to follow(), and turns its appeared
 * signal into connected() while the setting is on.
 */
#include "DownloadOnConnect.h"

#include <QDir>

namespace lmrk::window {

DownloadOnConnect::DownloadOnConnect(QObject *parent) : QObject(parent) {}

void DownloadOnConnect::follow(const QString &device, bool enabled)
{
    m_enabled = enabled;
    // The same device keeps its watcher, so a repeated follow only switches enabled on or off and
    // does not report the device again.
    if (device == m_device)
        return;
    m_device = device;
    m_watcher.reset();
    // The old watcher is dropped before the path check, so switching to a port with no device path
    // stops following the old device.
    if (!QDir::isAbsolutePath(device))
        return;
    m_watcher = std::make_unique<ports::PortWatcher>(QStringList{device}, this);
    m_watcher->setTiming(m_settle, m_lookInterval);
    m_watcher->start();
    // Connected only now: start() tells of the device that is there already.
    connect(m_watcher.get(), &ports::PortWatcher::appeared, this, [this] {
        if (m_enabled)
            QMetaObject::invokeMethod(this, &DownloadOnConnect::connected, Qt::QueuedConnection);
    });
}

void DownloadOnConnect::setTiming(std::chrono::milliseconds settle, std::chrono::milliseconds lookInterval)
{
    m_settle = settle;
    m_lookInterval = lookInterval;
    if (m_watcher)
        m_watcher->setTiming(settle, lookInterval);
}

} // namespace lmrk::window
