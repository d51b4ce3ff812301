#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "exchanges/ClockSync.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <unistd.h>

namespace lmrk::cli {

int syncClock(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    CommandParser parser(QStringLiteral("sync-clock"), QStringLiteral("[options]"),
                         QStringLiteral("Sets the LoftReader's date and time from this PC's clock, as \"Sync LoftReader\" "
                                        "does, and prints its two replies on standard output."),
                         {port});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    const TerminalOutput out(STDOUT_FILENO);
    StatusPrinter status(out);
    link::HandheldLink link(status);
    link.setPort(*portSetting);
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &link,
                     [&link](const QString &signal) { link.interrupt(QStringLiteral("Stopped by ") + signal); });
    const exchanges::ClockSyncResult result = exchanges::synchroniseClock(
        link, status, [] { return QDateTime::currentDateTime(); }, text::timeSeparator());

    const exchanges::Outcome outcome =
        stop.received().isEmpty() ? result.ended.outcome : exchanges::Outcome::Interrupted;
    switch (outcome) {
    case exchanges::Outcome::Interrupted:
        printError(QStringLiteral("interrupted"));
        break;
    case exchanges::Outcome::PortNotOpened:
        printError(portNotOpened(*portSetting));
        break;
    case exchanges::Outcome::Complete:
        break;
    default:
        printError(QStringLiteral("the LoftReader did not answer on %1 (%2 of 2 replies came)")
                       .arg(portSetting->label())
                       .arg(result.replies));
    }
    return exitCodeFor(outcome);
}

} // namespace lmrk::cli
