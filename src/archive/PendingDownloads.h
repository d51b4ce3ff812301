#pragma once

#include "ArchiveSettings.h"
#include "JournalFile.h"
#include "Sql.h"
#include "exchanges/DownloadRecord.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QList>
#include <QString>
#include <QStringList>

// Downloads whose journal is not yet in the archive: read back, and stored once the
// archive takes them.
namespace lmrk::archive {

// The outcome of a download whose program stopped before it ended (its journal has no
// end line).
inline const QString kRecoveredOutcome = QStringLiteral("recovered after the program stopped");
// What a download still running is taken as when its journal is read meanwhile: it has
// not ended, and it is never taken for one whose program stopped.
inline const QString kBeingDownloadedOutcome = QStringLiteral("still being downloaded when its journal was read");
// The outcome of a download whose journal could not be written to its end.
inline const QString kUnwrittenOutcome = QStringLiteral("its journal could not be written to the end (disk full?); "
                                                        "recovered what it holds");

// What the outcome of a recovered download adds when its journal ended in a record that
// was not whole (a power cut inside a write): that record is left out.
inline const QString kTornRecord = QStringLiteral("; the last record was torn");

// The journal files in journalFolder(), oldest first.
QStringList pendingJournals();

// Those of them that wait for the archive: without the downloads a program still runs.
QStringList journalsWaiting();

// Where journals that cannot be rebuilt are kept aside, each with a file NAME.reason
// that says why: journalFolder()/unreadable.
QString unreadableFolder();

struct UnreadableJournal
{
    QString path;
    QString reason;
};
// The journals kept aside, oldest first.
QList<UnreadableJournal> unreadableJournals();

// A pending download as its journal holds it.
struct PendingDownload
{
    QString id;
    exchanges::DownloadRecord record; // as the live download made it
    store::LogStore store;            // filled as the live download filled it
    bool exact = true;                // false for an older journal, read by guessing from its replies
    bool beingDownloaded = false;     // it has no end yet, and its program still runs it
    bool lastRecordTorn = false;      // the file ended inside a record, which was left out
    bool programStopped = false;      // it has no end: its program stopped before it could export it
};

// A download stored from the journal of a program that stopped before it ended, as it
// was stored: what its program would have exported.
struct RecoveredDownload
{
    qint64 id = 0; // in this PC's own archive
    exchanges::DownloadRecord record;
    store::LogStore store;
};

// Reads a journal and rebuilds its download by playing its records through the
// download's own reading. One with an end line has the outcome it recorded; one without
// ended when the file was last written, with kRecoveredOutcome (kUnwrittenOutcome when
// it could not be written to the end), unless its program still writes it: then it is
// beingDownloaded, with kBeingDownloadedOutcome, as far as it has come. A last record
// without its line feed is torn: it is left out, never read as far as it goes, and the
// outcome's reason ends in kTornRecord. Raises a JournalNotRebuilt when it cannot be
// rebuilt, a text::Failure when the file cannot be read.
PendingDownload readJournal(const QString &path);

struct SyncResult
{
    int stored = 0;    // stored now, or found already stored
    int left = 0;      // still pending, for this program to store (or forward) later
    int elsewhere = 0; // held by another live program, which stores it
    int downloading = 0; // being downloaded by a live program, which stores it when it ends
    QStringList setAside; // journals that could not be rebuilt and were kept aside now
    QList<RecoveredDownload> recovered; // stored now from the journals of programs that stopped, oldest first
    QString failure;   // why the archive took no more; empty when it took all it was given
    bool refused = false; // the team archive refused this PC's role (Forwarded::refused)
};

// Stores the pending downloads in this PC's own archive (settings.local()), oldest first,
// each once (its id is kept with it), removing each journal only once the archive has
// committed it. A journal another live program holds is left to it (counted downloading
// while its download runs, elsewhere while it is stored); one that cannot be rebuilt is
// moved to unreadableFolder() with its reason; one that holds no listing (the instrument
// never sent one) is removed, as such a download is never kept, unless its last record
// was torn (it may have been the listing's start): that one is moved aside too. Stops at the first
// failure of the archive. Once `stopped` says so, it stores no more (the rest is left).
SyncResult storeJournals(const ArchiveSettings &settings, const sql::StopCheck &stopped = {});

// storeJournals(), then, with a team archive, forwardDownloads() (Outbox.h). With a team
// archive, stored and left count what has reached it now and what has not yet (in a
// journal or only in this PC's archive); failure says why the first step that failed
// took no more.
SyncResult storePending(const ArchiveSettings &settings, const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
