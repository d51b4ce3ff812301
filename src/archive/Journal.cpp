#include "Journal.h"

#include "ArchiveSettings.h"
#include "link/HandheldLink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lmrk::archive {

namespace {

// Nothing received waits longer than this in memory (milliseconds)...
constexpr int kFlushIntervalMs = 1000;
// ...nor more than this many bytes.
constexpr qsizetype kFlushBytes = 64 * 1024;

} // namespace

QString journalFolder()
{
    return QFileInfo(defaultPath()).absolutePath() + QStringLiteral("/pending");
}

Journal::Journal(link::HandheldLink &link, const QString &port)
    : m_link(&link), m_port(port), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &Journal::flush);
    m_link->observeEvents(this);
}

Journal::~Journal()
{
    if (m_link != nullptr)
        m_link->observeEvents(nullptr);
}

void Journal::open()
{
    const QString folder = journalFolder();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    if (!QDir().mkpath(folder)) {
        m_failure = QStringLiteral("cannot create the folder %1 for the download's journal").arg(folder);
        return;
    }
    // Made and locked under a name no sync looks at, then given its own: no other
    // program ever finds it unlocked.
    const QString path = folder + QLatin1Char('/') + journalFileName(started, m_id);
    m_file.setFileName(path + QStringLiteral("-new"));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !m_lock.takeOpen(m_file.handle(), m_file.fileName())) {
        m_failure = QStringLiteral("cannot write the download's journal in %1: %2").arg(folder, m_file.errorString());
        m_file.remove();
        return;
    }
    if (!renameTo(path)) {
        m_failure = QStringLiteral("cannot write the download's journal %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        m_lock.release();
        m_file.remove();
        return;
    }
    m_unwritten = journalStart(m_id, m_port, started, exchanges::Provenance::here(started));
}

bool Journal::renameTo(const QString &path)
{
    // The file stays open under its new name (QFile would close it to rename it).
    const QString from = m_path.isEmpty() ? m_file.fileName() : m_path;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    m_path = path;
    m_lock.moved(path);
    return true;
}

void Journal::lineEvent(const QByteArray &encoded)
{
    const bool first = !m_file.isOpen() && m_failure.isEmpty();
    if (first)
        open();
    append(encoded);
    // The file never stands empty: its header and first record go at once.
    if (first)
        flush();
}

void Journal::append(const QByteArray &line)
{
    if (!m_file.isOpen() || !m_failure.isEmpty())
        return;
    m_unwritten += line;
    m_unwritten += '\n';
    if (m_unwritten.size() >= kFlushBytes)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

bool Journal::flush()
{
    if (!m_file.isOpen() || !m_failure.isEmpty())
        return false;
    if (m_unwritten.isEmpty())
        return true;
    const qint64 taken = m_file.write(m_unwritten);
    if (taken != m_unwritten.size()) {
        // The whole records of a write the disk took in part stay.
        if (taken > 0)
            m_written += m_unwritten.lastIndexOf('\n', taken - 1) + 1;
        fail(m_file.errorString());
        return false;
    }
    m_written += m_unwritten.size();
    m_unwritten.clear();
    return true;
}

void Journal::fail(const QString &why)
{
    m_failure = QStringLiteral("cannot write the download's journal %1: %2").arg(m_path, why);
    m_unwritten.clear();
    // What reached the file whole stays; a record cut by the failed write goes.
    if (::ftruncate(m_file.handle(), m_written) != 0)
        m_failure += QStringLiteral(" (its last record may be cut off)");
}

EndedJournal Journal::finish(const exchanges::DownloadRecord &record)
{
    if (m_link != nullptr)
        m_link->observeEvents(nullptr);
    m_link = nullptr;
    m_flushTimer.stop();
    if (!m_file.isOpen())
        return {};
    append(journalEnd(record));
    if (flush() && ::fsync(m_file.handle()) != 0)
        fail(QStringLiteral("it cannot be synced to the disk"));
    if (!m_failure.isEmpty()) {
        // Marked, so that what it holds is never taken for a download whose program stopped.
        renameTo(m_path.chopped(int(qstrlen(".journal"))) + kUnwrittenSuffix);
    }
    // Its name too: a power loss must not take the folder's entry for it.
    const int folder = ::open(QFile::encodeName(journalFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    m_file.close();
    m_lock.writtenToEnd();
    return EndedJournal(m_id, std::move(m_lock));
}

} // namespace lmrk::archive
