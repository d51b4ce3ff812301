#include "KeepDownload.h"

#include "StopRequest.h"
#include "Wake.h"
#include "archive/Archive.h"
#include "archive/Journal.h"
#include "archive/Outbox.h"
#include "archive/PendingDownloads.h"
#include "link/HandheldLink.h"
#include "link/NextSignal.h"
#include "link/StatusList.h"
#include "text/Failure.h"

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

// What the user is told when downloads are left pending: `waiting` of them, this one among them.
QString waitsToBeStored(qsizetype waiting)
{
    return waiting <= 1 ? QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")
                        : QStringLiteral("; %1 downloads wait to be stored, and are stored once the archive can be reached").arg(waiting);
}

// How keeping went, handed back from the thread that stored.
struct Kept
{
    std::optional<qint64> id;
    QString failure; // the line to tell, without "Archive: "; empty when it was stored
    qsizetype waiting = 0; // this PC's downloads that wait for the archive now
    QList<archive::RecoveredDownload> recovered; // stored from the journals of programs that stopped
    bool refused = false;  // the team archive refused it; it stays on this PC
};

// When the storing job stops: `givenUp` once nobody waits for it any more; `lockWait` ends
// a wait for another program's write; `older` leaves the downloads that waited for later.
struct Stops
{
    sql::StopCheck givenUp;
    sql::StopCheck lockWait;
    sql::StopCheck older;
};

// On the storing thread: the downloads that wait, then this one, in this PC's own
// archive; then, with a team archive, what waits there for it, oldest first. `journal`
// is null when the download has none; `pendingOnFailure` when its journal holds it whole.
Kept storeDownload(const ArchiveSettings &settings, const exchanges::DownloadRecord &record, const store::LogStore &store,
                   EndedJournal *journal, bool pendingOnFailure, const Stops &stops)
{
    Kept kept;
    try {
        archive::SyncResult older = archive::storeJournals(settings.local(), stops.older);
        kept.recovered = std::move(older.recovered);
        if (!older.failure.isEmpty())
            throw text::Failure(older.failure);
        if (stops.givenUp())
            throw text::Failure(QStringLiteral("stopped"));
        archive::Archive local(settings.local(), stops.lockWait);
        const qint64 localId = local.store(record, store, journal != nullptr ? journal->id() : QString());
        if (journal != nullptr)
            journal->remove();
        if (!settings.isPostgres()) {
            kept.id = localId;
        } else {
            // Safe on this PC from here on: a team archive that cannot take it now gets it later.
            const archive::Forwarded sent = archive::forwardDownloads(settings, stops.lockWait);
            const qint64 teamId = local.forwarded().value(localId);
            if (teamId != 0) {
                kept.id = teamId;
            } else {
                kept.waiting = archive::journalsWaiting().size() + sent.left;
                kept.refused = sent.refused;
                // A refusal is not a wait: it says itself where the download stays and who can change that.
                kept.failure = sent.refused ? sent.failure
                                            : (sent.failure.isEmpty() ? QStringLiteral("stopped while waiting for %1").arg(settings.where()) : sent.failure)
                        + waitsToBeStored(kept.waiting);
                return kept;
            }
        }
    } catch (const text::Failure &failure) {
        kept.failure = failure.message();
        if (journal != nullptr && pendingOnFailure) {
            journal->release();
            kept.failure += waitsToBeStored(archive::journalsWaiting().size());
        } else if (journal != nullptr) {
            kept.failure += journal->exists() ? QStringLiteral("; this download is in no archive, and its journal holds only part of it")
                                              : QStringLiteral("; this download is in no journal and no archive");
            journal->release();
        }
    }
    kept.waiting = archive::journalsWaiting().size();
    return kept;
}

QCoro::Task<std::optional<qint64>> keep(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                        link::StatusList &status, archive::Journal *journal, StopRequest *stop,
                                        std::chrono::milliseconds leavingGrace, qsizetype *waiting,
                                        QList<archive::RecoveredDownload> *recovered, bool *refused);

} // namespace

std::unique_ptr<archive::Journal> startJournal(link::HandheldLink &link)
{
    if (!ArchiveSettings::fromUserSettings().enabled)
        return nullptr;
    return std::make_unique<archive::Journal>(link, link.port().device);
}

QCoro::Task<std::optional<qint64>> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                                link::StatusList &status, archive::Journal *journal, StopRequest *stop,
                                                std::chrono::milliseconds leavingGrace, qsizetype *waiting,
                                                QList<archive::RecoveredDownload> *recovered, bool *refused)
{
    return keep(record, store, status, journal, stop, leavingGrace, waiting, recovered, refused);
}

namespace {

QCoro::Task<std::optional<qint64>> keep(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                        link::StatusList &status, archive::Journal *journal, StopRequest *stop,
                                        std::chrono::milliseconds leavingGrace, qsizetype *waiting,
                                        QList<archive::RecoveredDownload> *recovered, bool *refused)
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
        co_return std::nullopt;
    }

    // The job may outlive this call (and the caller): it owns what it uses.
    const auto recordCopy = std::make_shared<const exchanges::DownloadRecord>(record);
    const auto storeCopy = std::make_shared<const store::LogStore>(store);
    auto abandoned = std::make_shared<std::atomic_bool>(false);
    const bool leaving = stop != nullptr && stop->isLeaving();
    const bool stoppedBefore = stop != nullptr && stop->isRequested() && !leaving;
    Wake wake;
    bool givenUp = false; // stopped, or the program's last second is over
    QFutureWatcher<Kept> watcher;
    QObject::connect(&watcher, &QFutureWatcher<Kept>::finished, &wake, &Wake::raise);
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
    QTimer lastSecond;
    lastSecond.setSingleShot(true);
    QObject::connect(&lastSecond, &QTimer::timeout, &wake, [&] {
        givenUp = true;
        wake.raise();
    });
    if (leaving) {
        lastSecond.start(leavingGrace);
    } else if (stop != nullptr) {
        QObject::connect(stop, &StopRequest::requested, &wake, [&] {
            if (!stop->isLeaving()) {
                givenUp = true;
                wake.raise();
            } else if (!lastSecond.isActive()) {
                lastSecond.start(leavingGrace);
            }
        });
    }
    while (!watcher.isFinished() && !givenUp)
        co_await link::NextSignal(&wake, &Wake::raised);

    if (!watcher.isFinished() || watcher.isCanceled()) {
        // Stopped, or the program leaves: the journal stays pending, whatever the worker still does.
        *abandoned = true;
        // Still in its journal, or already in this PC's archive: it waits either way.
        const qsizetype left = qMax(qsizetype(1), archive::journalsWaiting().size());
        tell(status, QStringLiteral("stopped while waiting for %1").arg(settings.where())
                         + (journal != nullptr && journalWhole ? waitsToBeStored(left) : QString()));
        if (waiting != nullptr)
            *waiting = left;
        co_return std::nullopt;
    }
    Kept kept = watcher.result();
    if (waiting != nullptr)
        *waiting = kept.waiting;
    if (recovered != nullptr)
        *recovered = std::move(kept.recovered);
    if (refused != nullptr)
        *refused = kept.refused;
    if (!kept.failure.isEmpty())
        tell(status, kept.failure);
    co_return kept.id;
}

} // namespace

} // namespace lmrk::session
