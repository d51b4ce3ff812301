/*
 * Picks the writer for each export kind and passes it the parts of the download that kind uses.
 * exportFile runs writeExport inside writeReplacing, so a file export and a write to a device
 * produce the same bytes.
 */
#include "DownloadExport.h"

#include "DownloadReport.h"
#include "LogReports.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "exchange_formats/TextLines.h"
#include "text/DateTimePattern.h"

namespace lmrk::reports {

using exchanges::DownloadRecord;

QString storedDebugReport(const DownloadRecord &record, const store::LogStore &store)
{
    // A datalog record yields the empty text, which writeExport takes to mean the report of the
    // logs.
    return record.kind == DownloadRecord::Kind::Debug ? downloadReport(record, store) : QString();
}

void writeExport(QIODevice &out, ExportKind kind, const ExportedDownload &download, const QLocale &locale, const QDateTime &savedAt)
{
    switch (kind) {
    case ExportKind::Report:
        // An empty debugReport falls back to the report of every log in the store.
        exchange_formats::writeReport(out, download.debugReport.isEmpty() ? allLogsReport(download.store, locale) : download.debugReport);
        return;
    case ExportKind::SavedDatalog:
        exchange_formats::writeSavedDatalog(out, download.store, savedAt, text::timeSeparator(locale), locale);
        return;
    case ExportKind::Csv:
    case ExportKind::CsvSemicolon: {
        exchange_formats::CsvOptions options;
        // Csv writes commas with a decimal point; CsvSemicolon writes semicolons with the locale's
        // decimal separator.
        options.flavour = kind == ExportKind::Csv ? exchange_formats::CsvFlavour::CommaDot : exchange_formats::CsvFlavour::SemicolonLocale;
        options.locale = locale;
        options.serial = download.serial;
        options.origins = download.origins;
        exchange_formats::writeCsv(out, download.store, options);
        return;
    }
    }
}

void exportFile(const QString &path, ExportKind kind, const ExportedDownload &download, const QLocale &locale, const QDateTime &savedAt)
{
    exchange_formats::writeReplacing(path, [&](QIODevice &out) { writeExport(out, kind, download, locale, savedAt); });
}

} // namespace lmrk::reports
