/*
 * Collects the output files a command was asked for through --report, --save, --csv and
 * --csv-semicolon, and writes them from a log store. The constructor records one File per option
 * that was given. check() tests that each path can be written before any work starts. write() then
 * exports every file, sending "-" to standard output through a buffer. The File list is built in
 * the constructor and read by every later call. tryEach and writeEach turn check() and write()
 * into exit codes.
 */
#include "OutputFiles.h"

#include "CommandParser.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "text/Failure.h"

#include <QBuffer>
#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unistd.h>

namespace lmrk::cli {

using reports::ExportKind;

namespace {

// The four options are shared at namespace scope, so options(), csvOptions() and the constructor
// all compare the very same objects.
const QCommandLineOption kReport(QStringLiteral("report"),
                                 QStringLiteral("Write the logs to FILE as a plain text report, the same text LMRK "
                                                "copies (for a debug listing: the debug report)."),
                                 QStringLiteral("FILE"));
const QCommandLineOption kSave(QStringLiteral("save"), QStringLiteral("Write FILE as a saved datalog file, which LMRK opens again."),
                               QStringLiteral("FILE"));
const QCommandLineOption kCsv(QStringLiteral("csv"),
                              QStringLiteral("Write all logs to FILE as CSV: comma-separated, decimal point, UTF-8."),
                              QStringLiteral("FILE"));
const QCommandLineOption kCsvSemicolon(QStringLiteral("csv-semicolon"),
                                       QStringLiteral("Write all logs to FILE as CSV for a spreadsheet in the user's "
                                                      "language: semicolon-separated, the user's decimal separator."),
                                       QStringLiteral("FILE"));

// The file name that means standard output, as for most terminal tools.
const QString kStandardOutput = QStringLiteral("-");


} // namespace

// The whole export is built in memory first and written to standard output in one call. The error
// number that write returns decides the outcome.
void writeStandardOutput(const std::function<void(QIODevice &)> &fill)
{
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    fill(bytes);
    const int error = TerminalOutput(STDOUT_FILENO).write(bytes.data());
    // EPIPE means the reader has gone away. It raises StandardOutputClosed, which write() records
    // as a flag rather than a failure.
    if (error == EPIPE)
        throw StandardOutputClosed();
    if (error != 0)
        throw text::Failure(QStringLiteral("Cannot write standard output: ") + qt_error_string(error));
}

QList<QCommandLineOption> OutputFiles::options()
{
    return {kReport, kSave, kCsv, kCsvSemicolon};
}

QList<QCommandLineOption> OutputFiles::csvOptions()
{
    return {kCsv, kCsvSemicolon};
}

OutputFiles::OutputFiles(const CommandParser &parser, const store::LogStore &store, const QString &debugReport,
                         const QString &serial, const std::vector<exchange_formats::LogOrigin> *origins)
    : m_store(store), m_debugReport(debugReport), m_serial(serial), m_origins(origins)
{
    // The order of this loop fixes the write order: report, save, csv, then csv-semicolon,
    // whatever the order on the command line.
    for (const auto &[option, kind] : {std::pair{kReport, ExportKind::Report}, std::pair{kSave, ExportKind::SavedDatalog},
                                       std::pair{kCsv, ExportKind::Csv}, std::pair{kCsvSemicolon, ExportKind::CsvSemicolon}}) {
        // offers() is checked first, so a command whose parser lacks an option, such as one using
        // only csvOptions(), never asks about that option.
        if (parser.offers(option) && parser.isSet(option))
            m_files << File{parser.value(option), kind};
    }
}

qsizetype OutputFiles::toStandardOutput() const
{
    // Counts the files named "-"; for example, `--csv - --report -` gives 2.
    return std::count_if(m_files.cbegin(), m_files.cend(), [](const File &file) { return file.path == kStandardOutput; });
}

void OutputFiles::check() const
{
    // Standard output is not checked. The first path that fails checkWritable throws, and later
    // paths are not checked.
    for (const File &file : m_files) {
        if (file.path != kStandardOutput)
            exchange_formats::checkWritable(file.path);
    }
}

OutputFiles::Written OutputFiles::write() const
{
    Written result;
    // One ExportedDownload is built and shared by every file. The origins are copied into it only
    // when a pointer was given.
    reports::ExportedDownload download{m_store, m_serial, m_debugReport};
    if (m_origins != nullptr)
        download.origins = *m_origins;
    for (const File &file : m_files) {
        // Each file has its own try block, so a failure on one still lets the rest be written.
        try {
            if (file.path == kStandardOutput) {
                // The locale and current time are taken anew for each file, so two files can carry
                // slightly different timestamps.
                writeStandardOutput([&](QIODevice &out) { reports::writeExport(out, file.kind, download, QLocale(), QDateTime::currentDateTime()); });
                result.paths << QStringLiteral("standard output");
            } else {
                reports::exportFile(file.path, file.kind, download, QLocale(), QDateTime::currentDateTime());
                result.paths << file.path;
            }
        } catch (const text::Failure &failure) {
            result.failures << failure.message();
        } catch (const StandardOutputClosed &) {
            result.standardOutputClosed = true;
        }
    }
    return result;
}

// Turns check()'s first Failure into a printed message and OutputNotWritten.
int OutputFiles::tryEach() const
{
    try {
        check();
    } catch (const text::Failure &failure) {
        printError(failure.message());
        return OutputNotWritten;
    }
    return Done;
}

int OutputFiles::writeEach() const
{
    const Written written = write();
    for (const QString &failure : written.failures)
        printError(failure);
    // Any failed file outweighs a closed standard output, so OutputNotWritten comes first, then
    // OutputClosed, then Done.
    if (!written.failures.isEmpty())
        return OutputNotWritten;
    return written.standardOutputClosed ? OutputClosed : Done;
}

} // namespace lmrk::cli
