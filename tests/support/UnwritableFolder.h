#pragma once

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Takes away the right to create files in a folder, for the calling thread, while the
// fixture lives. Files already in it keep their own permissions. The folder loses its
// write bits; where that does not stop this process (root, as in CI), the thread also
// gives up its power to override file permissions (CAP_DAC_OVERRIDE), so that the
// folder's mode applies to it as to any user. failure() says why it could not be done.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString &path) : m_path(path)
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!canCreateFiles())
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0; // the calling thread
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_failure = QStringLiteral("cannot read this thread's capabilities");
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
        if (!m_dropped || canCreateFiles())
            m_failure = QStringLiteral("files can still be created in a folder without write permission here");
    }

    ~UnwritableFolder()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    QString failure() const { return m_failure; }

private:
    bool canCreateFiles() const
    {
        QFile probe(QDir(m_path).filePath(QStringLiteral(".probe")));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        probe.remove();
        return true;
    }

    QString m_path;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    QString m_failure;
};
