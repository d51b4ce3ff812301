#include "KeepDownload.h"

#include "StopRequest.h"
#include "archive/Archive.h"
#include "archive/Journal.h"
#include "archive/PendingDownloads.h"
#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <atomic>

namespace lmrk::session {

using archive::ArchiveSettings;
using archive::EndedJournal;
using archive::Worker;
namespace sql = archive::sql;

namespace {

void tell(link::StatusList &status, const QString &line)
{
    status.AddStatus(QStringLiteral("Archive: ") + line, link::StatusKind::Failure);
    status.ScrollStatus();
}

// What the user is told when a download is left pending.
QString waitsToBeStored()
{
    const qsizetype waiting = archive::journalsWaiting().size();
    return waiting == 1 ? QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")
                        : QStringLiteral("; %1 downloads wait to be stored, and are stored once the archive can be reached").arg(waiting);
}

// How keeping went, handed back from the thread that stored.
struct Kept
{
    std::optional<qint64> id;
    QString failure; // the line to tell, without "Archive: "; empty when it was stored
};

// When the storing job stops: `givenUp` once nobody waits for it any more; `lockWait` ends
// a wait for another program's write; `older` leaves the downloads that waited for later.
struct Stops
{
    sql::StopCheck givenUp;
    sql::StopCheck lockWait;
    sql::StopCheck older;
};

// On the storing thread: the downloads that wait, then this one. `journal` is null when
// the download has none; `pendingOnFailure` when its journal holds it whole.
Kept storeDownload(const ArchiveSettings &settings, const exchanges::DownloadRecord &record, const store::LogStore &store,
                   EndedJournal *journal, bool pendingOnFailure, const Stops &stops)
{
    Kept kept;
    try {
        const archive::SyncResult older = archive::storePending(settings, stops.older);
        if (!older.failure.isEmpty())
            throw text::Failure(older.failure);
        if (stops.givenUp())
            throw text::Failure(QStringLiteral("stopped"));
        archive::Archive archive(settings, stops.lockWait);
        kept.id = archive.store(record, store, journal != nullptr ? journal->id() : QString());
        if (journal != nullptr)
            journal->remove();
    } catch (const text::Failure &failure) {
        kept.failure = failure.message();
        if (journal != nullptr && pendingOnFailure) {
            journal->release();
            kept.failure += waitsToBeStored();
        } else if (journal != nullptr) {
            kept.failure += journal->exists() ? QStringLiteral("; this download is in no archive, and its journal holds only part of it")
                                              : QStringLiteral("; this download is in no journal and no archive");
            journal->release();
        }
    }
    return kept;
}

} // namespace

std::unique_ptr<archive::Journal> startJournal(link::HandheldLink &link)
{
    if (!ArchiveSettings::fromUserSettings().enabled)
        return nullptr;
    return std::make_unique<archive::Journal>(link, link.port().device);
}

std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                   link::StatusList &status, archive::Journal *journal, StopRequest *stop,
                                   std::chrono::milliseconds leavingGrace)
{
    auto ended = std::make_shared<EndedJournal>();
    bool journalWhole = false;
    if (journal != nullptr) {
        *ended = journal->finish(record);
        journalWhole = journal->failure().isEmpty();
        if (!journalWhole)
            tell(status, journal->failure());
    }
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    if (record.kind == exchanges::DownloadRecord::Kind::None || !settings.enabled) {
        ended->remove();
        return std::nullopt;
    }

    // The job may outlive this call (and the caller): it owns what it uses.
    const auto recordCopy = std::make_shared<const exchanges::DownloadRecord>(record);
    const auto storeCopy = std::make_shared<const store::LogStore>(store);
    auto abandoned = std::make_shared<std::atomic_bool>(false);
    const bool leaving = stop != nullptr && stop->isLeaving();
    const bool stoppedBefore = stop != nullptr && stop->isRequested() && !leaving;
    QFutureWatcher<Kept> watcher;
    watcher.setFuture(Worker::ofApplication().run<Kept>(
        [settings, recordCopy, storeCopy, ended, withJournal = journal != nullptr, journalWhole, stoppedBefore, leaving,
         abandoned](const sql::StopCheck &workerStops) {
            Stops stops;
            stops.givenUp = [&] { return *abandoned || workerStops(); };
            stops.lockWait = [&] { return stoppedBefore || stops.givenUp(); };
            // Leaving, the downloads that waited are left for the next start: only this one has the last second.
            stops.older = [&] { return leaving || stops.lockWait(); };
            return storeDownload(settings, *recordCopy, *storeCopy, withJournal ? ended.get() : nullptr, journalWhole, stops);
        }));
    QEventLoop wait;
    QObject::connect(&watcher, &QFutureWatcher<Kept>::finished, &wait, &QEventLoop::quit);
    QTimer lastSecond;
    lastSecond.setSingleShot(true);
    QObject::connect(&lastSecond, &QTimer::timeout, &wait, &QEventLoop::quit);
    if (leaving) {
        lastSecond.start(leavingGrace);
    } else if (stop != nullptr) {
        QObject::connect(stop, &StopRequest::requested, &wait, [&] {
            if (!stop->isLeaving())
                wait.quit();
            else if (!lastSecond.isActive())
                lastSecond.start(leavingGrace);
        });
    }
    if (!watcher.isFinished())
        wait.exec();

    if (!watcher.isFinished() || watcher.isCanceled()) {
        // Stopped, or the program leaves: the journal stays pending, whatever the worker still does.
        *abandoned = true;
        tell(status, QStringLiteral("stopped while waiting for %1").arg(settings.where())
                         + (journal != nullptr && journalWhole ? waitsToBeStored() : QString()));
        return std::nullopt;
    }
    const Kept kept = watcher.result();
    if (!kept.failure.isEmpty())
        tell(status, kept.failure);
    return kept.id;
}

} // namespace lmrk::session
