#include "KeepDownload.h"

#include "Archive.h"
#include "Journal.h"
#include "PendingDownloads.h"
#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

namespace lmrk::archive {

namespace {

void tell(link::StatusList &status, const QString &line)
{
    status.AddStatus(QStringLiteral("Archive: ") + line, link::StatusKind::Failure);
    status.ScrollStatus();
}

} // namespace

std::unique_ptr<Journal> startJournal(link::HandheldLink &link)
{
    if (!ArchiveSettings::fromUserSettings().enabled)
        return nullptr;
    return std::make_unique<Journal>(link, link.port().device);
}

std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                   link::StatusList &status, Journal *journal, const sql::StopCheck &stopped)
{
    if (journal != nullptr) {
        journal->finish(record);
        if (!journal->failure().isEmpty())
            tell(status, journal->failure());
    }
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    if (record.kind == exchanges::DownloadRecord::Kind::None || !settings.enabled) {
        if (journal != nullptr)
            journal->remove();
        return std::nullopt;
    }
    const SyncResult older = storePending(settings);
    try {
        if (!older.failure.isEmpty())
            throw text::Failure(older.failure);
        Archive archive(settings, stopped);
        const qint64 id = archive.store(record, store, journal != nullptr ? journal->id() : QString());
        if (journal != nullptr)
            journal->remove();
        return id;
    } catch (const text::Failure &failure) {
        QString line = failure.message();
        if (journal != nullptr && journal->failure().isEmpty()) {
            journal->release();
            const qsizetype waiting = pendingJournals().size();
            line += waiting == 1 ? QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")
                                 : QStringLiteral("; %1 downloads wait to be stored, and are stored once the archive can be reached").arg(waiting);
        }
        tell(status, line);
        return std::nullopt;
    }
}

} // namespace lmrk::archive
