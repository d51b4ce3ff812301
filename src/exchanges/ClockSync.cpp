#include "ClockSync.h"

#include "CleanLine.h"
#include "ExchangesLog.h"
#include "link/HandheldLink.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <QThread>

namespace lmrk::exchanges {

ClockSyncResult synchroniseClock(link::HandheldLink &link, link::StatusList &status, const std::function<QDateTime()> &now,
                                 const QString &timeSeparator)
{
    ClockSyncResult result;
    bool opened = false;
    try {
        opened = link.OpenComPort();
    } catch (const text::Failure &failure) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed: ") + status.failureText(failure), link::StatusKind::Failure);
        result.ended = {Outcome::PortNotOpened, failure.message()};
        return result;
    }
    if (!opened) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed"), link::StatusKind::Failure);
        result.ended = {Outcome::PortNotOpened, {}};
        return result;
    }

    try {
        requireCleanLine(link, status);
        QThread::msleep(100);
        link.sendCommand(QStringLiteral("#DATE:") + text::formatPattern(now(), QStringLiteral("DD:MM:YY"), timeSeparator));
        QThread::msleep(500);
        link.sendCommand(QStringLiteral("#TIME:") + text::formatPattern(now(), QStringLiteral("hh:mm:ss"), timeSeparator));
        QThread::msleep(100);
        link.sendCommand(QStringLiteral("%TD"));
        for (int reply = 0; reply < 2; ++reply) {
            const QString line = link.gets(50);
            status.AddStatus(line);
            result.replies += line.isEmpty() ? 0 : 1;
        }
        result.ended = {result.replies < 2 ? Outcome::NoAnswer : Outcome::Complete, {}};
    } catch (const StillSending &failure) {
        result.ended = {Outcome::StillSending, failure.message()};
        status.AddStatus(QStringLiteral("COM port error: ") + failure.message(), link::StatusKind::Failure);
    } catch (const text::Failure &failure) {
        result.ended = {link.interrupted() ? Outcome::Interrupted : Outcome::CutShort, failure.message()};
        status.AddStatus(QStringLiteral("COM port error: ") + failure.message(), link::StatusKind::Failure);
    }
    link.close();
    qCDebug(exchangesLog) << "clock sync ended:" << outcomeText(result.ended);
    return result;
}

} // namespace lmrk::exchanges
