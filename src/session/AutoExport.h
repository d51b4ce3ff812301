#pragma once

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

inline const QString kDefaultExportName = QStringLiteral("{serial}_{date}_{time}");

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
};

// The file name, without its suffix, that `pattern` gives: {serial}, {date} (yyyy-MM-dd),
// {time} (HHmmss), {id} (the archive's id, "pending" while it has none), {port} and
// {host} are replaced, and the whole is made a safe file name (text::safeFileName), so
// neither the instrument nor the pattern can choose another folder.
QString exportName(const QString &pattern, const ExportNameFields &fields);

// The name each kind adds to the pattern's: ".txt" for the saved datalog (it opens
// again), "_report.txt", ".csv" and "_semicolon.csv".
QString exportSuffix(reports::ExportKind kind);

// What became of a download's automatic export.
struct AutoExported
{
    QStringList written; // the files written, in the order of the kinds
    int waiting = 0;     // files that could not be written and wait for a later try
    QString whyWaiting;  // why they could not be written, when any wait
};

// Writes each kind of `settings` of a finished download into its folder, never over a
// file that exists (a name that is taken gets "-2", "-3", …). A file that cannot be
// written there (a share that is away, a full disk) is a warning, not a failure: it is
// kept in this PC's data folder and written by writeWaitingExports(), once. What was
// written and what waits is told to `status`. Does nothing unless settings.active().
AutoExported exportDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                            std::optional<qint64> archivedAs, link::StatusList &status,
                            const AutoExportSettings &settings = AutoExportSettings::fromUserSettings());

// Writes the exports that wait, oldest first, each exactly once; tells `status` what
// was written and what still waits (nothing when none waited). Another program writing
// them at the same time is left to it.
AutoExported writeWaitingExports(link::StatusList &status);

// After a download: writeWaitingExports(), then exportDownload() when it brought a
// listing, on a thread of their own while this waits with the caller's events running,
// so that a slow share never stops a window or a signal. `status` is told on the
// caller's thread once they are done; `store` must not change meanwhile.
AutoExported exportAfterDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                 std::optional<qint64> archivedAs, link::StatusList &status);

// Where exports wait: a folder of this PC's data folder.
QString waitingExportsFolder();

} // namespace lmrk::session
