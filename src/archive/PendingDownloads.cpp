#include "PendingDownloads.h"

#include "Archive.h"
#include "Journal.h"
#include "exchanges/Replay.h"
#include "text/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using text::Failure;

QStringList pendingJournals()
{
    const QDir folder(journalFolder());
    QStringList paths;
    for (const QString &name : folder.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name))
        paths << folder.filePath(name);
    return paths;
}

PendingDownload readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    QList<QByteArray> lines = file.readAll().split('\n');
    if (file.error() != QFile::NoError)
        throw Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    // A whole journal ends with a line feed; whatever follows the last one is a line the
    // crash cut off.
    const QByteArray torn = lines.takeLast();

    PendingDownload out;
    out.id = QFileInfo(path).completeBaseName().section(QLatin1Char('-'), 2);
    QStringList replies;
    bool ended = false;
    QDateTime started;
    QString port;
    const auto take = [&](const QByteArray &line) {
        if (line.startsWith("R "))
            replies << QString::fromLatin1(line.mid(2));
        else if (line.startsWith("id "))
            out.id = QString::fromLatin1(line.mid(3));
        else if (line.startsWith("port "))
            port = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("started "))
            started = QDateTime::fromString(QString::fromLatin1(line.mid(8)), Qt::ISODateWithMs);
        else if (line.startsWith("end ")) {
            const QList<QByteArray> fields = line.mid(4).split('\t');
            out.record.endedUtc = QDateTime::fromString(QString::fromLatin1(fields.value(0)), Qt::ISODateWithMs);
            out.record.ended = {exchanges::outcomeFromKey(QString::fromUtf8(fields.value(1))), QString::fromUtf8(fields.value(2))};
            ended = true;
        }
    };
    for (const QByteArray &line : lines)
        take(line);
    if (torn.startsWith("R "))
        take(torn);

    const exchanges::Replayed replayed = exchanges::replayDownload(replies, out.store);
    const DownloadRecord ending = out.record;
    out.record = replayed.record;
    out.record.rawLines = replies;
    out.record.port = port;
    out.record.startedUtc = started.isValid() ? started : QFileInfo(path).birthTime().toUTC();
    if (ended) {
        out.record.endedUtc = ending.endedUtc;
        out.record.ended = ending.ended;
    } else {
        out.record.endedUtc = QFileInfo(path).lastModified().toUTC();
        out.record.ended = {exchanges::Outcome::CutShort, kRecoveredOutcome};
    }
    return out;
}

SyncResult storePending(const ArchiveSettings &settings, const sql::StopCheck &stopped)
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
        QLockFile lock(path.chopped(int(qstrlen(".journal"))) + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            ++result.left; // being written, or stored by another program
            continue;
        }
        if (!QFile::exists(path))
            continue; // another program stored it and removed it just now
        try {
            const PendingDownload pending = readJournal(path);
            if (pending.record.kind != DownloadRecord::Kind::None) {
                if (!archive)
                    archive = std::make_unique<Archive>(settings, stopped);
                archive->store(pending.record, pending.store, pending.id);
                ++result.stored;
            }
            if (!QFile::remove(path))
                throw Failure(QStringLiteral("cannot remove the journal %1 of a stored download").arg(path));
        } catch (const Failure &failure) {
            result.failure = failure.message();
            ++result.left;
        }
    }
    return result;
}

} // namespace lmrk::archive
