/*
 * Implements `sync-clock`. It parses the port and opens a HandheldLink whose status lines go to a
 * StatusPrinter on standard error, and wires the stop signals to interrupt that link. It then runs
 * synchroniseClock to its end, with a callback that records the time sent. The outcome, overridden
 * by any stop, picks an error message or the success line on standard error and the exit code.
 */
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "exchanges/CleanLine.h"
#include "exchanges/ClockSync.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "session/RunToEnd.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <unistd.h>

namespace lmrk::cli {

int syncClock(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    CommandParser parser(QStringLiteral("sync-clock"), QStringLiteral("[options]"),
                         QStringLiteral("Sets the LoftReader's date and time from this computer's clock. Says on standard "
                                        "error what the LoftReader answered and what was set; with -v also every "
                                        "status line."),
                         {port});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    const TerminalOutput errors(STDERR_FILENO);
    // Status lines are shown only with -v; otherwise the printer drops them.
    StatusPrinter status(errors, parser.verbosity() > 0);
    link::HandheldLink link(status);
    link.setPort(*portSetting);
    StopSignals stop;
    // A stop interrupts the link with a reason such as "Stopped by SIGINT", so the exchange ends
    // instead of waiting out its timeouts.
    QObject::connect(&stop, &StopSignals::stopRequested, &link,
                     [&link](const QString &signal) { link.interrupt(QStringLiteral("Stopped by ") + signal); });
    QDateTime sent;
    const exchanges::ClockSyncResult result = session::runToEnd(exchanges::synchroniseClock(
        link, status,
        [&sent] {
            sent = QDateTime::currentDateTime();
            return sent;
        },
        text::timeSeparator()));

    // Any stop signal counts as Interrupted, whatever the exchange reported, so the exit code is
    // 128 plus the signal's number.
    const exchanges::Outcome outcome =
        stop.received().isEmpty() ? result.ended.outcome : exchanges::Outcome::Interrupted;
    // value(i) yields an empty reply when fewer came, so quoted(1) is always defined.
    const auto quoted = [&](qsizetype i) { return QLatin1Char('"') + exchanges::quotedReply(result.replies.value(i)) + QLatin1Char('"'); };
    switch (outcome) {
    case exchanges::Outcome::Interrupted:
        printError(QStringLiteral("interrupted; the LoftReader's clock may be set in part: run sync-clock again"));
        break;
    case exchanges::Outcome::PortNotOpened:
        printError(portNotOpened(*portSetting, link, result.ended));
        break;
    case exchanges::Outcome::Complete:
        break;
    case exchanges::Outcome::StillSending:
        printError(result.ended.reason);
        break;
    case exchanges::Outcome::ContentFailure:
        printError(QStringLiteral("the LoftReader answered %1 and %2, not the date and time sent: its clock may not be set; "
                                  "check that the LoftReader is on %3, then run sync-clock again")
                       .arg(quoted(0), quoted(1), portSetting->label()));
        break;
    case exchanges::Outcome::CutShort:
        printError(QStringLiteral("the line to the LoftReader failed (%1): its clock may not be set; run sync-clock again")
                       .arg(result.ended.reason));
        break;
    // Covers the outcomes not named above. When exactly one reply came, it quotes that one: with
    // replies "" and "OK", index 0 is empty, so index 1 is quoted.
    default:
        printError(QStringLiteral("the LoftReader did not answer on %1 (%2 of 2 replies came%3); check that it is on and "
                                  "connected, then run sync-clock again")
                       .arg(portSetting->label())
                       .arg(result.answered())
                       .arg(result.answered() == 1 ? QStringLiteral(": ") + quoted(result.replies.at(0).isEmpty() ? 1 : 0)
                                                   : QString()));
    }
    // The success line is printed unless quiet (verbosity below 0).
    if (outcome == exchanges::Outcome::Complete && parser.verbosity() >= 0)
        errors.write(TerminalOutput::lineBytes(QStringLiteral("The LoftReader answered %1 and %2: its clock is set to %3.")
                                                   .arg(quoted(0), quoted(1), sent.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))));
    return outcome == exchanges::Outcome::Interrupted ? stop.exitCode() : int(exitCodeFor(outcome));
}

} // namespace lmrk::cli
