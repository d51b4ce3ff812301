#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::reports {

// The text forms of the downloaded logs. They read the store only.

// "Copy Current Log": file slot `slot` with as many entries as the entry view shows,
// ending in "Log ends" without a line end. A slot this download does not have reads as
// an empty file.
QString currentLogReport(const store::LogStore &store, qsizetype slot, qsizetype rowsInView,
                         const QLocale &locale = QLocale());

// "Copy All Logs": every file of the download, from "Loftmere Logged data" to "End Of Data".
QString allLogsReport(const store::LogStore &store, const QLocale &locale = QLocale());

// The saved datalog file: heading, save time, every file; CR LF after every line.
QString savedDatalogText(const store::LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                         const QLocale &locale = QLocale());

// Writes `text` one byte per character; an existing file is replaced only once the new
// one is complete, except in a folder where no new file can be made: there a writable
// file is written in place. Raises a Failure when the file cannot be written.
void writeDatalogFile(const QString &path, const QString &text);

// Raises the Failure writeDatalogFile would raise for want of a place to write `path`,
// touching no file: for a front end that checks its output before a long download.
void checkWritable(const QString &path);

} // namespace lmrk::reports
