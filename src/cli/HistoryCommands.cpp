/*
 * Implements the archive history and archive report commands. Each parses and checks its options
 * with CommandParser and refuses usage errors before anything is read. It then checks that its
 * outputs can be written, and only after that reads the archive on its worker through readHistory
 * or downloadReport. archive history merges one instrument's downloads into a History whose store,
 * serial and origins OutputFiles writes as CSV, and historyJson can describe it as JSON. archive
 * report fills a drawing::ReportContent from a history or from one stored download, adds
 * statistics and the plot against the team limits, and writes a PDF.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "archive/ArchiveReports.h"
#include "drawing/PdfReport.h"
#include "drawing/ReportAnalysis.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "exchange_formats/LogTimes.h"
#include "text/Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace lmrk::cli {

using archive::History;
using archive::HistoryRange;
using exchange_formats::EntryClock;
using exchange_formats::EntryTime;

namespace {

// The options shared by archive history and archive report; historyAsked reads kSerial, kFrom and
// kTo for both commands.
const QCommandLineOption kSerial(QStringLiteral("serial"), QStringLiteral("The instrument, by its serial number."),
                                 QStringLiteral("SERIAL"));
const QCommandLineOption kFrom(QStringLiteral("from"), QStringLiteral("Only the files logged on DATE (YYYY-MM-DD) or later."),
                               QStringLiteral("DATE"));
const QCommandLineOption kTo(QStringLiteral("to"), QStringLiteral("Only the files logged on DATE (YYYY-MM-DD) or earlier."),
                             QStringLiteral("DATE"));
const QCommandLineOption kHistoryJson(QStringLiteral("json"),
                                      QStringLiteral("Print the history's files as JSON for scripts: each file's place, "
                                                     "number, date, entries, first and last time, the download that "
                                                     "first brought it and each of its entries, whether it is partial, "
                                                     "and its conflicts."));

// The day an option names; nullopt after a usage error.
std::optional<QDate> dayOption(CommandParser &parser, const QCommandLineOption &option)
{
    // An absent option yields an invalid QDate, not nullopt, which this file treats as no bound on
    // that side: historyAsked compares only valid days and historyJson writes an invalid one as
    // null.
    if (!parser.isSet(option))
        return QDate();
    // A day that does not exist, or any text not in YYYY-MM-DD form, fails isValid and is refused
    // rather than adjusted.
    const QDate day = QDate::fromString(parser.value(option), Qt::ISODate);
    if (!day.isValid()) {
        parser.refuse(QStringLiteral("--%1: '%2' is not a date written YYYY-MM-DD").arg(option.names().constFirst(), parser.value(option)));
        return std::nullopt;
    }
    return day;
}

// The instrument and days of a parsed history command; nullopt after a usage error.
std::optional<std::pair<QString, HistoryRange>> historyAsked(CommandParser &parser)
{
    const QString serial = parser.value(kSerial);
    if (serial.isEmpty()) {
        parser.refuse(QStringLiteral("which instrument? Give --serial SERIAL, as 'lmrk-cli archive list' shows it"));
        return std::nullopt;
    }
    const std::optional<QDate> from = dayOption(parser, kFrom);
    // --to is parsed only when --from parsed, so two bad dates give a single refusal; a failed
    // --from leaves `to` as nullopt too.
    const std::optional<QDate> to = from ? dayOption(parser, kTo) : std::nullopt;
    if (!from || !to)
        return std::nullopt;
    // Bounds are compared only when both are given, so an open side never conflicts; equal days
    // pass and make a one-day range.
    if (from->isValid() && to->isValid() && *from > *to) {
        parser.refuse(QStringLiteral("--from %1 comes after --to %2").arg(parser.value(kFrom), parser.value(kTo)));
        return std::nullopt;
    }
    return std::pair{serial, HistoryRange{*from, *to}};
}

// Reads the history on the archive worker into `history`, and with `report` its report's
// text. An instrument the archive has no download of is an archive failure, named with
// the instruments it has.
int readHistory(const QString &serial, const HistoryRange &range, archive::Source source, History &history,
                reports::ReportText *report = nullptr)
{
    // The history is read before the instrument check, and serials() is queried only when no file
    // came back. A known instrument with no files in the range passes with an empty history, while
    // an unknown one is refused with a close match suggested.
    return withReadableArchive([&](archive::Archive &archive, ReadFrom) {
        history = archive.history(serial, range);
        if (history.store.FilesDownloaded == 0 && !archive.serials().contains(serial)) {
            printError(printable(QStringLiteral("the archive has no download of the instrument %1").arg(serial)
                                 + didYouMean(serial, archive.serials())
                                 + QStringLiteral(" ('lmrk-cli archive list' shows the downloads)")));
            return int(ArchiveNotRead);
        }
        // The report text is built only when a caller passes somewhere to put it; archive history
        // passes none.
        if (report != nullptr)
            *report = archive::historyReport(archive, history, range);
        return int(Done);
    }, source);
}

QJsonValue jsonTime(const std::optional<EntryTime> &time)
{
    // A resolved entry time becomes an ISO 8601 date-time string; no time gives JSON null.
    return time ? QJsonValue(QDateTime(time->date, time->time).toString(Qt::ISODate)) : QJsonValue();
}

QJsonObject historyJson(const History &history, const HistoryRange &range)
{
    QJsonArray files;
    // place counts files from 1 in the store's order and is written as each file's 'file' value.
    qsizetype place = 0;
    for (const store::LogFile &file : history.store.files()) {
        ++place;
        const std::optional<QDate> date = exchange_formats::loggedDate(file.LoggedOn.text());
        // The clock starts from the file's logged date, which may be nullopt, and each next() call
        // advances it by one stamp. Stamps it cannot resolve are skipped, so first and last are
        // the first and last resolved entries in file order, and both stay null when none
        // resolves.
        EntryClock clock(date);
        std::optional<EntryTime> first;
        std::optional<EntryTime> last;
        for (const store::LogEntry &entry : file.entries()) {
            if (const std::optional<EntryTime> time = clock.next(entry.Stamp.text())) {
                if (!first)
                    first = time;
                last = time;
            }
        }
        const exchange_formats::LogOrigin &origin = history.origins[size_t(place)];
        QJsonArray broughtBy;
        for (const exchange_formats::LogOrigin::Run &run : origin.broughtBy)
            broughtBy << QJsonObject{{QStringLiteral("lastEntry"), run.lastEntry}, {QStringLiteral("downloadId"), run.downloadId}};
        QJsonArray conflicts;
        // Each conflict pairs the other download's stamp and reading with the reading this history
        // holds at the same entry; an unreadable reading on either side is written as null instead
        // of a number.
        for (const exchange_formats::ConflictingEntry &conflict : origin.conflicts)
            conflicts << QJsonObject{{QStringLiteral("entry"), conflict.entry},
                                     {QStringLiteral("downloadId"), conflict.downloadId},
                                     {QStringLiteral("stamp"), exchange_formats::withoutPadding(conflict.other.Stamp.text())},
                                     {QStringLiteral("reading"), conflict.other.readingUnreadable ? QJsonValue() : QJsonValue(double(conflict.other.Reading))},
                                     {QStringLiteral("held"), file.entry(conflict.entry).readingUnreadable ? QJsonValue()
                                                                                                          : QJsonValue(double(file.entry(conflict.entry).Reading))}};
        // partial and conflicts come from the file's origin, next to the download that first
        // brought it and every run that brought its entries.
        files << QJsonObject{{QStringLiteral("file"), place},
                             {QStringLiteral("number"), file.FileNr},
                             {QStringLiteral("loggedOn"), exchange_formats::withoutPadding(file.LoggedOn.text())},
                             {QStringLiteral("date"), date ? QJsonValue(date->toString(Qt::ISODate)) : QJsonValue()},
                             {QStringLiteral("entries"), file.Count()},
                             {QStringLiteral("first"), jsonTime(first)},
                             {QStringLiteral("last"), jsonTime(last)},
                             {QStringLiteral("downloadId"), origin.downloadId()},
                             {QStringLiteral("broughtBy"), broughtBy},
                             {QStringLiteral("partial"), origin.partial},
                             {QStringLiteral("conflicts"), conflicts}};
    }
    // Open sides of the range are written as null; the top-level 'entries' is the store's total
    // over all files.
    const auto day = [](const QDate &date) { return date.isValid() ? QJsonValue(date.toString(Qt::ISODate)) : QJsonValue(); };
    return {{QStringLiteral("serial"), history.serial}, {QStringLiteral("from"), day(range.from)},
            {QStringLiteral("to"), day(range.to)},      {QStringLiteral("entries"), history.store.entryTotal()},
            {QStringLiteral("files"), files}};
}

const QCommandLineOption kPdf(QStringLiteral("pdf"), QStringLiteral("Write the report to FILE as PDF."), QStringLiteral("FILE"));

// A report of the stored download `id`; ArchiveNotRead when there is none.
int downloadReport(qint64 id, archive::Source source, store::LogStore &store, reports::ReportText &text)
{
    // The lambda gets `here` from withReadableDownload and reads the stored report with it into
    // `store`; the error names the ID as the user typed it.
    return withReadableDownload(id, [&](archive::Archive &archive, qint64 here) {
        std::optional<reports::ReportText> stored = archive::storedDownloadReport(archive, here, store);
        if (!stored) {
            printError(QStringLiteral("the archive has no download %1; 'lmrk-cli archive list' shows the IDs it has").arg(id));
            return int(ArchiveNotRead);
        }
        text = std::move(*stored);
        return int(Done);
    }, source);
}

} // namespace

bool drawsPages(const QStringList &arguments)
{
    // Looks only at the word after the first 'archive'. value() returns an empty string past the
    // end, so a trailing 'archive' gives false.
    const qsizetype archive = arguments.indexOf(QStringLiteral("archive"));
    return archive >= 0 && arguments.value(archive + 1) == QLatin1String("report");
}

int archiveReport(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive report"), QStringLiteral("ID|--serial SERIAL [options]"),
                         QStringLiteral("Writes a printable report as PDF: of one stored download, or with --serial of an "
                                        "instrument's history (see archive history). A title with the instrument, the dates "
                                        "and where the data comes from, the plot and the statistics of its logs against the "
                                        "instrument's limits, then every entry as a table, with page numbers; "
                                        "A4, or Letter where the user's locale measures in US units. When the team archive "
                                        "cannot be reached, this PC's own archive stands in for it, for the downloads that "
                                        "came from this PC."),
                         {kSerial, kFrom, kTo, kPdf, localOption()});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const bool ofHistory = parser.isSet(kSerial);
    // Exactly one of an ID and --serial is required. With both, ofHistory is true and the list is
    // non-empty, so the sides match and 'not both' is refused. With neither, both sides are false
    // and the user is asked which download.
    if (ofHistory == !parser.positionalArguments().isEmpty()) {
        parser.refuse(ofHistory ? QStringLiteral("give a download ID or --serial, not both")
                                : QStringLiteral("which download? Give its ID, or --serial SERIAL for an instrument's history"));
        return parser.exitCode();
    }
    // --from and --to bound only a history; with a download ID they are refused, not ignored.
    if (!ofHistory && (parser.isSet(kFrom) || parser.isSet(kTo))) {
        parser.refuse(QStringLiteral("--from and --to go with --serial"));
        return parser.exitCode();
    }
    bool isNumber = false;
    // The ID must parse as a positive whole number, so '0', '-3' or 'abc' are refused.
    const qint64 id = ofHistory ? 0 : parser.positionalArguments().constFirst().toLongLong(&isNumber);
    if (!ofHistory && (!isNumber || id <= 0)) {
        parser.refuse(QStringLiteral("'%1' is not a download ID").arg(parser.positionalArguments().constFirst()));
        return parser.exitCode();
    }
    // A download report takes a default pair, which is never nullopt, so only a refusal from
    // historyAsked returns here.
    const std::optional<std::pair<QString, HistoryRange>> asked = ofHistory ? historyAsked(parser) : std::pair<QString, HistoryRange>();
    if (!asked)
        return parser.exitCode();
    const QString path = parser.value(kPdf);
    if (path.isEmpty()) {
        parser.refuse(QStringLiteral("where to? Give --pdf FILE ('-' for standard output)"));
        return parser.exitCode();
    }
    const bool toStandardOutput = path == QLatin1String("-");
    // The PDF path is checked for writing before any archive is read, so a bad path fails at once
    // with OutputNotWritten instead of after the report is built.
    if (!toStandardOutput) {
        try {
            exchange_formats::checkWritable(path);
        } catch (const text::Failure &failure) {
            printError(failure.message());
            return OutputNotWritten;
        }
    }
    History history;
    // content is set up over history.store before either read; readHistory or downloadReport then
    // fills that store and content.text, and only a history also brings origins.
    drawing::ReportContent content{.store = history.store};
    if (ofHistory) {
        if (const int status = readHistory(asked->first, asked->second, sourceOf(parser), history, &content.text); status != Done)
            return status;
        content.origins = history.origins;
    } else if (const int status = downloadReport(id, sourceOf(parser), history.store, content.text); status != Done) {
        return status;
    }
    // Limits are awaited only after the data has been read; a stop signal while waiting returns
    // the stop's exit code and nothing is written.
    StopSignals stop;
    const std::optional<archive::LimitsRead> limits = awaitLimits(stop);
    if (!limits)
        return stop.exitCode();
    // Statistics and the plot are counted against the limits just read, so the report uses the
    // limits in force when it is drawn.
    drawing::addStatisticsAndPlot(content, *limits);
    try {
        // '-' writes the PDF to standard output through a QIODevice; a Failure from either way of
        // writing becomes OutputNotWritten.
        if (toStandardOutput) {
            writeStandardOutput([&](QIODevice &out) { drawing::writePdfReport(out, content); });
        } else {
            drawing::exportPdfReport(path, content);
        }
    } catch (const text::Failure &failure) {
        printError(failure.message());
        return OutputNotWritten;
    }
    return Done;
}

int archiveHistory(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive history"), QStringLiteral("--serial SERIAL [options]"),
                         QStringLiteral("Merges every stored download of one instrument into one series: each reading "
                                        "once, however many downloads brought it, in the order it was logged (by its date "
                                        "and first time). A file seen cut short or still growing is its longest copy; a copy "
                                        "that holds another reading at one of its entries is a conflict, shown, never merged. "
                                        "Writes it as CSV, the columns of an export, download_id (the download that first "
                                        "brought the entry) and note (partial, conflict); or describes its files with --json. "
                                        "When the team archive cannot be reached, this PC's own archive stands in for it."),
                         QList<QCommandLineOption>{kSerial, kFrom, kTo} + OutputFiles::csvOptions() + QList{kHistoryJson, localOption()});
    if (!parser.parse(arguments))
        return parser.exitCode();
    const std::optional<std::pair<QString, HistoryRange>> asked = historyAsked(parser);
    if (!asked)
        return parser.exitCode();
    History history;
    // The history command has no debug report, so OutputFiles is given an empty one.
    const QString debugReport;
    // OutputFiles is built over history's store, serial and origins before they hold anything;
    // readHistory fills them below and writeEach writes them last.
    const OutputFiles outputs(parser, history.store, debugReport, history.serial, &history.origins);
    const bool json = parser.isSet(kHistoryJson);
    if (outputs.isEmpty() && !json) {
        parser.refuse(QStringLiteral("nothing to write: give --csv, --csv-semicolon or --json"));
        return parser.exitCode();
    }
    // Counts the outputs aimed at standard output with --json among them: for example, a CSV to
    // '-' together with --json makes 2 and is refused.
    if (outputs.toStandardOutput() + (json ? 1 : 0) > 1) {
        parser.refuse(QStringLiteral("only one output can go to standard output: give '-' once, or --json alone"));
        return parser.exitCode();
    }
    // Each output is tried before the archive is read, so an unwritable path ends the command
    // early with that status.
    if (const int tried = outputs.tryEach(); tried != Done)
        return tried;
    if (const int status = readHistory(asked->first, asked->second, sourceOf(parser), history); status != Done)
        return status;
    // The JSON is printed before the CSV files are written; the check above keeps it from sharing
    // standard output with a CSV.
    if (json)
        printOut(QString::fromUtf8(QJsonDocument(historyJson(history, asked->second)).toJson(QJsonDocument::Indented)));
    return outputs.writeEach();
}

} // namespace lmrk::cli
