/*
 * Turns the journals left in the journal folder back into downloads and stores them in this PC's
 * archive, removing each journal once stored. storeJournals takes each journal's JournalLock
 * before reading it, so only one program stores a journal; journals a live program holds are
 * counted as downloading or elsewhere and skipped. A journal that cannot be rebuilt, or holds no
 * listing it can vouch for, is moved into the unreadable folder beside a .reason file.
 * storePending runs this against settings.local() and then, for a PostgreSQL archive, forwards to
 * the team archive.
 */
#include "PendingDownloads.h"

#include "Archive.h"
#include "Journal.h"
#include "JournalLock.h"
#include "Outbox.h"
#include "exchanges/Replay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <csignal>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using text::Failure;

namespace {

// The lock file an older LMRK kept beside a journal. It counts only while the program it
// names runs on this machine; any other (empty, unreadable, another host's, a dead
// program's) is left over and goes.
bool olderProgramHolds(const QString &journal)
{
    // The last extension is swapped, so "a.b.journal" gives "a.b.lock".
    const QString path = journal.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".lock");
    if (!QFile::exists(path))
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    // Signal 0 only asks whether the process exists; the lock counts only for this host, a
    // positive pid and a program still alive.
    if (QLockFile(path).getLockInfo(&pid, &host, &application) && host == QSysInfo::machineHostName() && pid > 0
        && ::kill(pid_t(pid), 0) == 0)
        return true;
    // A leftover lock file is removed so it is not asked about again.
    QFile::remove(path);
    return false;
}

// Moves a journal that cannot be rebuilt aside with its reason; the lock goes with it.
void setAside(JournalLock &lock, const QString &reason)
{
    const QString folder = unreadableFolder();
    const QString name = QFileInfo(lock.path()).fileName();
    QFile why(folder + QLatin1Char('/') + name + QStringLiteral(".reason"));
    // The reason is written before the move: when it cannot be, the journal stays in place and a
    // Failure names the reason instead.
    if (!QDir().mkpath(folder) || !why.open(QIODevice::WriteOnly | QIODevice::Truncate) || why.write(reason.toUtf8() + '\n') < 0
        || !why.flush())
        throw Failure(QStringLiteral("cannot keep the journal %1 aside in %2 (%3): %4").arg(lock.path(), folder, why.errorString(), reason));
    why.close();
    if (!QFile::rename(lock.path(), folder + QLatin1Char('/') + name))
        throw Failure(QStringLiteral("cannot move the journal %1 aside into %2: %3").arg(lock.path(), folder, reason));
    // The lock is let go only after the rename, so no other program takes the journal while it
    // moves.
    lock.release();
}

} // namespace

QStringList pendingJournals()
{
    const QDir folder(journalFolder());
    QStringList paths;
    // Only files named *.journal count, sorted by name; a folder that does not exist gives an
    // empty list.
    for (const QString &name : folder.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name))
        paths << folder.filePath(name);
    return paths;
}

QStringList journalsWaiting()
{
    QStringList waiting = pendingJournals();
    waiting.removeIf([](const QString &path) { return JournalLock::isBeingWritten(path); });
    return waiting;
}

QString unreadableFolder()
{
    return journalFolder() + QStringLiteral("/unreadable");
}

QList<UnreadableJournal> unreadableJournals()
{
    const QDir folder(unreadableFolder());
    QList<UnreadableJournal> out;
    for (const QString &name : folder.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name)) {
        QFile why(folder.filePath(name + QStringLiteral(".reason")));
        // A reason file that is missing, unreadable or empty gives the fallback text.
        const QString reason = why.open(QIODevice::ReadOnly) ? QString::fromUtf8(why.readAll()).trimmed() : QString();
        out.append({folder.filePath(name), reason.isEmpty() ? QStringLiteral("its reason was not kept") : reason});
    }
    return out;
}

