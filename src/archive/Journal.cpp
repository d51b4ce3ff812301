#include "Journal.h"

#include "ArchiveSettings.h"
#include "link/HandheldLink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lmrk::archive {

namespace {

// Nothing received waits longer than this in memory (milliseconds).
constexpr int kFlushIntervalMs = 1000;

QByteArray utcText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs).toLatin1() : QByteArray();
}

// One line of the journal's own text: a line feed would end it early.
QByteArray oneLine(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.toUtf8();
}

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
    m_link->observeReplies(this);
}

Journal::~Journal()
{
    if (m_link != nullptr)
        m_link->observeReplies(nullptr);
}

void Journal::open()
{
    const QString folder = journalFolder();
    // The start time first in the name: pending downloads sort oldest first.
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-') + m_id;
    if (!QDir().mkpath(folder)) {
        m_failure = QStringLiteral("cannot create the folder %1 for the download's journal").arg(folder);
        return;
    }
    m_lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    m_lock->tryLock(0);
    m_file.setFileName(folder + QLatin1Char('/') + name + QStringLiteral(".journal"));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_failure = QStringLiteral("cannot write the download's journal %1: %2").arg(m_file.fileName(), m_file.errorString());
        return;
    }
    write("LMRK journal 1\nid " + m_id.toLatin1() + "\nport " + oneLine(m_port) + "\nstarted "
          + utcText(QDateTime::currentDateTimeUtc()) + '\n');
}

void Journal::replyReceived(const QString &reply)
{
    if (!m_file.isOpen() && m_failure.isEmpty())
        open();
    write("R " + reply.toLatin1() + '\n');
}

void Journal::write(const QByteArray &line)
{
    if (!m_file.isOpen())
        return;
    if (m_file.write(line) != line.size()) {
        m_failure = QStringLiteral("cannot write the download's journal %1: %2").arg(m_file.fileName(), m_file.errorString());
        return;
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void Journal::flush()
{
    if (m_file.isOpen() && !m_file.flush())
        m_failure = QStringLiteral("cannot write the download's journal %1: %2").arg(m_file.fileName(), m_file.errorString());
}

EndedJournal Journal::finish(const exchanges::DownloadRecord &record)
{
    if (m_link != nullptr)
        m_link->observeReplies(nullptr);
    m_link = nullptr;
    m_flushTimer.stop();
    write("end " + utcText(record.endedUtc) + '\t' + exchanges::outcomeKey(record.outcome()).toUtf8() + '\t' + oneLine(record.ended.reason)
          + '\n');
    flush();
#ifdef Q_OS_UNIX
    if (m_file.isOpen() && ::fsync(m_file.handle()) != 0)
        m_failure = QStringLiteral("cannot write the download's journal %1 to the disk").arg(m_file.fileName());
#endif
    m_file.close();
    return EndedJournal(m_id, m_file.fileName(), std::move(m_lock));
}

EndedJournal::EndedJournal(QString id, QString path, std::unique_ptr<QLockFile> lock)
    : m_id(std::move(id)), m_path(std::move(path)), m_lock(std::move(lock))
{
}

void EndedJournal::remove()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    release();
}

void EndedJournal::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

} // namespace lmrk::archive
