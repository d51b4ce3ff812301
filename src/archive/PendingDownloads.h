#pragma once

#include "ArchiveSettings.h"
#include "Sql.h"
#include "exchanges/DownloadRecord.h"
#include "store/LogStore.h"

#include <QString>
#include <QStringList>

// Downloads whose journal is not yet in the archive: read back, and stored once the
// archive takes them.
namespace lmrk::archive {

// The outcome of a download whose program stopped before it ended (its journal has no
// end mark).
inline const QString kRecoveredOutcome = QStringLiteral("recovered after the program stopped");

// The journal files in journalFolder(), oldest first.
QStringList pendingJournals();

// A pending download as its journal holds it.
struct PendingDownload
{
    QString id;
    exchanges::DownloadRecord record; // rawLines: every reply the journal holds
    store::LogStore store;            // filled from those replies as the download filled it
};

// Reads a journal. One without an end mark ended when the file was last written, with
// kRecoveredOutcome; a last line cut off by the crash is kept as it came. Raises a
// text::Failure when the file cannot be read.
PendingDownload readJournal(const QString &path);

struct SyncResult
{
    int stored = 0;  // stored now, or found already stored
    int left = 0;    // still pending
    QString failure; // why the archive took no more; empty when it took all it was given
};

// Stores the pending downloads in the archive `settings` names, oldest first, each once
// (its id is kept with it), removing each journal once it is stored. A journal another
// program is writing or storing is left to it and counted as left; a journal that holds
// no listing (the instrument never sent one) is removed, as such a download is never
// kept. Stops at the first failure of the archive. Once `stopped` says so, it stores no
// more (the rest is left) and ends a wait for another program's write.
SyncResult storePending(const ArchiveSettings &settings, const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
