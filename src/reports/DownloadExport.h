#pragma once

#include "exchange_formats/LogOrigin.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <span>

class QIODevice;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::exchanges {
struct DownloadRecord;
}

namespace lmrk::reports {

// The files one download is exported to, by the archive browser and lmrk-cli alike.
enum class ExportKind {
    Report,       // what Copy All Logs copies, or a debug listing's debug report
    SavedDatalog, // the saved datalog file, which opens again
    Csv,          // every log as CSV: comma-separated, decimal point
    CsvSemicolon, // every log as CSV for a spreadsheet: semicolon-separated, the locale's decimal separator
};

// One download as its exports write it.
struct ExportedDownload
{
    const store::LogStore &store;
    QString serial;      // the instrument's serial number; empty when unknown
    QString debugReport; // the report of a debug listing; empty: the report of the logs
    // An instrument's history: where each file came from, by slot, which its CSV adds as
    // last columns (exchange_formats::CsvOptions::origins).
    std::span<const exchange_formats::LogOrigin> origins = {};
};

// The debug report of a stored debug listing, made again from what it recorded as its
// download made it; empty for a datalog listing.
QString storedDebugReport(const exchanges::DownloadRecord &record, const store::LogStore &store);

// Writes `kind` of `download` to `out`: numbers (and the saved file's time) as `locale`
// writes them, the saved file dated `savedAt`. Raises a Failure with the device's reason.
void writeExport(QIODevice &out, ExportKind kind, const ExportedDownload &download, const QLocale &locale = QLocale(),
                 const QDateTime &savedAt = QDateTime::currentDateTime());

// The same into the file `path`, which replaces a file of that name only once it is
// complete (see exchange_formats::writeReplacing). Raises a Failure "Cannot write PATH: why".
void exportFile(const QString &path, ExportKind kind, const ExportedDownload &download, const QLocale &locale = QLocale(),
                const QDateTime &savedAt = QDateTime::currentDateTime());

} // namespace lmrk::reports
