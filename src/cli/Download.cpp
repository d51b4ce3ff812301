#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "exchanges/DatalogDownload.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "reports/LogReports.h"
#include "store/LogStore.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <functional>
#include <unistd.h>

namespace lmrk::cli {

using exchanges::DownloadRecord;

namespace {

// Set only by the tests: the save time as ISO 8601 local date and time, so that a saved
// file can be compared byte for byte.
const char *const kSaveTimeVariable = "LMRK_CLI_SAVE_TIME";

// A file the download writes when it is over.
struct Output
{
    QString path;
    std::function<QString()> text;
};

QDateTime saveTime()
{
    const QDateTime fixed = QDateTime::fromString(qEnvironmentVariable(kSaveTimeVariable), Qt::ISODate);
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

// The instrument answered "=" with an announcement of no data: a download that is done.
bool noDataStored(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::None && !record.rawLines.isEmpty()
        && record.rawLines.constLast().contains(QStringLiteral("Printing datalog with"));
}

// Why the instrument's side of a download did not end well; empty when it did.
QString shortfall(const DownloadRecord &record, const link::PortSetting &port)
{
    if (record.kind == DownloadRecord::Kind::None && !noDataStored(record))
        return record.rawLines.isEmpty() ? QStringLiteral("the LoftReader did not answer on %1").arg(port.label())
                                         : QStringLiteral("the LoftReader sent no listing on %1").arg(port.label());
    if (!record.complete())
        return QStringLiteral("the download was cut short (%1); what arrived is kept").arg(record.cutBy);
    return {};
}

} // namespace

int download(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    const QCommandLineOption report(QStringLiteral("report"),
                                    QStringLiteral("Write what Copy All Logs puts on the clipboard to FILE (for a debug "
                                                   "listing: the debug report)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption save(QStringLiteral("save"), QStringLiteral("Write FILE as File, Save... writes it."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show only errors: no status lines, no progress."));
    CommandParser parser(QStringLiteral("download"), QStringLiteral("[options]"),
                         QStringLiteral("Downloads the data logs of the LoftReader, as \"Read Datalog(s)\" does. Status "
                                        "lines and progress go to standard error."),
                         {port, report, save, quiet});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    TerminalOutput errors(STDERR_FILENO);
    TerminalHost host(errors, parser.isSet(quiet));
    store::LogStore store;
    QList<Output> outputs;
    if (parser.isSet(report))
        outputs << Output{parser.value(report), [&] {
                              // Only a debug listing puts its report on the clipboard.
                              return host.clipboard().isEmpty() ? reports::allLogsReport(store) : host.clipboard();
                          }};
    if (parser.isSet(save))
        outputs << Output{parser.value(save), [&] { return reports::savedDatalogText(store, saveTime(), text::timeSeparator()); }};
    // Tried before the instrument is asked: a mistyped folder should not cost a quarter
    // of an hour's download.
    try {
        for (const Output &output : outputs)
            reports::checkWritable(output.path);
    } catch (const text::Failure &failure) {
        host.message(failure.message());
        return OutputNotWritten;
    }

    link::HandheldLink link(host);
    link.setPort(*portSetting);
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &link,
                     [&link](const QString &signal) { link.closeBecause(QStringLiteral("Stopped by ") + signal); });
    DownloadRecord record = exchanges::readDatalogs(store, link, host);
    host.endTransfer();
    record.interrupted = !stop.received().isEmpty();
    if (!record.startedUtc.isValid() && !record.interrupted) {
        host.message(portNotOpened(*portSetting));
        return PortNotOpened;
    }

    bool allWritten = true;
    for (const Output &output : outputs) {
        try {
            reports::writeDatalogFile(output.path, output.text());
            host.AddStatus(QStringLiteral("Written: ") + output.path);
        } catch (const text::Failure &failure) {
            host.message(failure.message());
            allWritten = false;
        }
    }
    host.flush();

    // A stop that came while the files were written counts too.
    if (!stop.received().isEmpty()) {
        host.message(QStringLiteral("interrupted; what arrived is kept"));
        return Interrupted;
    }
    const QString why = shortfall(record, *portSetting);
    if (!why.isEmpty())
        host.message(why);
    if (!allWritten)
        return OutputNotWritten;
    return why.isEmpty() ? Done : NoAnswer;
}

} // namespace lmrk::cli
