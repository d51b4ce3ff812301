#pragma once

#include "LogOrigin.h"

#include <QLocale>
#include <QString>
#include <optional>
#include <span>

class QIODevice;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::exchange_formats {

class LineReader;
class MemoryGuard;

// Comma-separated with a decimal dot, or semicolon-separated with the user's decimal
// separator (what spreadsheets in comma-decimal locales open directly).
enum class CsvFlavour { CommaDot, SemicolonLocale };

// One log as the entry view shows it: file slot `slot` with its first `entries` entries.
struct ShownLog
{
    qsizetype slot = 0;
    qsizetype entries = 0;
};

struct CsvOptions
{
    CsvFlavour flavour = CsvFlavour::CommaDot;
    QLocale locale;                // the decimal separator of the semicolon flavour
    QString serial;                // the instrument's serial number; empty when unknown
    std::optional<ShownLog> only;  // this log alone; otherwise every log of the store
    // An instrument's history: by slot, where each file came from, written in two last
    // columns, download_id (the download that first brought the entry) and note
    // (originNote()); empty for a download's own files, which have no such columns.
    std::span<const LogOrigin> origins;
};

// The names of those last columns.
inline constexpr char kDownloadIdColumn[] = "download_id";
inline constexpr char kNoteColumn[] = "note";

// The header row's field names, in order. file_index came last, so that the columns
// before it keep their places; a CSV without it is still read.
inline constexpr const char *kCsvColumns[] = {"serial", "file_nr", "logged_on", "date", "entry_nr", "stamp", "time", "reading", "file_index"};

// In the semicolon flavour a text field that a spreadsheet would take for a formula (it
// starts with one of these) is written after an apostrophe, which spreadsheets show and
// do not evaluate; so is a text starting with an apostrophe, so that reading drops exactly one.
inline constexpr char kFormulaStarts[] = {'=', '+', '-', '@', '\t', '\r', '\''};

// Writes the CSV: UTF-8, CR LF after every row, a field quoted (its quotes doubled) where
// it holds the separator, a quote, a CR or an LF. The header row, then one row per entry:
// slot 0's entries first (those before the first file header, with an empty file_nr),
// then files 1..FilesDownloaded; with `only`, that log alone. A file without entries
// gets one row with empty entry_nr, stamp, time and reading, so that it is not lost.
// serial, logged_on and stamp are text as received (logged_on and stamp without the
// padding of their fields; in the semicolon flavour formula-safe, see kFormulaStarts);
// date is ISO 8601 and time an ISO 8601 local date-time (no zone), each empty where it
// cannot be read; reading is the shortest text that reads back as the same float, empty
// for an entry whose reading is unreadable;
// file_index is the file's slot in the download (0 for the entries before the first
// file header), which tells files apart that share a number and a date.
// Raises a Failure when the device takes fewer bytes than given.
void writeCsv(QIODevice &out, const store::LogStore &store, const CsvOptions &options);

// Writes the CSV to `path`; a file of that name is replaced only once the new one is
// complete, except in a folder where no new file can be made: there a writable file is
// written in place. Raises a Failure naming the file and the reason.
void exportCsvFile(const QString &path, const store::LogStore &store, const CsvOptions &options);

// The longest row a CSV may have, quoted line ends included.
inline constexpr qsizetype kCsvRowLimit = 65536;

// Reads the rows of a CSV that writeCsv wrote (either flavour, split by `separator`;
// line ends CR LF or LF) into `store` and `serial` (the serial of the first row), within
// what `guard` allows. A CSV without file_index, as older exports are, is read too: there
// rows that share file_nr and logged_on with the row before them belong to one file.
// date and time are derived and not read back; an empty reading gives an entry whose
// reading is unreadable. Raises a Failure "line N: why" where the
// CSV is not such a file.
void readCsv(LineReader &lines, store::LogStore &store, QString &serial, MemoryGuard &guard, char separator,
             const QLocale &locale);

} // namespace lmrk::exchange_formats
