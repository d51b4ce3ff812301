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

// Reads a file written by File, Save... (every line as savedDatalogText writes it, the
// readings with a dot, a comma or `locale`'s decimal separator) or by Export CSV...
// (either flavour; line ends CR LF or LF; a UTF-8 byte order mark is skipped), told apart
// by the first line. Rows of a CSV that share file_nr and logged_on with the row before
// them belong to one file; date and time are derived and not read back.
//
// The device is read line by line, so memory grows with the data kept and not with the
// file. A file that is neither, or is broken, raises a Failure "line N: why" naming the
// line where reading stopped. A file whose data would need more than `memoryAvailable`
// bytes, or that exhausts memory while it is read, raises a Failure saying so.
OpenedLogs readLogFile(QIODevice &in, const QLocale &locale, qint64 memoryAvailable);

// The same for the file at `path`, within the memory the system reports as available.
OpenedLogs readLogFile(const QString &path, const QLocale &locale = QLocale());

} // namespace lmrk::exchange_formats
