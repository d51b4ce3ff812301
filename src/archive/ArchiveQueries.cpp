#include "ArchiveQueries.h"

#include "PendingDownloads.h"
#include "text/Failure.h"

#include <QDir>

namespace lmrk::archive {

QString listingStamp(const Archive &archive, const QStringList &journals)
{
    return archive.changeStamp() + QLatin1Char('|') + journals.join(QLatin1Char('|'));
}

Listing readListing(const ArchiveSettings &settings, const DownloadFilter &filter)
{
    Listing out;
    const QStringList journals = pendingJournals();
    QStringList pendingSerials;
    for (auto journal = journals.crbegin(); journal != journals.crend(); ++journal) {
        try {
            const PendingDownload pending = readJournal(*journal);
            pendingSerials << pending.record.serial;
            if (filter.passes(pending.record))
                out.pending.append({*journal, unstoredSummary(pending)});
        } catch (const text::Failure &failure) {
            out.failure = failure.message();
        }
    }
    if (const qsizetype aside = unreadableJournals().size(); aside > 0 && out.failure.isEmpty())
        out.failure = QStringLiteral("%1 downloads that waited cannot be read back; their journals are kept, not stored, in %2")
                          .arg(aside)
                          .arg(QDir::toNativeSeparators(unreadableFolder()));
    try {
        const Archive archive(settings);
        out.serials = archive.serials();
        out.downloads = archive.downloads(filter);
        out.stamp = listingStamp(archive, journals);
    } catch (const text::Failure &failure) {
        out.failure = failure.message();
    }
    for (const QString &serial : pendingSerials)
        if (!out.serials.contains(serial))
            out.serials << serial;
    out.serials.sort();
    return out;
}

ReadDownload readDownload(const ArchiveSettings &settings, qint64 id, const QString &journal)
{
    ReadDownload out;
    if (id == 0) {
        PendingDownload pending = readJournal(journal);
        out.title = downloadTitle(unstoredSummary(pending));
        out.store = std::move(pending.store);
        out.record = std::move(pending.record);
        return out;
    }
    const DownloadSummary read = Archive(settings).load(id, out.store);
    out.record = read.record;
    out.title = downloadTitle(read);
    return out;
}

} // namespace lmrk::archive
