#include "OutputFiles.h"

#include "CommandParser.h"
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

} // namespace

QCommandLineOption OutputFiles::reportOption()
{
    return QCommandLineOption(QStringLiteral("report"),
                              QStringLiteral("Write what Copy All Logs puts on the clipboard to FILE (for a debug listing: "
                                             "the debug report)."),
                              QStringLiteral("FILE"));
}

QCommandLineOption OutputFiles::saveOption()
{
    return QCommandLineOption(QStringLiteral("save"), QStringLiteral("Write FILE as File, Save... writes it."),
                              QStringLiteral("FILE"));
}

OutputFiles::OutputFiles(const CommandParser &parser, const store::LogStore &store, std::function<QString()> clipboard)
{
    if (parser.isSet(reportOption()))
        m_files << File{parser.value(reportOption()), [&store, clipboard] {
                            const QString debugReport = clipboard();
                            return debugReport.isEmpty() ? reports::allLogsReport(store) : debugReport;
                        }};
    if (parser.isSet(saveOption()))
        m_files << File{parser.value(saveOption()),
                        [&store] { return reports::savedDatalogText(store, saveTime(), text::timeSeparator()); }};
}

void OutputFiles::check() const
{
    for (const File &file : m_files)
        reports::checkWritable(file.path);
}

OutputFiles::Written OutputFiles::write() const
{
    Written result;
    for (const File &file : m_files) {
        try {
            reports::writeDatalogFile(file.path, file.text());
            result.paths << file.path;
        } catch (const text::Failure &failure) {
            result.failures << failure.message();
        }
    }
    return result;
}

} // namespace lmrk::cli
