/*
 * Builds the two clipboard reports of downloaded logs as text: one file slot cut to the rows the
 * view shows, or every file between a fixed head and tail line, both written with the saved
 * datalog file's lines.
 */
#include "LogReports.h"

#include "exchange_formats/SavedDatalogFile.h"
#include "store/LogStore.h"
#include "text/TextRules.h"

namespace lmrk::reports {

using store::LogFile;
using store::LogStore;
using text::CRLF;

QString currentLogReport(const LogStore &store, qsizetype slot, qsizetype rowsInView, const QLocale &locale)
{
    static const LogFile emptyFile;
    const LogFile *file = store.file(slot);
    if (file == nullptr)
        file = &emptyFile;
    QString out;
    // The row count is clamped to 0..Count(), so a 20-row view over 7 entries writes 7, and a
    // negative count writes none.
    exchange_formats::appendLogFile(out, *file, qBound<qsizetype>(0, rowsInView, qsizetype(file->Count())), locale);
    out += QStringLiteral("Log ends");
    return out;
}

QString allLogsReport(const LogStore &store, const QLocale &locale)
{
    QString out = QStringLiteral("Loftmere Logged data") + CRLF;
    exchange_formats::appendAllFiles(out, store, locale);
    out += QStringLiteral("End Of Data") + CRLF;
    return out;
}

} // namespace lmrk::reports
