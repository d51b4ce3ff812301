#include "PortWatcher.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lmrk::ports {

namespace {

using std::chrono::milliseconds;

// The folder a device at `path` is made in, or the nearest one above it that exists: a
// by-id folder goes when its last adapter is pulled and comes with the next one.
QString nearestFolder(const QString &path)
{
    QDir folder = QFileInfo(path).dir();
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
    return folder.absolutePath();
}

bool sameDevice(const PortInfo &a, const PortInfo &b)
{
    // Only the device: the by-id link and the USB details may be filled in a moment
    // after the device appears, and that is no new port.
    return a.systemLocation == b.systemLocation;
}

// The ports of `from` that `other` lacks.
QList<PortInfo> missingFrom(const QList<PortInfo> &from, const QList<PortInfo> &other)
{
    QList<PortInfo> missing;
    for (const PortInfo &port : from) {
        if (std::none_of(other.cbegin(), other.cend(), [&](const PortInfo &o) { return sameDevice(port, o); }))
            missing << port;
    }
    return missing;
}

} // namespace

PortWatcher::PortWatcher(std::function<QList<PortInfo>()> list, std::function<QStringList()> folders, QObject *parent)
    : QObject(parent), m_list(std::move(list)), m_folders(std::move(folders))
{
    m_nextLook.setSingleShot(true);
    connect(&m_nextLook, &QTimer::timeout, this, &PortWatcher::look);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortWatcher::changed);
}

PortWatcher::PortWatcher(const QStringList &devices, QObject *parent)
    : PortWatcher(
          [paths = devices] {
              QList<PortInfo> there;
              for (const QString &path : paths) {
                  const QFileInfo info(path);
                  // exists() follows a link: one that leads nowhere is no port.
                  if (info.exists()) {
                      PortInfo port;
                      port.portName = info.fileName();
                      port.systemLocation = info.absoluteFilePath();
                      there << port;
                  }
              }
              return there;
          },
          [paths = devices] {
              QStringList folders;
              for (const QString &path : paths) {
                  const QString folder = nearestFolder(QFileInfo(path).absoluteFilePath());
                  if (!folders.contains(folder))
                      folders << folder;
              }
              return folders;
          },
          parent)
{
}

PortWatcher::PortWatcher(const PortSource &source, const QStringList &folders, QObject *parent)
    : PortWatcher([&source] { return source.available(); },
                  [folders] {
                      QStringList existing;
                      for (const QString &folder : folders) {
                          if (QFileInfo(folder).isDir())
                              existing << folder;
                      }
                      return existing;
                  },
                  parent)
{
}

void PortWatcher::setTiming(milliseconds settle, milliseconds lookInterval)
{
    m_settle = settle;
    m_lookInterval = lookInterval;
}

QStringList PortWatcher::start()
{
    const QStringList unwatched = followFolders();
    look();
    return unwatched;
}

void PortWatcher::changed()
{
    if (m_nextLook.isActive())
        return;
    milliseconds wait = m_settle;
    if (m_sinceLook.isValid())
        wait = std::max(wait, m_lookInterval - milliseconds(m_sinceLook.elapsed()));
    m_nextLook.start(wait);
}

QStringList PortWatcher::followFolders()
{
    const QStringList wanted = m_folders();
    QStringList dropped;
    for (const QString &folder : m_watcher.directories()) {
        if (!wanted.contains(folder))
            dropped << folder;
    }
    if (!dropped.isEmpty())
        m_watcher.removePaths(dropped);
    QStringList added;
    for (const QString &folder : wanted) {
        if (!m_watcher.directories().contains(folder))
            added << folder;
    }
    return added.isEmpty() ? QStringList() : m_watcher.addPaths(added);
}

void PortWatcher::look()
{
    // The folders first: what is made in a folder just followed is in the listing below.
    followFolders();
    m_sinceLook.start();
    const QList<PortInfo> now = m_list();
    const QList<PortInfo> went = missingFrom(m_present, now);
    const QList<PortInfo> came = missingFrom(now, m_present);
    m_present = now;
    for (const PortInfo &port : went)
        emit gone(port);
    for (const PortInfo &port : came)
        emit appeared(port);
}

} // namespace lmrk::ports
