#pragma once

#include "Archive.h"
#include "ArchiveSettings.h"
#include "store/LogStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What the archive browser asks, on the archive's worker: the list, a look for changes, a
// download read whole. Each raises a text::Failure, or says it in its answer, as noted.
namespace lmrk::archive {

// What the list shows: the downloads that wait (their journals, newest first), then the
// stored ones; the instruments of both; the stamp a look compares; what went wrong.
struct Listing
{
    QList<std::pair<QString, DownloadSummary>> pending;
    QStringList serials;
    QList<DownloadSummary> downloads;
    QString stamp;
    QString failure;
};

// The downloads that wait are listed also when the archive cannot be reached (`failure`
// says why); raises nothing.
Listing readListing(const ArchiveSettings &settings, const DownloadFilter &filter);

// What a look for changes compares: the archive's stamp and the journals waiting.
QString listingStamp(const Archive &archive, const QStringList &journals);

// A download read whole, for the main window or a file.
struct ReadDownload
{
    store::LogStore store;
    exchanges::DownloadRecord record;
    QString title;
};

// The stored download `id`, or with id 0 the one waiting in `journal`; raises a Failure.
ReadDownload readDownload(const ArchiveSettings &settings, qint64 id, const QString &journal);

} // namespace lmrk::archive
