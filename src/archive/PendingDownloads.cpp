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

const QByteArray kVersionOne = "LMRK journal 1";
const QByteArray kVersionTwo = "LMRK journal 2";
const QByteArray kVersionThree = "LMRK journal 3"; // version 2 and where the download was made

// The lock file an older LMRK kept beside a journal. It counts only while the program it
// names runs on this machine; any other (empty, unreadable, another host's, a dead
// program's) is left over and goes.
bool olderProgramHolds(const QString &journal)
{
    const QString path = journal.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".lock");
    if (!QFile::exists(path))
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (QLockFile(path).getLockInfo(&pid, &host, &application) && host == QSysInfo::machineHostName() && pid > 0
        && ::kill(pid_t(pid), 0) == 0)
        return true;
    QFile::remove(path);
    return false;
}

// Moves a journal that cannot be rebuilt aside with its reason; the lock goes with it.
void setAside(JournalLock &lock, const QString &reason)
{
    const QString folder = unreadableFolder();
    const QString name = QFileInfo(lock.path()).fileName();
    QFile why(folder + QLatin1Char('/') + name + QStringLiteral(".reason"));
    if (!QDir().mkpath(folder) || !why.open(QIODevice::WriteOnly | QIODevice::Truncate) || why.write(reason.toUtf8() + '\n') < 0
        || !why.flush())
        throw Failure(QStringLiteral("cannot keep the journal %1 aside in %2 (%3): %4").arg(lock.path(), folder, why.errorString(), reason));
    why.close();
    if (!QFile::rename(lock.path(), folder + QLatin1Char('/') + name))
        throw Failure(QStringLiteral("cannot move the journal %1 aside into %2: %3").arg(lock.path(), folder, reason));
    lock.release();
}

} // namespace

QStringList pendingJournals()
{
    const QDir folder(journalFolder());
    QStringList paths;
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
        const QString reason = why.open(QIODevice::ReadOnly) ? QString::fromUtf8(why.readAll()).trimmed() : QString();
        out.append({folder.filePath(name), reason.isEmpty() ? QStringLiteral("its reason was not kept") : reason});
    }
    return out;
}

