#pragma once

#include "ArchiveSettings.h"
#include "exchanges/DownloadRecord.h"

#include <QDateTime>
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
    int entries = 0;  // entries of all its files, or records of a debug listing
};

// A download as the user is told about it: "download 12 of LR-04711, 2026-12-12 14:03",
// the serial without the spaces and line end around it, the start in local time.
QString downloadTitle(const DownloadSummary &download);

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
    std::optional<QString> serial; // exactly as the instrument sent it
    QDateTime from;                // started at or after
    QDateTime until;               // started before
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
    // overwritten.
    explicit Archive(const ArchiveSettings &settings);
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
    // Returns the id of the download.
    qint64 store(const exchanges::DownloadRecord &record, const store::LogStore &store);

    // The downloads the filter lets through, newest first (raw lines left empty).
    QList<DownloadSummary> downloads(const DownloadFilter &filter = {}) const;

    // The serial numbers that have downloads, in order.
    QStringList serials() const;

    // One download with its raw lines; nullopt when there is no such download.
    std::optional<DownloadSummary> download(qint64 id) const;

    // The files of one download by slot.
    QList<ArchivedFile> files(qint64 id) const;

    // Fills `store` exactly as the download left it (files, entries, debug records,
    // counters); SelectedFile stays. On a Failure `store` is unchanged.
    DownloadSummary load(qint64 id, store::LogStore &store) const;

    // Deletes a download and the files no other download has; false when there was none.
    bool remove(qint64 id);

private:
    void probeSqliteFile();

    QString m_where;
    QString m_connection;
    QSqlDatabase m_db;
};

} // namespace lmrk::archive
