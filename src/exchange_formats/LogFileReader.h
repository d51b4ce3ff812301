#pragma once

#include "store/LogStore.h"

#include <QLocale>
#include <QString>

class QIODevice;

namespace lmrk::exchange_formats {

// What an opened file brought.
struct OpenedLogs
{
    enum class Format { SavedDatalog, Csv };

    Format format = Format::SavedDatalog;
    lmrk::store::LogStore store; // filled as a download fills it (AnnouncedLines 0)
    QString serial;  // the serial number of the CSV's first row; a saved datalog file carries none
};

// Reads a file written by File, Save... (see SavedDatalogFile.h) or by Export CSV...
// (see CsvFile.h; a UTF-8 byte order mark is skipped), told apart by the first line.
//
// The device is read line by line, so memory grows with the data kept and not with the
// file. A file that is neither, is in UTF-16, ends its lines in CR alone, or is broken,
// raises a Failure "line N: why" naming the line where reading stopped. Reading stops
// with such a Failure too where the logs read would need more than `memoryAvailable`
// bytes, or memory runs out.
OpenedLogs readLogFile(QIODevice &in, const QLocale &locale, qint64 memoryAvailable);

// The same for the file at `path`, within the memory the system reports as available.
OpenedLogs readLogFile(const QString &path, const QLocale &locale = QLocale());

} // namespace lmrk::exchange_formats
