#include "JournalLock.h"

#include "text/Failure.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lmrk::archive {

namespace {

bool sameFile(int descriptor, const QString &path)
{
    struct stat opened {};
    struct stat named {};
    const QByteArray name = QFile::encodeName(path);
    return ::fstat(descriptor, &opened) == 0 && ::stat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// The writer's mark: a lock of the open file over all of it, however long it grows. It
// and the lock that keeps others off (flock, which an older LMRK takes too) do not touch
// each other; unlike that one, it can be asked about without being taken.
void setMark(int descriptor, short type)
{
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    // Where the file system keeps no such marks, the download is only listed as one whose
    // program stopped; it is written and kept all the same.
    ::fcntl(descriptor, F_OFD_SETLK, &mark);
}

} // namespace

JournalLock::JournalLock(JournalLock &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

JournalLock &JournalLock::operator=(JournalLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

JournalLock::Taken JournalLock::take(const QString &path)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return Taken::Gone;
        throw text::Failure(QStringLiteral("cannot open the journal %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return Taken::Busy;
    }
    // Removed, or removed and made anew, while this waited for its lock.
    if (!sameFile(descriptor, path)) {
        ::close(descriptor);
        return Taken::Gone;
    }
    m_descriptor = descriptor;
    m_path = path;
    return Taken::Held;
}

bool JournalLock::takeOpen(int descriptor, const QString &path)
{
    release();
    // A descriptor of its own on the same open file: the lock stays when the writer closes.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    if (::flock(own, LOCK_EX | LOCK_NB) != 0) {
        ::close(own);
        return false;
    }
    setMark(own, F_WRLCK);
    m_descriptor = own;
    m_path = path;
    return true;
}

void JournalLock::writtenToEnd()
{
    if (m_descriptor >= 0)
        setMark(m_descriptor, F_UNLCK);
}

bool JournalLock::isBeingWritten(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    const bool marked = ::fcntl(descriptor, F_OFD_GETLK, &asked) == 0 && asked.l_type != F_UNLCK;
    ::close(descriptor);
    return marked;
}

bool JournalLock::removeFile()
{
    const bool removed = !isHeld() || QFile::remove(m_path) || !QFile::exists(m_path);
    release();
    return removed;
}

void JournalLock::release()
{
    if (m_descriptor < 0)
        return;
    setMark(m_descriptor, F_UNLCK);
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace lmrk::archive
