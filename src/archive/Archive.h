#pragma once

#include "ArchiveSettings.h"
#include "AuditTrail.h"
#include "History.h"
#include "LimitsInForce.h"
#include "Signatures.h"
#include "Sql.h"
#include "exchanges/DownloadRecord.h"
#include "text/Failure.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::archive {

// One archived download as the lists show it. `record` holds everything the download
// recorded; its rawLines are filled by Archive::download() and Archive::load() only.
struct DownloadSummary
{
    qint64 id = 0;
    exchanges::DownloadRecord record;
    int files = 0;    // files in slots 1..FilesDownloaded
    int newFiles = 0; // of those, the ones no earlier download had brought
    int entries = 0;  // entries of all its files, or the debug records that arrived
    bool beingDownloaded = false; // one that waits for the archive because it still runs
    QString role;       // the archive role that stored it (PostgreSQL; empty on SQLite or unknown)
    QString rawSha256;  // rawLinesSha256() of its raw lines when stored; empty when unknown
    QDateTime deletedUtc; // when it was marked deleted; invalid while it is not
    QString deletedBy;    // who marked it deleted: the archive role, or on SQLite the OS user
    QString digest;       // downloadDigest() of its row when stored (Digest.h)
    QString deletedReason; // why, as the one who deleted it said
};

// A download as the user is told about it: "download 12 of LR-04711, 2026-12-12 14:03"
// ("pending download of ..." for one that waits for the archive), the start in local time.
QString downloadTitle(const DownloadSummary &download);

// How a download ended as the lists say it ("Complete", "Cut short: ..."), or that it is
// being downloaded now.
QString listedOutcome(const DownloadSummary &download);

// Where a download was made and who stored it, each field named for the front ends
// ("Host", "User", "Role", "Program", "Time zone", "Raw lines SHA-256"), "unknown" where
// it was not recorded (downloads stored before it was kept; the role on SQLite).
QList<std::pair<QString, QString>> provenanceFields(const DownloadSummary &download);

struct PendingDownload;

// A download that waits for the archive as the lists show it: id 0, no new files counted.
DownloadSummary unstoredSummary(const PendingDownload &pending);

// One file of an archived download.
struct ArchivedFile
{
    int slot = 0; // 0 for the entries that came before the first file header
    qint16 fileNr = 0;
    QString loggedOn; // the date text as received, without the padding of its field
    int entries = 0;
    bool isNew = false; // first stored by this download
};

// Which downloads to list. An empty field does not filter.
struct DownloadFilter
{
    std::optional<QString> serial; // a serial number as downloads keep it (exchanges::serialNumber)
    QDateTime from;                // started at or after
    QDateTime until;               // started before
    bool deleted = false;          // the downloads marked deleted, instead of the others

    // Whether a download that waits for the archive passes, as a stored one would.
    bool passes(const exchanges::DownloadRecord &record) const;
};

// The files of a download that waits for the archive, as files() would give them once it
// is stored (none counted as new: that is known only then).
QList<ArchivedFile> unstoredFiles(const PendingDownload &pending);

// archive grant named a role that the PostgreSQL server does not have.
class NoSuchRole : public text::Failure
{
public:
    using text::Failure::Failure;
};

// The archive of downloads on SQLite or PostgreSQL. Each object has a connection of its
// own, used on the thread that made it and closed when it goes; several objects and
// several programs can use one archive at once. Every operation raises a text::Failure
// whose message says what could not be done, naming the archive, and why; nothing in
// the archive is changed then.
//
// Instrument text (serial, raw lines, dates, stamps) is one byte per character, as the
// link delivers it, and is kept as those bytes, so every byte comes back unchanged.
class Archive
{
public:
    // Opens the archive the settings name: creates an SQLite file (and its folder) on
    // first use and sets up an empty database. A file that is not a database, a database
    // of something else, a damaged one or one written by a newer LMRK is refused, never
    // overwritten. An SQLite file gets a quick integrity check the first time this
    // process opens it. Once a damaged database has been met (here or by any operation),
    // the archive is refused for the rest of the run and raises sql::Damaged. `stopped`
    // ends a store() that waits for another program's write.
    explicit Archive(const ArchiveSettings &settings, sql::StopCheck stopped = {});
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // The archive as messages name it.
    QString where() const { return m_where; }

    // Stores a datalog or debug download in one transaction: the record, every file of
    // `store` (slot 0 when it holds entries, slots 1..FilesDownloaded) with its entries,
    // the debug records of a debug listing, and the store's counters. A file this
    // instrument already brought (same serial, file number, date text and entries) is
    // stored once and counted as new by the download that brought it first.
    // `downloadId`, when given, is the download's own id (its journal's): a download
    // with that id already stored is not stored again, also when two programs try at once.
    // Returns the id of the download in the archive.
    qint64 store(const exchanges::DownloadRecord &record, const store::LogStore &store, const QString &downloadId = {});

    // The downloads the filter lets through, in the order they were stored (by id, the
    // newest last; raw lines left empty).
    QList<DownloadSummary> downloads(const DownloadFilter &filter = {}) const;

    // The serial numbers that have downloads, in order.
    QStringList serials() const;

    // A cheap value that changes whenever a download is stored or deleted (by any
    // program): the number of downloads and the newest row, so that a list is read again
    // only when something changed.
    QString changeStamp() const;

    // One download with its raw lines, also one marked deleted (deletedUtc says so);
    // nullopt when there is no such download.
    std::optional<DownloadSummary> download(qint64 id) const;

    // The events of the audit trail that concern `subject` (all of them when it names
    // nothing), oldest first.
    QList<audit::Event> auditTrail(const audit::Subject &subject = {}) const;

