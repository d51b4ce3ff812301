#pragma once

#include <QLocale>
#include <QString>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::reports {

// The clipboard reports of the downloaded logs. They read the store only, and show each
// file with the lines of the saved datalog file.

// "Copy Current Log": file slot `slot` with as many entries as the entry view shows,
// ending in "Log ends" without a line end. A slot this download does not have reads as
// an empty file.
QString currentLogReport(const store::LogStore &store, qsizetype slot, qsizetype rowsInView,
                         const QLocale &locale = QLocale());

// "Copy All Logs": every file of the download, from "Loftmere Logged data" to "End Of Data".
QString allLogsReport(const store::LogStore &store, const QLocale &locale = QLocale());

} // namespace lmrk::reports
