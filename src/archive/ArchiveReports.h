#pragma once

#include "Archive.h"
#include "ArchiveQueries.h"
#include "TeamLimits.h"
#include "reports/ReportText.h"

#include <QLocale>

namespace lmrk::archive {

// What every front end's report says of where its logs came from, made here once so
// that the window, the browser, the history window and lmrk-cli print the same.

// A stored download: the subject downloadTitle() gives, its provenance (id, archive
// `where`, port, host, user, role, program, time zone, start and end in UTC, outcome,
// files, SHA-256 of its raw lines, digest), `signatures` (none: "not signed") and a foot
// with its id and digest.
reports::ReportText downloadReportText(const DownloadSummary &download, const QString &where,
                                       const QList<reports::ReportSignature> &signatures);

// Loads the stored download `id` of `archive` into `store` and gives its report's text,
// with its signatures;
// nullopt, `store` unchanged, when the archive has no such download. Raises a Failure.
std::optional<reports::ReportText> storedDownloadReport(const Archive &archive, qint64 id, store::LogStore &store);

// Logs that were never stored (opened from a file, a download not kept): the report says
// so, with `source` ("opened from readings.csv"), instead of a provenance.
reports::ReportText unstoredReportText(const QString &serial, const store::LogStore &store, const QString &source);

// What the report of a download that waits on this PC in its journal says of its source.
QString waitingReportSource(const QString &title);

// An instrument's history within `range`: its days, files and entries, its partial files
// and conflicts, and a table of the downloads it draws on (those of `downloads` that
// brought any of its entries or conflicts), one line each with the provenance's key
// fields, oldest first.
reports::ReportText historyReportText(const History &history, const HistoryRange &range, const QList<DownloadSummary> &downloads);

// The same, the downloads read from `archive`. Raises a Failure.
reports::ReportText historyReport(const Archive &archive, const History &history, const HistoryRange &range);

// What the report of logs a window shows needs from the archive, read in one go on its
// worker: the limits in force and, for the stored download `id` (0: none) of the archive
// `source` names, its report's text; where that cannot be read, why.
struct ReportRead
{
    LimitsRead limits;
    std::optional<reports::ReportText> text;
    QString failure;
};
ReportRead readReport(const ArchiveSettings &settings, qint64 id, Source source, const sql::StopCheck &stopped = {});

// The lines the limits in force for `serial` add to a report's provenance: the limits
// (or "none set"), who set them when and why, and where this PC's copy of the team's
// stands in for them.
QList<std::pair<QString, QString>> limitsLines(const LimitsRead &read, const QString &serial, const QLocale &locale = QLocale());

} // namespace lmrk::archive
