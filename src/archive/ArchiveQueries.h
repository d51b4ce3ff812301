#pragma once

#include "Archive.h"
#include "ArchiveSettings.h"
#include "PendingDownloads.h"
#include "store/LogStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What the archive browser asks, on the archive's worker: the list, a look for changes, a
// download read whole. Each raises a text::Failure, or says it in its answer, as noted.
namespace lmrk::archive {

// What the lists show: the downloads not stored yet (their journals, oldest first; those
// still being downloaded among them), the stored ones (by id, the newest last); the
// instruments of both; the stamp a look compares; what went wrong.
struct Listing
{
    QList<std::pair<QString, DownloadSummary>> pending; // journal, download
    QStringList serials;
    QList<DownloadSummary> downloads;
    QString stamp;
    QStringList unread;                // why journals could not be read; they stay where they are
    QList<UnreadableJournal> setAside; // journals that could not be rebuilt, kept aside
    QString archiveFailure;            // why the archive could not be read; empty when it was
    // Where downloads, serials and stamp come from when it is this PC's own archive in
    // place of the team archive (asked for, or the team archive could not be read);
    // empty when they come from the archive the settings name.
    QString localArchive;
    QHash<qint64, qint64> forwarded; // then: which of them have reached the team archive (id here -> id there)
    QString deleteRefused;             // Archive::whyNotDelete()

    // The one failure a list shows: the archive's (and, when this PC's own archive is
    // shown in its place, that it is), else the last journal that could not be read,
    // else the journals kept aside; empty when all went well.
    QString failure() const;
};

// Which archive a question reads: the one the settings name (this PC's own when the team
// archive cannot be read, for a list), or this PC's own.
enum class Source { Settings, Local };

// The downloads not stored yet are listed also when the archive cannot be reached
// (archiveFailure says why); with a team archive that cannot be read, the downloads of
// this PC's own archive are listed in its place (localArchive says so). Raises nothing.
Listing readListing(const ArchiveSettings &settings, const DownloadFilter &filter, Source source = Source::Settings);

// What a look for changes compares: the archive's stamp, the journals waiting, and which
// of them are being downloaded (a download that ends or whose program stops is a change).
QString listingStamp(const Archive &archive, const QStringList &journals);

// The stamp readListing() would give now; raises a Failure when neither the archive nor
// (with a team archive) this PC's own can be read.
QString currentStamp(const ArchiveSettings &settings);

// A download read whole, for the main window or a file.
struct ReadDownload
{
    store::LogStore store;
    exchanges::DownloadRecord record;
    QString title;
};

// The stored download `id` of `source`, or with id 0 the one waiting in `journal`;
// raises a Failure.
ReadDownload readDownload(const ArchiveSettings &settings, qint64 id, const QString &journal, Source source = Source::Settings);

// The archive `source` names: the settings' own, or this PC's own archive.
ArchiveSettings sourceSettings(const ArchiveSettings &settings, Source source);

} // namespace lmrk::archive
