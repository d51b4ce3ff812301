/*
 * Opens a log file from a device and hands it to the reader for its format. It peeks at the first
 * 4096 bytes to tell a saved datalog file from a CSV export. It rejects UTF-16 text, empty files
 * and lines that end in CR alone. It then gives a LineReader and a MemoryGuard to readCsv or
 * readSavedDatalog, which fill the OpenedLogs store. A std::bad_alloc raised while reading becomes
 * a Failure that names the line reached. The path overload opens the file and bounds memory by
 * what /proc/meminfo reports.
 */
#include "LogFileReader.h"

#include "CsvFile.h"
#include "SavedDatalogFile.h"
#include "TextLines.h"

#include <QFile>
#include <QIODevice>
#include <limits>
#include <new>

namespace lmrk::exchange_formats {

using text::Failure;

namespace {

// Stripped only for the CSV prefix test; a saved datalog file is matched on its bytes as they
// stand.
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// No line of a saved datalog file comes near this.
constexpr qsizetype kSavedLineLimit = 256;

// What the system reports as available; unbounded where it does not tell.
qint64 systemMemoryAvailable()
{
    // Where this file does not exist the open fails and the function falls through to its
    // unbounded return.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
            // The figure follows the 13-character label and is in kilobytes, hence the factor
            // 1024: "MemAvailable:   2048000 kB" gives 2048000 * 1024 bytes. A label with no
            // number gives 0.
            if (line.startsWith("MemAvailable:"))
                return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    // Also reached when the file opens but has no MemAvailable line.
    return std::numeric_limits<qint64>::max();
}

// UTF-16 text, told by its byte order mark or by a NUL beside every other character.
bool isUtf16(QByteArrayView start)
{
    // A byte order mark in either byte order settles it at once.
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        return true;
    // Without a mark, text of one-byte characters in UTF-16 has a zero in every second byte.
    // Little-endian shows nonzero, zero, any, zero in the first four bytes; big-endian shows zero,
    // nonzero, zero.
    return start.size() >= 4 && ((start[0] != 0 && start[1] == 0 && start[3] == 0) || (start[0] == 0 && start[1] != 0 && start[2] == 0));
}

// True when the first line, which holds no CR of its own, ends in a CR without an LF.
bool endsLinesInCrAlone(QByteArrayView start)
{
    // Neither format puts a CR inside its first line, so the first CR ends that line. Any byte
    // after it other than LF means CR-only line ends. A CR as the last peeked byte is not judged.
    const qsizetype cr = start.indexOf('\r');
    return cr >= 0 && cr + 1 < start.size() && start[cr + 1] != '\n';
}

} // namespace

OpenedLogs readLogFile(QIODevice &in, const QLocale &locale, qint64 memoryAvailable)
{
    // peek does not move the device, so the reader chosen below still starts at the first line.
    const QByteArray start = in.peek(4096);
    const QByteArray csvStart = start.startsWith(kByteOrderMark) ? start.mid(kByteOrderMark.size()) : start;
    // Tested before the format: a UTF-16 file matches neither prefix and would otherwise get the
    // unknown-format message.
    if (isUtf16(start))
        throw atLine(1, QStringLiteral("the file is UTF-16 text; LMRK reads its files as written, a CSV in UTF-8 and "
                                       "a saved datalog file in one byte per character"));
    OpenedLogs opened;
    if (startsSavedDatalog(start)) {
        opened.format = OpenedLogs::Format::SavedDatalog;
    } else if (csvStart.startsWith("serial,") || csvStart.startsWith("serial;")) {
        opened.format = OpenedLogs::Format::Csv;
    } else if (start.isEmpty()) {
        throw atLine(1, QStringLiteral("the file is empty"));
    } else {
        throw atLine(1, QStringLiteral("this is neither a saved datalog file nor a CSV export of LMRK"));
    }
    const bool csv = opened.format == OpenedLogs::Format::Csv;
    // Checked after the format is known so that the message can name the line ends that this
    // format expects.
    if (endsLinesInCrAlone(start)) {
        throw atLine(1, csv ? QStringLiteral("the lines end in CR alone; a CSV is read with CR LF or LF line ends")
                            : QStringLiteral("the lines end in CR alone; a saved datalog file has CR LF line ends"));
    }

    // A line longer than the buffer stops reading with the message given here. A CSV row may be up
    // to kCsvRowLimit bytes; a saved file line is held to the much smaller kSavedLineLimit.
    LineReader lines(in, csv ? kCsvRowLimit : kSavedLineLimit,
                     csv ? QStringLiteral("a row longer than %1 bytes").arg(kCsvRowLimit)
                         : QStringLiteral("a line longer than any line of a saved datalog file"));
    MemoryGuard guard(memoryAvailable);
    try {
        if (csv) {
            // The peek left the mark in the device, so it is skipped before the CSV reader sees
            // the first row.
            if (start.startsWith(kByteOrderMark))
                in.skip(kByteOrderMark.size());
            // csvStart.at(6) is the separator right after "serial": a comma or a semicolon, as
            // tested above.
            readCsv(lines, opened.store, opened.serial, guard, csvStart.at(6), locale);
        } else {
            readSavedDatalog(lines, opened.store, guard, locale);
        }
    } catch (const std::bad_alloc &) {
        throw atLine(lines.number(), QStringLiteral("there is not enough memory to hold the file"));
    }
    return opened;
}

OpenedLogs readLogFile(const QString &path, const QLocale &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    // A file that cannot be opened fails with Qt's reason and no line number.
    return readLogFile(file, locale, systemMemoryAvailable());
}

} // namespace lmrk::exchange_formats
