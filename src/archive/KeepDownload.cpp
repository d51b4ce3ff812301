#include "KeepDownload.h"

#include "Archive.h"
#include "Journal.h"
#include "OwnThread.h"
#include "PendingDownloads.h"
#include "StopRequest.h"
#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

#include <QEventLoop>
#include <QPointer>

#include <atomic>

namespace lmrk::archive {

namespace {

void tell(link::StatusList &status, const QString &line)
{
    status.AddStatus(QStringLiteral("Archive: ") + line, link::StatusKind::Failure);
    status.ScrollStatus();
}

// What the user is told when a download is left pending.
QString waitsToBeStored()
{
    const qsizetype waiting = pendingJournals().size();
    return waiting == 1 ? QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")
                        : QStringLiteral("; %1 downloads wait to be stored, and are stored once the archive can be reached").arg(waiting);
}

// How keeping went, handed back from the thread that stored.
struct Kept
{
    std::optional<qint64> id;
    QString failure; // the line to tell, without "Archive: "; empty when it was stored
};

// On the storing thread: the downloads that wait, then this one. `journal` is null when
// the download has none; `pendingOnFailure` when its journal holds it whole.
Kept storeDownload(const ArchiveSettings &settings, const exchanges::DownloadRecord &record, const store::LogStore &store,
                   EndedJournal *journal, bool pendingOnFailure, const sql::StopCheck &stopped, const std::atomic_bool &abandoned)
{
    Kept kept;
    try {
        const SyncResult older = storePending(settings, stopped);
        if (!older.failure.isEmpty())
            throw text::Failure(older.failure);
        if (abandoned)
            throw text::Failure(QStringLiteral("stopped"));
        Archive archive(settings, stopped);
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

std::unique_ptr<Journal> startJournal(link::HandheldLink &link)
{
    if (!ArchiveSettings::fromUserSettings().enabled)
        return nullptr;
    return std::make_unique<Journal>(link, link.port().device);
}

std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                   link::StatusList &status, Journal *journal, StopRequest *stop)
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

    // The storing thread may outlive this call (and the caller): it owns what it uses.
    const auto recordCopy = std::make_shared<const exchanges::DownloadRecord>(record);
    const auto storeCopy = std::make_shared<const store::LogStore>(store);
    auto abandoned = std::make_shared<std::atomic_bool>(false);
    const bool stoppedBefore = stop != nullptr && stop->isRequested();
    const sql::StopCheck stopped = [abandoned, stoppedBefore] { return stoppedBefore || *abandoned; };
    std::optional<Kept> kept;
    QEventLoop wait;
    const QPointer<QThread> thread = runOnOwnThread<Kept>(
        &wait,
        [settings, recordCopy, storeCopy, ended, withJournal = journal != nullptr, journalWhole, stopped, abandoned] {
            return storeDownload(settings, *recordCopy, *storeCopy, withJournal ? ended.get() : nullptr, journalWhole, stopped, *abandoned);
        },
        [&](const Kept &result) {
            kept = result;
            wait.quit();
        });
    if (stop != nullptr)
        QObject::connect(stop, &StopRequest::requested, &wait, &QEventLoop::quit);
    wait.exec();

    if (!kept) {
        // Stopped (or the program quits): the journal stays pending, whatever the thread still does.
        *abandoned = true;
        tell(status, QStringLiteral("stopped while waiting for %1").arg(settings.where())
                         + (journal != nullptr && journalWhole ? waitsToBeStored() : QString()));
        return std::nullopt;
    }
    // The thread has ended: it goes now, with its copies, whether or not the caller runs
    // its events again (lmrk-cli does not).
    if (thread) {
        thread->wait();
        delete thread.data();
    }
    if (!kept->failure.isEmpty())
        tell(status, kept->failure);
    return kept->id;
}

} // namespace lmrk::archive
