#pragma once

#include <QCoroTask>

#include "archive/PendingDownloads.h"
#include "reports/DownloadExport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lmrk::link {
class StatusList;
}
namespace lmrk::store {
class LogStore;
}
namespace lmrk::exchanges {
struct DownloadRecord;
}

namespace lmrk::session {

inline const QString kDefaultExportName = QStringLiteral("{serial}_{date}_{time}{partial}");

// What the settings group "Export" asks: every download that brought a listing written
// to `folder` as each of `kinds`, under a name from `namePattern`.
struct AutoExportSettings
{
    QString folder;                   // absolute; empty: no automatic export
    QList<reports::ExportKind> kinds; // in the order the settings name them
    QStringList unknownKinds;         // named in the settings but not known here
    QString namePattern = kDefaultExportName;

    static AutoExportSettings fromUserSettings();
    bool active() const { return !folder.isEmpty() && !kinds.isEmpty(); }
};

// What the fields of a name pattern stand for.
struct ExportNameFields
{
    QString serial;
    QDateTime started; // local time of the download's start
    std::optional<qint64> archiveId;
    QString port;
    QString host;
    bool partial = false; // the download was cut short before the listing's end
};

// The file name, without its suffix, that `pattern` gives: {serial}, {date} (yyyy-MM-dd),
// {time} (HHmmss), {id} (the archive's id, "pending" while it has none), {port}, {host}
// and {partial} ("_partial" for a download cut short, else nothing) are replaced, and the whole is made a safe file name (text::safeFileName), so
// neither the instrument nor the pattern can choose another folder.
QString exportName(const QString &pattern, const ExportNameFields &fields);

// The name each kind adds to the pattern's: ".txt" for the saved datalog (it opens
// again), "_report.txt", ".csv" and "_semicolon.csv".
QString exportSuffix(reports::ExportKind kind);

// What became of automatic exports. Each file is named by the path it has (written) or
// is to have (waiting, failed: its folder and the name its pattern gave).
struct AutoExported
{
    QStringList written;  // the files written, in the order of the kinds
    QStringList waiting;  // files that could not be written: they wait on this PC for a later try
    QStringList failed;   // files neither written nor kept to wait: lost to the automatic export
    QStringList dropped;  // files that waited and were dropped, as asked
    QString whyWaiting;   // why files could not be written, when any wait
    bool waitingForGood = false; // that reason does not pass by itself (a right, a name, a folder
                                 // the settings no longer name): someone has to act
    QStringList foldersNoLongerNamed; // folders files wait for that the settings no longer name
    QString whyFailed;    // why files were lost, or a waiting file could not be read, moved or
                          // removed; empty when nothing failed

    // A failure the user must see: files lost, or files that wait for good.
    bool needsAttention() const { return !failed.isEmpty() || !whyFailed.isEmpty() || (!waiting.isEmpty() && waitingForGood); }

    // Adds what a later step did (the reasons of the first step that had any are kept).
    void add(const AutoExported &later);
};

// Writes each kind of `settings` of a finished download into its folder, never over a
// file that exists (a name that is taken gets "-2", "-3", …). A file that cannot be
// written there (a share that is away, a full disk) is kept in this PC's data folder
// and written by writeWaitingExports(), once; one that can be neither written nor kept
// is failed, a failure told to `status`. Files a program that stopped left half-written
// in the folder go first. What was written and what waits is told to `status`: a warning
// while the reason may pass by itself, a failure when it will not. Does nothing unless
// settings.active().
AutoExported exportDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                            std::optional<qint64> archivedAs, link::StatusList &status,
                            const AutoExportSettings &settings = AutoExportSettings::fromUserSettings());

// Writes the exports that wait, oldest first, each exactly once, into the folder each
// was made for; tells `status` what was written and what still waits (nothing when none
// waited). With `dropUnwritable`, an export that cannot be written now is removed from
// the waiting ones instead (dropped). Files left half-written by a program that stopped
// go first, in the folders of the settings and of the waiting exports. Another program
// writing them at the same time is left to it.
AutoExported writeWaitingExports(link::StatusList &status, bool dropUnwritable = false);

// After a download: writeWaitingExports(), exportDownload() of each download `recovered`
// with it, then of this one when it brought a listing, on a thread of their own while
// this awaits them, so that a slow share never stops a window or a signal. `status` is
// told on the caller's thread once they are done; `record`, `store` and `status` must
// outlive it, and `store` must not change meanwhile. Gives what all did, so that what
// waits counts every file that waits.
QCoro::Task<AutoExported> exportAfterDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                              std::optional<qint64> archivedAs, link::StatusList &status,
                                              QList<archive::RecoveredDownload> recovered = {});

// The automatic export of downloads stored from the journals of programs that stopped
// (archive::SyncResult::recovered), as each download would have made it, on a thread of
// its own as exportAfterDownload().
QCoro::Task<AutoExported> exportRecovered(QList<archive::RecoveredDownload> recovered, link::StatusList &status);

// Where exports wait: a folder of this PC's data folder.
QString waitingExportsFolder();

} // namespace lmrk::session