PendingDownload readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    QList<QByteArray> lines = file.readAll().split('\n');
    if (file.error() != QFile::NoError)
        throw Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    PendingDownload out;
    // A whole journal ends with a line feed; whatever follows the last one is a record a
    // crash or a power cut tore. It is no record: what it says cannot be known, and its
    // shorter text may still read as another value.
    const QByteArray torn = lines.takeLast();
    out.lastRecordTorn = !torn.isEmpty() && !lines.isEmpty();
    const QByteArray version = lines.value(0, torn);
    if (version != kVersionOne && version != kVersionTwo && version != kVersionThree)
        throw JournalNotRebuilt(version.isEmpty() ? QStringLiteral("the journal %1 is empty").arg(path)
                                                  : QStringLiteral("the journal %1 is not one this LMRK writes (it begins \"%2\")")
                                                        .arg(path, QString::fromLatin1(version.left(40))));
    const bool exact = version != kVersionOne;
    out.exact = exact;
    // Asked before the records are read: a download that ends meanwhile is read with its
    // end, never taken for one whose program stopped.
    const bool written = JournalLock::isBeingWritten(path);
    out.id = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).section(QLatin1Char('-'), 2);
    DownloadRecord source;
    bool ended = false;
    QDateTime started;
    QString port;
    exchanges::Provenance made; // unknown in journals older than it
    int events = 0;
    const auto take = [&](const QByteArray &line, qsizetype number) {
        if (line.startsWith("id "))
            out.id = QString::fromLatin1(line.mid(3));
        else if (line.startsWith("port "))
            port = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("started "))
            started = QDateTime::fromString(QString::fromLatin1(line.mid(8)), Qt::ISODateWithMs);
        else if (line.startsWith("host "))
            made.host = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("user "))
            made.user = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("program "))
            made.program = QString::fromUtf8(line.mid(8));
        else if (line.startsWith("zone ")) {
            const QList<QByteArray> fields = line.mid(5).split('\t');
            made.timeZone = QString::fromUtf8(fields.value(0));
            bool isNumber = false;
            const int offset = fields.value(1).toInt(&isNumber);
            if (isNumber)
                made.utcOffsetSeconds = offset;
        }
        else if (line.startsWith("end ")) {
            const QList<QByteArray> fields = line.mid(4).split('\t');
            out.record.endedUtc = QDateTime::fromString(QString::fromLatin1(fields.value(0)), Qt::ISODateWithMs);
            out.record.ended = {exchanges::outcomeFromKey(QString::fromUtf8(fields.value(1))), QString::fromUtf8(fields.value(2))};
            ended = true;
        } else if (ended) {
            throw JournalNotRebuilt(QStringLiteral("the journal %1 goes on after its end (line %2)").arg(path).arg(number + 1));
        } else if (!exact) {
            if (line.startsWith("R "))
                source.rawLines << QString::fromLatin1(line.mid(2));
        } else {
            source.transcript += line + '\n';
            ++events;
        }
    };
    for (qsizetype i = 1; i < lines.size(); ++i)
        take(lines.at(i), i);
    if (exact && events == 0)
        throw JournalNotRebuilt(QStringLiteral("the journal %1 holds no records of the line%2")
                                    .arg(path, out.lastRecordTorn ? QStringLiteral(" but a torn one") : QString()));

    exchanges::Replayed replayed;
    try {
        replayed = exchanges::replayDownload(source, out.store);
    } catch (const Failure &failure) {
        throw JournalNotRebuilt(QStringLiteral("the journal %1 cannot be read back: %2").arg(path, failure.message()));
    }
    const DownloadRecord ending = out.record;
    out.record = replayed.record;
    out.record.transcript = source.transcript;
    out.record.port = port;
    out.record.provenance = made;
    out.record.startedUtc = started.isValid() ? started : QFileInfo(path).birthTime().toUTC();
    if (ended) {
        out.record.endedUtc = ending.endedUtc;
        out.record.ended = ending.ended;
    } else {
        out.beingDownloaded = written;
        out.programStopped = !written && !path.endsWith(kUnwrittenSuffix);
        out.record.endedUtc = QFileInfo(path).lastModified().toUTC();
        out.record.ended = {exchanges::Outcome::CutShort, written                         ? kBeingDownloadedOutcome
                                                          : path.endsWith(kUnwrittenSuffix) ? kUnwrittenOutcome
                                                                                            : kRecoveredOutcome};
    }
    if (out.lastRecordTorn && !out.beingDownloaded)
        out.record.ended.reason += kTornRecord;
    return out;
}

SyncResult storeJournals(const ArchiveSettings &settings, const sql::StopCheck &stopped)
{
    SyncResult result;
    const QStringList journals = pendingJournals();
    if (journals.isEmpty() || !settings.enabled)
        return result;
    std::unique_ptr<Archive> archive;
    for (const QString &path : journals) {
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
                ++(JournalLock::isBeingWritten(path) ? result.downloading : result.elsewhere);
                continue;
            }
            PendingDownload pending;
            try {
                pending = readJournal(path);
            } catch (const JournalNotRebuilt &failure) {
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
                if (!archive)
                    archive = std::make_unique<Archive>(settings, stopped);
                const qint64 id = archive->store(pending.record, pending.store, pending.id);
                ++result.stored;
                if (pending.programStopped)
                    result.recovered.append({id, std::move(pending.record), std::move(pending.store)});
            }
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
    SyncResult result = storeJournals(settings.local(), stopped);
    if (!settings.isPostgres())
        return result;
    // What reaches the team archive now, whether its journal was stored here now or earlier.
    const Forwarded sent = forwardDownloads(settings, stopped);
    result.stored = sent.forwarded;
    result.left += sent.left;
    if (result.failure.isEmpty()) {
        result.failure = sent.failure;
        result.refused = sent.refused;
    }
    return result;
}

} // namespace lmrk::archive
