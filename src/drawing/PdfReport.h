#pragma once

#include "exchange_formats/LogOrigin.h"
#include "reports/ReportText.h"

#include <QList>
#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <utility>

class QIODevice;
class QPainter;
class QRectF;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::drawing {

using reports::TextTable;

// What a report shows: one log, all logs of a download, or an instrument's history.
struct ReportContent
{
    reports::ReportText text = {};                 // whose, what and where from: the same from every front end
    const store::LogStore &store;                  // the logs: files 1..FilesDownloaded
    // A history: where each file came from, by slot (the download that brought it, that
    // it is partial, its conflicts); empty for a download's own logs.
    std::span<const exchange_formats::LogOrigin> origins = {};
    // The statistics with their limits, one row a log, as the statistics give them; an
    // empty table leaves the section out.
    TextTable statistics = {};
    // Draws the plot into the area it is given (device pixels of the page); none: the
    // report has no plot.
    std::function<void(QPainter &, const QRectF &)> drawPlot = {};
    QLocale locale = QLocale();                    // numbers and the paper size
};

// Letter where the locale measures in US units, A4 elsewhere.
QPageSize::PageSizeId reportPageSize(const QLocale &locale);

// Writes the report as PDF: a title with the serial number, the subject and the
// provenance; the signatures of a stored download ("not signed" when it has none); a
// history's downloads, a line each; the plot; the statistics; then every entry as a table
// (the log's place, its number and date, the entry's number, stamp, local time and
// reading, and for a history the download that brought it, whether it is partial and
// what another copy holds where it conflicts), its header repeated on each page; the
// text's foot and "Page n of N" at the foot of every page. Instrument text is printed
// as plain text. Raises a Failure when the device cannot take it.
void writePdfReport(QIODevice &out, const ReportContent &content);

// The same into the file `path`, which replaces a file of that name only once it is
// complete. Raises a Failure "Cannot write PATH: why".
void exportPdfReport(const QString &path, const ReportContent &content);

} // namespace lmrk::drawing
