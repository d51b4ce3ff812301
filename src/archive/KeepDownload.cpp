#include "KeepDownload.h"

#include "Archive.h"
#include "link/StatusList.h"
#include "text/Failure.h"

namespace lmrk::archive {

std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store, link::StatusList &status)
{
    if (record.kind == exchanges::DownloadRecord::Kind::None)
        return std::nullopt;
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    if (!settings.enabled)
        return std::nullopt;
    try {
        Archive archive(settings);
        return archive.store(record, store);
    } catch (const text::Failure &failure) {
        status.AddStatus(QStringLiteral("Archive: ") + failure.message(), link::StatusKind::Failure);
        status.ScrollStatus();
        return std::nullopt;
    }
}

} // namespace lmrk::archive
