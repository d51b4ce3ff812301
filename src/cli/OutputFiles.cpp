#include "OutputFiles.h"

#include "CommandParser.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "reports/LogReports.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

namespace lmrk::cli {

namespace {

// Set only by the tests: the save time as ISO 8601 local date and time, so that a saved
// file can be compared byte for byte.
const char *const kSaveTimeVariable = "LMRK_CLI_SAVE_TIME";

QDateTime saveTime()
{
    const QDateTime fixed = QDateTime::fromString(qEnvironmentVariable(kSaveTimeVariable), Qt::ISODate);
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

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

} // namespace

QList<QCommandLineOption> OutputFiles::options()
{
    return {kReport, kSave, kCsv, kCsvSemicolon};
}

OutputFiles::OutputFiles(const CommandParser &parser, const store::LogStore &store, const QString &debugReport,
                         const QString &serialReply)
{
    if (parser.isSet(kReport))
        m_files << File{parser.value(kReport), [&store, &debugReport](const QString &path) {
                            exchange_formats::writeDatalogFile(path, debugReport.isEmpty() ? reports::allLogsReport(store) : debugReport);
                        }};
    if (parser.isSet(kSave))
        m_files << File{parser.value(kSave), [&store](const QString &path) {
                            exchange_formats::saveDatalogFile(path, store, saveTime(), text::timeSeparator());
                        }};
    for (const auto &[option, flavour] : {std::pair{kCsv, exchange_formats::CsvFlavour::CommaDot},
                                          std::pair{kCsvSemicolon, exchange_formats::CsvFlavour::SemicolonLocale}}) {
        if (!parser.isSet(option))
            continue;
        m_files << File{parser.value(option), [&store, &serialReply, flavour](const QString &path) {
                            exchange_formats::CsvOptions options;
                            options.flavour = flavour;
                            options.serial = exchange_formats::serialNumber(serialReply);
                            exchange_formats::exportCsvFile(path, store, options);
                        }};
    }
}

void OutputFiles::check() const
{
    for (const File &file : m_files)
        exchange_formats::checkWritable(file.path);
}

OutputFiles::Written OutputFiles::write() const
{
    Written result;
    for (const File &file : m_files) {
        try {
            file.write(file.path);
            result.paths << file.path;
        } catch (const text::Failure &failure) {
            result.failures << failure.message();
        }
    }
    return result;
}

} // namespace lmrk::cli
