#include "OutputFiles.h"

#include "CommandParser.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "reports/LogReports.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"
#include "exchange_formats/TextLines.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace lmrk::cli {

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
{
    if (parser.isSet(kReport))
        m_files << File{parser.value(kReport), [&store, &debugReport](QIODevice &out) {
                            exchange_formats::writeReport(out, debugReport.isEmpty() ? reports::allLogsReport(store) : debugReport);
                        }};
    if (parser.isSet(kSave))
        m_files << File{parser.value(kSave), [&store](QIODevice &out) {
                            exchange_formats::writeSavedDatalog(out, store, QDateTime::currentDateTime(), text::timeSeparator());
                        }};
    for (const auto &[option, flavour] : {std::pair{kCsv, exchange_formats::CsvFlavour::CommaDot},
                                          std::pair{kCsvSemicolon, exchange_formats::CsvFlavour::SemicolonLocale}}) {
        if (!parser.isSet(option))
            continue;
        m_files << File{parser.value(option), [&store, &serial, flavour](QIODevice &out) {
                            exchange_formats::CsvOptions options;
                            options.flavour = flavour;
                            options.serial = serial;
                            exchange_formats::writeCsv(out, store, options);
                        }};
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
    for (const File &file : m_files) {
        try {
            if (file.path == kStandardOutput) {
                writeStandardOutput(file.fill);
                result.paths << QStringLiteral("standard output");
            } else {
                exchange_formats::writeReplacing(file.path, file.fill);
                result.paths << file.path;
            }
        } catch (const text::Failure &failure) {
            result.failures << failure.message();
        }
    }
    return result;
}

} // namespace lmrk::cli