    // The files of one download by slot.
    QList<ArchivedFile> files(qint64 id) const;

    // Fills `store` exactly as the download left it (files, entries, debug records,
    // counters). On a Failure `store` is unchanged.
    DownloadSummary load(qint64 id, store::LogStore &store) const;

    // Marks a download deleted with `reason` (not empty): an event of the audit trail that
    // stamps who (the connection's role on PostgreSQL, the operating-system user on
    // SQLite) and when. The download is kept, but no list, no history and no serial shows
    // it. False when there is no such download not yet deleted. Raises a Failure naming
    // who can when this role may only read, or when the reason is empty.
    bool markDeleted(qint64 id, const QString &reason);

    // Takes a download's deletion back with `reason`, an event beside the delete's; false
    // when there is no such deleted download.
    bool restore(qint64 id, const QString &reason);

    // Empty when this connection may mark downloads deleted and restore them; else why
    // not and who can (a read-only role on PostgreSQL).
    QString whyNotDelete() const;

    // Removes for good the downloads marked deleted before `before`, and the files no
    // other download has, and records that as an event; how many went. On PostgreSQL only the owner of the tables may:
    // anyone else gets a Failure that names it.
    int purge(const QDateTime &before);

    // The history of the instrument `serial` within `range` (see History), read in a few
    // statements whatever the number of downloads.
    History history(const QString &serial, const HistoryRange &range = {}) const;

    // The full check: every page and index of an SQLite file, and on either database
    // every download (deleted ones and debug listings too) rebuilt from what was received
    // and compared with every row a reader uses, its raw lines with their SHA-256 and its
    // row with its digest (DownloadEvidence.h). The problems found, the first fault of
    // each download that has one ("download 3, file 2, entry 17: reading 96.7 stored,
    // 91.7 received"); empty when there are none. Changes nothing.
    QStringList check();

    // What archive grant gives a role.
    enum class Access {
        StoreAndMarkDeleted, // read, store, mark deleted or restore (no row is ever erased), and sign
        Review,              // read and sign
        ReadOnly,            // read only
    };

    // PostgreSQL: gives the role `role` what a PC's own role needs to use the archive
    // (`access`; never a right to change the tables or erase a row) in place of what it
    // had, as the owner of the tables may; with a `fullName`, also the name its
    // signatures carry (the role's comment). The owner sets up and migrates the tables and
    // purges; any number of such roles write to them. Raises a NoSuchRole when the server
    // has no such role, a Failure on SQLite, where there are no roles.
    void grant(const QString &role, Access access = Access::StoreAndMarkDeleted, const QString &fullName = {});

    // The signatures of download `id`, oldest first, each valid or not (Signatures.h).
    QList<Signature> signatures(qint64 id) const;

    // The limits in force, as the "limits set" events of the audit trail left them.
    LimitsInForce limits() const;

    // Appends a "limits set" event: `serial`'s limits (an empty serial: the default's)
    // are `limits` from now on, or with `cleared` taken away, for `reason`. Who and when
    // are the archive's: on PostgreSQL the server stamps its session role and clock (the
    // owner's function lmrk_set_limits), on SQLite the program the operating-system user
    // and the PC's clock. Raises a Failure naming who can when this role may only read.
    void setLimits(const QString &serial, const analysis::Limits &limits, bool cleared, const QString &reason);

    // Empty when this connection may set limits; else why not and who can.
    QString whyNotSetLimits() const;

    // This PC's own archive: its copy of a team archive's limits, and when it was taken
    // (invalid, and no limits, when it keeps none).
    std::pair<LimitsInForce, QDateTime> limitsCopy() const;

    // Keeps `limits` as this PC's copy of the team archive's, taken now, in place of the
    // copy it had.
    void keepLimitsCopy(const LimitsInForce &limits);

    // This PC's own archive as the outbox of a team archive (Outbox.h): the downloads
    // not yet forwarded, oldest first.
    QList<qint64> unforwarded() const;

    // The download's own id, which makes storing it in another archive idempotent; one
    // is given (and kept) to a download stored without one.
    QString forwardingId(qint64 id);

    // Records that download `id` has reached the team archive as `teamId`, now; a mark
    // already there (another program forwarded it too) is kept.
    void markForwarded(qint64 id, qint64 teamId);

    // A store() this archive refused (sql::Refused) in the program's words: "the team
    // archive refused it: the role reviewer may only read; it stays on this PC; the
    // archive's owner can run lmrk-cli archive grant reviewer"; `serverSaid` (the
    // server's reason) follows where the role's rights do not tell why.
    QString whyRefused(const QString &serverSaid) const;

    // The downloads that have reached the team archive: id here -> id there.
    QHash<qint64, qint64> forwarded() const;

private:
    void quickCheck();
    QStringList rebuildProblems(const QString &what, QSet<qint64> &faulty) const;
    void closeConnection();
    // PostgreSQL: this connection's role when it may not call the owner's function
    // `function` (one of audit::pcFunctions()), with the owner of the tables; nullopt when
    // it may, and always on SQLite.
    struct ReadOnlyRole
    {
        QString role;
        QString owner;
    };
    std::optional<ReadOnlyRole> readOnlyFor(const QString &function) const;

    // Runs `step`; a damaged database refuses this archive for the rest of the run.
    template <typename Step>
    auto guarded(Step step) const
    {
        try {
            return step();
        } catch (const sql::Damaged &) {
            refuseDamaged();
            throw;
        }
    }
    void refuseDamaged() const;

    QString m_where;
    sql::StopCheck m_stopped;
    std::chrono::milliseconds m_lockWait;
    QString m_connection;
    QSqlDatabase m_db;
};

} // namespace lmrk::archive
