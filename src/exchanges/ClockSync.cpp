/*
 * Sets the LoftReader's clock over the serial line and checks what it reports back.
 * synchroniseClock opens the port, drains anything still arriving, and sends the date and time
 * commands with awaited pauses between them. It then sends "%TD" and reads two replies, which
 * holdsDate and holdsTime compare with the values sent. A failure to open returns at once. A
 * StillSending or Failure after opening becomes an OutcomeReason and a failure status line, and
 * the link is closed before the outcome is logged.
 */
#include "ClockSync.h"

#include "CleanLine.h"
#include "ExchangesLog.h"
#include "link/HandheldLink.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <QRegularExpression>
#include <QCoroTimer>
#include <algorithm>

namespace lmrk::exchanges {

namespace {

// Three pairs of digits, each pair apart from the next by one character that is no
// digit; the last may be a four-digit year.
const QRegularExpression kDatePattern(QStringLiteral("(?<!\\d)(\\d\\d)\\D(\\d\\d)\\D(\\d{4}|\\d\\d)(?!\\d)"));
// Like the date pattern, but the third pair is always two digits; the lookarounds keep a pair from
// being taken out of a longer run of digits.
const QRegularExpression kTimePattern(QStringLiteral("(?<!\\d)(\\d\\d)\\D(\\d\\d)\\D(\\d\\d)(?!\\d)"));

// Day comes first; a two-digit year is compared with the sent year modulo 100, so 2024 sent
// matches "05:03:24" as well as "05:03:2024".
bool holdsDate(const QString &reply, QDate sent)
{
    for (QRegularExpressionMatchIterator it = kDatePattern.globalMatch(reply); it.hasNext();) {
        const QRegularExpressionMatch date = it.next();
        const QString year = date.captured(3);
        const int sentYear = year.size() == 2 ? sent.year() % 100 : sent.year();
        if (date.captured(1).toInt() == sent.day() && date.captured(2).toInt() == sent.month() && year.toInt() == sentYear)
            return true;
    }
    return false;
}

bool holdsTime(const QString &reply, QTime sent)
{
    constexpr int kDay = 24 * 60 * 60;
    for (QRegularExpressionMatchIterator it = kTimePattern.globalMatch(reply); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QTime time(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        // A match such as "25:61:00" makes an invalid QTime and is skipped rather than compared.
        if (!time.isValid())
            continue;
        // Wraps around midnight: 23:59:59 sent and 00:00:01 read gives apart 86398, and min(86398,
        // 86400 - 86398) = 2, within tolerance.
        const int apart = std::abs(sent.secsTo(time));
        if (std::min(apart, kDay - apart) <= kClockToleranceSecs)
            return true;
    }
    return false;
}

// Outside the coroutine: a logging statement's holder may not live in its frame.
void logEnded(const OutcomeReason &ended)
{
    qCDebug(exchangesLog) << "clock sync ended:" << outcomeText(ended);
}

} // namespace

qsizetype ClockSyncResult::answered() const
{
    return std::count_if(replies.cbegin(), replies.cend(), [](const QString &reply) { return !reply.isEmpty(); });
}

QCoro::Task<ClockSyncResult> synchroniseClock(link::HandheldLink &link, link::StatusList &status,
                                              std::function<QDateTime()> now, QString timeSeparator)
{
    ClockSyncResult result;
    bool opened = false;
    // Opening can raise or return false; both end as PortNotOpened, the raised message kept as the
    // reason.
    try {
        opened = link.OpenComPort();
    } catch (const text::Failure &failure) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed: ") + status.failureText(failure), link::StatusKind::Failure);
        result.ended = {Outcome::PortNotOpened, failure.message()};
        co_return result;
    }
    if (!opened) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed"), link::StatusKind::Failure);
        result.ended = {Outcome::PortNotOpened, {}};
        co_return result;
    }

    try {
        co_await requireCleanLine(link, status);
        const link::LineTimes &times = link.times();
        co_await QCoro::sleepFor(times.commandPause);
        // now() is read just before each command is built, so each check compares against the
        // exact text sent even though datePause passes in between.
        const QDateTime dateSent = now();
        const QString date = text::formatPattern(dateSent, QStringLiteral("DD:MM:YY"), timeSeparator);
        link.sendCommand(QStringLiteral("#DATE:") + date);
        co_await QCoro::sleepFor(times.datePause);
        const QDateTime timeSent = now();
        const QString time = text::formatPattern(timeSent, QStringLiteral("hh:mm:ss"), timeSeparator);
        link.sendCommand(QStringLiteral("#TIME:") + time);
        co_await QCoro::sleepFor(times.commandPause);
        link.sendCommand(QStringLiteral("%TD"));
        // A time-out leaves an empty reply in the list, which answered() does not count.
        for (int reply = 0; reply < 2; ++reply) {
            const QString answer = co_await link.gets(50);
            result.replies << answer;
            status.AddStatus(result.replies.constLast());
        }
        // Every reply is checked for a listing's shape before its content is judged, so leftover
        // listing lines end as StillSending rather than ContentFailure.
        for (const QString &reply : std::as_const(result.replies))
            refuseListingLine(reply);
        if (result.answered() < 2) {
            result.ended = {Outcome::NoAnswer, {}};
        } else if (holdsDate(result.replies.at(0), dateSent.date()) && holdsTime(result.replies.at(1), timeSent.time())) {
            result.ended = {Outcome::Complete, {}};
        } else {
            result.ended = {Outcome::ContentFailure,
                            QStringLiteral("The LoftReader answered \"%1\" and \"%2\", not the date and time sent (%3 and %4)")
                                .arg(quotedReply(result.replies.at(0)), quotedReply(result.replies.at(1)), date, time)};
            status.AddStatus(result.ended.reason, link::StatusKind::Failure);
        }
    } catch (const StillSending &failure) {
        result.ended = {Outcome::StillSending, failure.message()};
        status.AddStatus(QStringLiteral("COM port error: ") + failure.message(), link::StatusKind::Failure);
    } catch (const text::Failure &failure) {
        // The same raised Failure counts as Interrupted or CutShort depending on whether the link
        // reports an interruption.
        result.ended = {link.interrupted() ? Outcome::Interrupted : Outcome::CutShort, failure.message()};
        status.AddStatus(QStringLiteral("COM port error: ") + failure.message(), link::StatusKind::Failure);
    }
    link.close();
    logEnded(result.ended);
    co_return result;
}

} // namespace lmrk::exchanges
