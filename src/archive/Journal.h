#pragma once

#include "exchanges/DownloadRecord.h"
#include "link/ReplyObserver.h"

#include <QFile>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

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
    EndedJournal(QString id, QString path, std::unique_ptr<QLockFile> lock);
    ~EndedJournal() { release(); }
    EndedJournal(EndedJournal &&) = default;
    EndedJournal &operator=(EndedJournal &&) = default;

    QString id() const { return m_id; }

    // The download is in the archive: the file goes, and then its lock.
    void remove();

    // The download stays pending: the lock goes, so any program may store it.
    void release();

private:
    QString m_id;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The journal of one download. From the first reply on, every reply the link returns is
// appended to a file of its own in journalFolder(), flushed at least once a second, and
// synced to the disk when the download ends, so that a crash, a kill or a power loss
// keeps what arrived. The journal has an id of its own, which the archive keeps, so the
// download is stored once however often it is tried. While the journal is written or
// stored, a lock beside it keeps other programs away; a lock left by a program that has
// died counts for nothing.
//
// File: "LMRK journal 1", "id ID", "port PORT", "started TIME", then "R " and one reply
// per line (one byte per character, as received), and at the end
// "end TIME<TAB>OUTCOME<TAB>WHY", the record's end and outcome (its stored key).
class Journal : public QObject, public link::ReplyObserver
{
public:
    // Listens to `link` until finish(); writes nothing before the first reply.
    Journal(link::HandheldLink &link, const QString &port);
    ~Journal() override;

    QString id() const { return m_id; }
    // The file; empty while no reply has come.
    QString path() const { return m_file.fileName(); }
    // A write that failed (disk full, folder not writable); empty when all went well.
    QString failure() const { return m_failure; }

    void replyReceived(const QString &reply) override;

    // The download has ended: stops listening, writes the end mark and syncs the file,
    // then hands the journal (and its lock) over to whoever stores the download; left
    // unused, the download stays pending.
    EndedJournal finish(const exchanges::DownloadRecord &record);

private:
    void open();
    void write(const QByteArray &line);
    void flush();

    link::HandheldLink *m_link;
    QString m_port;
    QString m_id;
    QFile m_file;
    std::unique_ptr<QLockFile> m_lock;
    QTimer m_flushTimer;
    QString m_failure;
};

} // namespace lmrk::archive
