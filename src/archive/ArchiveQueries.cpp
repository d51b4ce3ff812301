#include "ArchiveQueries.h"

#include "JournalLock.h"
#include "text/Failure.h"

#include <QDir>

namespace lmrk::archive {

namespace {

QString journalsStamp(const QStringList &journals)
{
    QString out;
    for (const QString &journal : journals)
        out += QLatin1Char('|') + journal + (JournalLock::isBeingWritten(journal) ? QStringLiteral(" now") : QString());
    return out;
}

} // namespace

QString listingStamp(const Archive &archive, const QStringList &journals)
{
    return archive.changeStamp() + journalsStamp(journals);
}

QString Listing::failure() const
{
    if (!archiveFailure.isEmpty())
        return archiveFailure;
    if (!unread.isEmpty())
        return unread.constLast();
    if (!setAside.isEmpty())
        return QStringLiteral("%1 downloads that waited cannot be read back; their journals are kept, not stored, in %2")
            .arg(setAside.size())
            .arg(QDir::toNativeSeparators(unreadableFolder()));
    return {};
}

Listing readListing(const ArchiveSettings &settings, const DownloadFilter &filter)
{
    Listing out;
    const QStringList journals = pendingJournals();
    // Taken before the journals are read: a download that ends or stops meanwhile is a
    // change the next look sees.
    const QString journalsSeen = journalsStamp(journals);
    QStringList pendingSerials;
    for (const QString &journal : journals) {
        try {
            const PendingDownload pending = readJournal(journal);
            pendingSerials << pending.record.serial;
            if (filter.passes(pending.record))
                out.pending.append({journal, unstoredSummary(pending)});
        } catch (const text::Failure &failure) {
            out.unread << failure.message();
        }
    }
    out.setAside = unreadableJournals();
    try {
        const Archive archive(settings);
        out.serials = archive.serials();
        out.downloads = archive.downloads(filter);
        out.deleteRefused = archive.whyNotDelete();
        out.stamp = archive.changeStamp() + journalsSeen;
    } catch (const text::Failure &failure) {
        out.archiveFailure = failure.message();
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
