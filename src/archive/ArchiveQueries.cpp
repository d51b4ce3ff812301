/*
 * Answers the archive browser's questions: the listing of downloads still waiting in journals and
 * of those stored, the stamp a later look compares to notice a change, and one download read
 * whole. readListing reads the journals first, then the archive the settings name, then this PC's
 * own archive when that was asked for or when a team archive could not be read. A listing read
 * from this PC's own archive gets the local mark at the front of its stamp, so switching between
 * the two archives counts as a change. readListing keeps archive failures in its answer, while
 * currentStamp and readDownload let them rise.
 */
#include "ArchiveQueries.h"

#include "JournalLock.h"
#include "text/Failure.h"

#include <QDir>

namespace lmrk::archive {

namespace {

// Marks the stamp of a list read from this PC's own archive in place of the team
// archive: the team archive back is a change.
const QString kLocalStamp = QStringLiteral("local|");

// Each journal adds "|name", plus " now" while it is being written; journals a and b, with b still
// downloading, give "|a|b now", so a download that ends changes the stamp.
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

// A team archive that cannot be read is replaced by this PC's own archive, with the local mark, as
// readListing does, so both give the same stamp; with an SQLite archive the failure rises
// unchanged.
QString currentStamp(const ArchiveSettings &settings)
{
    try {
        return listingStamp(Archive(settings), pendingJournals());
    } catch (const text::Failure &) {
        if (!settings.isPostgres())
            throw;
    }
    return kLocalStamp + listingStamp(Archive(settings.local()), pendingJournals());
}

ArchiveSettings sourceSettings(const ArchiveSettings &settings, Source source)
{
    return source == Source::Local ? settings.local() : settings;
}

QString Listing::failure() const
{
    if (!archiveFailure.isEmpty() && !localArchive.isEmpty())
        return QStringLiteral("%1; showing this PC's own downloads from %2").arg(archiveFailure, QDir::toNativeSeparators(localArchive));
    if (!archiveFailure.isEmpty())
        return archiveFailure;
    // Only the last journal that could not be read is shown; the others stay in `unread`.
    if (!unread.isEmpty())
        return unread.constLast();
    if (!setAside.isEmpty())
        return QStringLiteral("%1 downloads that waited cannot be read back; their journals are kept, not stored, in %2")
            .arg(setAside.size())
            .arg(QDir::toNativeSeparators(unreadableFolder()));
    return {};
}

Listing readListing(const ArchiveSettings &settings, const DownloadFilter &filter, Source source)
{
    Listing out;
    const QStringList journals = pendingJournals();
    // Taken before the journals are read: a download that ends or stops meanwhile is a
    // change the next look sees.
    const QString journalsSeen = journalsStamp(journals);
    // Every readable journal gives its instrument, even one the filter rejects, so the instrument
    // list also offers downloads that are still waiting.
    QStringList pendingSerials;
    for (const QString &journal : journals) {
        try {
            const PendingDownload pending = readJournal(journal);
            pendingSerials << pending.record.serial;
            if (filter.passes(pending.record))
                out.pending.append({journal, unstoredSummary(pending)});
        } catch (const text::Failure &failure) {
            // A journal that cannot be read is noted and skipped; the other journals are still
            // listed.
            out.unread << failure.message();
        }
    }
    out.setAside = unreadableJournals();
    // `marks`: this PC's own archive in place of the team archive, with what reached it.
    const auto read = [&](const ArchiveSettings &from, bool marks) {
        const Archive archive(from);
        out.serials = archive.serials();
        out.downloads = archive.downloads(filter);
        out.deleteRefused = archive.whyNotDelete();
        out.stamp = archive.changeStamp() + journalsSeen;
        if (marks)
            out.forwarded = archive.forwarded();
        return archive.where();
    };
    const bool team = settings.isPostgres();
    // Without a team archive there is nothing to fall back on, so this one read serves both
    // sources; with a team archive only Source::Settings tries it first.
    if (source == Source::Settings || !team) {
        try {
            read(sourceSettings(settings, source), false);
        } catch (const text::Failure &failure) {
            out.archiveFailure = failure.message();
        }
    }
    // The two archives' failures are joined into one message, and localArchive is cleared so that
    // failure() does not claim this PC's downloads are being shown.
    if (team && (source == Source::Local || !out.archiveFailure.isEmpty())) {
        try {
            out.localArchive = read(settings.local(), true);
            out.stamp.prepend(kLocalStamp);
        } catch (const text::Failure &failure) {
            out.localArchive.clear();
            out.archiveFailure = out.archiveFailure.isEmpty()
                ? failure.message()
                : QStringLiteral("%1; this PC's own archive cannot be read either: %2").arg(out.archiveFailure, failure.message());
        }
    }
    // The serials of waiting downloads are added without duplicates, then everything is sorted.
    for (const QString &serial : pendingSerials)
        if (!out.serials.contains(serial))
            out.serials << serial;
    out.serials.sort();
    return out;
}

ReadDownload readDownload(const ArchiveSettings &settings, qint64 id, const QString &journal, Source source)
{
    ReadDownload out;
    // An id of 0 means the download waiting in `journal`, read back from that journal; any other
    // id is a stored download of `source`.
    if (id == 0) {
        PendingDownload pending = readJournal(journal);
        out.title = downloadTitle(unstoredSummary(pending));
        out.store = std::move(pending.store);
        out.record = std::move(pending.record);
        return out;
    }
    const DownloadSummary read = Archive(sourceSettings(settings, source)).load(id, out.store);
    out.record = read.record;
    out.title = downloadTitle(read);
    return out;
}

} // namespace lmrk::archive
