#include "OutputFiles.h"

#include "CommandParser.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "text/Failure.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace lmrk::cli {

using reports::ExportKind;

namespace {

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

void writeStandardOutput(const std::function<void(QIODevice &)> &fill)
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        throw text::Failure(QStringLiteral("Cannot write standard output: ") + out.errorString());
    try {
        fill(out);
    } catch (const text::Failure &failure) {
        throw text::Failure(QStringLiteral("Cannot write standard output: ") + failure.message());
    }
    if (!out.flush())
        throw text::Failure(QStringLiteral("Cannot write standard output: ") + out.errorString());
}

} // namespace

QList<QCommandLineOption> OutputFiles::options()
{
    return {kReport, kSave, kCsv, kCsvSemicolon};
}

OutputFiles::OutputFiles(const CommandParser &parser, const store::LogStore &store, const QString &debugReport,
                         const QString &serial)
    : m_store(store), m_debugReport(debugReport), m_serial(serial)
{
    for (const auto &[option, kind] : {std::pair{kReport, ExportKind::Report}, std::pair{kSave, ExportKind::SavedDatalog},
                                       std::pair{kCsv, ExportKind::Csv}, std::pair{kCsvSemicolon, ExportKind::CsvSemicolon}}) {
        if (parser.isSet(option))
            m_files << File{parser.value(option), kind};
    }
}

qsizetype OutputFiles::toStandardOutput() const
{
    return std::count_if(m_files.cbegin(), m_files.cend(), [](const File &file) { return file.path == kStandardOutput; });
}

void OutputFiles::check() const
{
    for (const File &file : m_files) {
        if (file.path != kStandardOutput)
            exchange_formats::checkWritable(file.path);
    }
}

OutputFiles::Written OutputFiles::write() const
{
    Written result;
    const reports::ExportedDownload download{m_store, m_serial, m_debugReport};
    for (const File &file : m_files) {
        try {
            if (file.path == kStandardOutput) {
                writeStandardOutput([&](QIODevice &out) { reports::writeExport(out, file.kind, download, QLocale(), QDateTime::currentDateTime()); });
                result.paths << QStringLiteral("standard output");
            } else {
                reports::exportFile(file.path, file.kind, download, QLocale(), QDateTime::currentDateTime());
                result.paths << file.path;
            }
        } catch (const text::Failure &failure) {
            result.failures << failure.message();
        }
    }
    return result;
}

} // namespace lmrk::cli
