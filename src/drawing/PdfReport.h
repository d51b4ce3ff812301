#pragma once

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

// A table of text as the report prints it: the header, then the rows, one text a cell.
struct TextTable
{
    QStringList header;
    QList<QStringList> rows;
};

// What a report shows: one log, all logs of a download, or an instrument's history.
struct ReportContent
{
    QString serial = {};                           // the instrument's serial number; empty when unknown
    QString subject = {};                          // what it covers: "Download 12, 2026-12-12 14:03", ...
    QList<std::pair<QString, QString>> provenance = {}; // what the archive knows of it, label and value
    const store::LogStore &store;                  // the logs: files 1..FilesDownloaded
    std::span<const qint64> downloadIds = {};      // a history: the download that brought each file, by slot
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
// provenance; the plot; the statistics; then every entry as a table (the log's place, its
// number and date, the entry's number, stamp, local time and reading, and for a history
// the download that brought it), its header repeated on each page; "Page n of N" at the
// foot of every page. Raises a Failure when the device cannot take it.
void writePdfReport(QIODevice &out, const ReportContent &content);

// The same into the file `path`, which replaces a file of that name only once it is
// complete. Raises a Failure "Cannot write PATH: why".
void exportPdfReport(const QString &path, const ReportContent &content);

} // namespace lmrk::drawing
