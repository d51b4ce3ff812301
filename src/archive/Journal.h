#pragma once

#include "JournalFile.h"
#include "JournalLock.h"
#include "exchanges/DownloadRecord.h"
#include "link/LineObserver.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

namespace lmrk::link {
class HandheldLink;
}

namespace lmrk::archive {

// Where downloads wait for the archive: the folder "pending" beside the default SQLite
// archive (~/.local/share/LMRK/pending).
QString journalFolder();

// The journal of a download that has ended, handed to whoever stores it (on any thread):
// its id, and the lock that keeps other programs off it until the download is stored
// (remove()) or left pending (release(), or when this goes).
class EndedJournal
{
public:
    EndedJournal() = default;
    EndedJournal(QString id, JournalLock lock) : m_id(std::move(id)), m_lock(std::move(lock)) {}

    QString id() const { return m_id; }
    // True when the file holds the download: it was written.
    bool exists() const { return m_lock.isHeld(); }

    // The download is in the archive: the file goes, and then its lock.
    void remove() { m_lock.removeFile(); }

    // The download stays pending: the lock goes, so any program may store it.
    void release() { m_lock.release(); }

private:
    QString m_id;
    JournalLock m_lock;
};

// The journal of one download. From the line's first event on, every event of the line
// (link/Transcript.h: the drain, each command, each read with what it was for and how it
// ended, a loss of the line) is appended to a file of its own in journalFolder(), written
// at least once a second, and synced to the disk when the download ends with its end,
// outcome and reason, so that a crash, a kill or a power loss keeps what arrived and
// recovery rebuilds the download as it was read. The journal has an id of its own, which
// the archive keeps, so the download is stored once however often it is tried. While it
// is written or stored, an OS lock on the file keeps other programs away; it goes with
// the process that holds it.
//
// Its file is written as JournalFile.h says.
class Journal : public QObject, public link::LineObserver
{
public:
    // Listens to `link` until finish(); writes nothing before the line's first event.
    Journal(link::HandheldLink &link, const QString &port);
    ~Journal() override;

    QString id() const { return m_id; }
    // The file; empty while nothing has come.
    QString path() const { return m_path; }
    // Why the journal does not hold the download whole (a full disk, a folder that
    // cannot be written); empty when all went well.
    QString failure() const { return m_failure; }

    void lineEvent(const QByteArray &encoded) override;

    // The download has ended: stops listening, writes the end line and syncs the file,
    // then hands the journal (and its lock) over to whoever stores the download; left
    // unused, the download stays pending.
    EndedJournal finish(const exchanges::DownloadRecord &record);

private:
    void open();
    void append(const QByteArray &line); // one line, without its LF
    bool flush();
    void fail(const QString &why);
    bool renameTo(const QString &path);

    link::HandheldLink *m_link;
    QString m_port;
    QString m_id;
    QFile m_file;    // open under its first name, whatever it is called now
    QString m_path;  // its name now
    JournalLock m_lock;
    QByteArray m_unwritten; // appended, not yet handed to the file
    qint64 m_written = 0;   // bytes the file holds whole
    QTimer m_flushTimer;
    QString m_failure;
};

} // namespace lmrk::archive