PendingDownload readJournal(const QString &path)
{
    // Asked before the file is read: a download that ends meanwhile is read with its end,
    // never taken for one whose program stopped.
    const bool written = JournalLock::isBeingWritten(path);
    JournalRecords journal = readJournalFile(path);
    PendingDownload out;
    out.id = journal.id;
    out.exact = journal.exact;
    out.lastRecordTorn = journal.lastRecordTorn;
    exchanges::Replayed replayed;
    try {
        replayed = exchanges::replayDownload(journal.source, out.store);
    } catch (const Failure &failure) {
        throw JournalNotRebuilt(QStringLiteral("the journal %1 cannot be read back: %2").arg(path, failure.message()));
    }
    out.record = std::move(replayed.record);
    out.record.transcript = std::move(journal.source.transcript);
    out.record.port = journal.port;
    out.record.provenance = journal.made;
    out.record.startedUtc = journal.startedUtc.isValid() ? journal.startedUtc : QFileInfo(path).birthTime().toUTC();
    if (journal.ended) {
        out.record.endedUtc = journal.endedUtc;
        out.record.ended = journal.outcome;
    } else {
        // An unended journal is one of three: still written by a live program, ending in
        // kUnwrittenSuffix, or left by a program that stopped, each with its own cut-short reason.
        const bool unwritten = path.endsWith(kUnwrittenSuffix);
        out.beingDownloaded = written;
        out.programStopped = !written && !unwritten;
        out.record.endedUtc = QFileInfo(path).lastModified().toUTC();
        out.record.ended = {exchanges::Outcome::CutShort,
                            written ? kBeingDownloadedOutcome : unwritten ? kUnwrittenOutcome : kRecoveredOutcome};
    }
    // The torn-record note is added unless the download is still under way.
    if (out.lastRecordTorn && !out.beingDownloaded)
        out.record.ended.reason += kTornRecord;
    return out;
}

SyncResult storeJournals(const ArchiveSettings &settings, const sql::StopCheck &stopped)
{
    SyncResult result;
    const QStringList journals = pendingJournals();
    // No journals, or the archive off, returns an empty result without opening the archive.
    if (journals.isEmpty() || !settings.enabled)
        return result;
    std::unique_ptr<Archive> archive;
    for (const QString &path : journals) {
        // After the first failure or a stop the rest are counted as left and not taken.
        if (!result.failure.isEmpty() || (stopped && stopped())) {
            ++result.left;
            continue;
        }
        JournalLock lock;
        try {
            const JournalLock::Taken taken = lock.take(path);
            if (taken == JournalLock::Taken::Gone)
                continue; // another program stored it and removed it just now
            if (taken == JournalLock::Taken::Busy || olderProgramHolds(path)) {
                // A journal a program is writing counts as downloading; one held otherwise, such
                // as while another program stores it, counts as elsewhere.
                ++(JournalLock::isBeingWritten(path) ? result.downloading : result.elsewhere);
                continue;
            }
            PendingDownload pending;
            try {
                pending = readJournal(path);
            } catch (const JournalNotRebuilt &failure) {
                // Setting aside can itself raise a Failure, which the outer handler counts as
                // left.
                setAside(lock, failure.message());
                result.setAside << path;
                continue;
            }
            if (pending.record.kind == DownloadRecord::Kind::None) {
                // No listing came, or none as far as the journal could be written or
                // before a torn record: only the first is proof that nothing is lost with it.
                if (!pending.exact || path.endsWith(kUnwrittenSuffix) || pending.lastRecordTorn) {
                    setAside(lock, QStringLiteral("the journal %1 holds no listing as far as it could be read%2")
                                       .arg(path, pending.lastRecordTorn ? kTornRecord : QString()));
                    result.setAside << path;
                    continue;
                }
            } else {
                // The archive is opened only when the first download needs storing.
                if (!archive)
                    archive = std::make_unique<Archive>(settings, stopped);
                const qint64 id = archive->store(pending.record, pending.store, pending.id);
                ++result.stored;
                // Only downloads whose program stopped are handed back, with the id they were
                // stored under.
                if (pending.programStopped)
                    result.recovered.append({id, std::move(pending.record), std::move(pending.store)});
            }
            // An exact journal with no listing reaches here without being stored and is removed as
            // well.
            if (!lock.removeFile())
                throw Failure(QStringLiteral("cannot remove the journal %1 of a stored download").arg(path));
        } catch (const Failure &failure) {
            result.failure = failure.message();
            ++result.left;
        }
    }
    return result;
}

SyncResult storePending(const ArchiveSettings &settings, const sql::StopCheck &stopped)
{
    // Journals always go into this PC's archive first, even when the archive named is PostgreSQL.
    SyncResult result = storeJournals(settings.local(), stopped);
    if (!settings.isPostgres())
        return result;
    // What reaches the team archive now, whether its journal was stored here now or earlier.
    const Forwarded sent = forwardDownloads(settings, stopped);
    // stored becomes the forwarded count: two journals stored here and three downloads forwarded
    // give 3.
    result.stored = sent.forwarded;
    result.left += sent.left;
    // A failure from the journals wins over forwarding's, and refused is taken only together with
    // forwarding's failure.
    if (result.failure.isEmpty()) {
        result.failure = sent.failure;
        result.refused = sent.refused;
    }
    return result;
}

} // namespace lmrk::archive
