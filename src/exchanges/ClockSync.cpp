#include "ClockSync.h"

#include "link/HandheldLink.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <QThread>

namespace lmrk::exchanges {

void synchroniseClock(link::HandheldLink &link, link::StatusList &status, const std::function<QDateTime()> &now,
                      const QString &timeSeparator)
{
    bool opened = false;
    try {
        opened = link.OpenComPort();
    } catch (const text::Failure &failure) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed: ") + failure.message());
        return;
    }
    if (!opened) {
        status.ClearStatus();
        status.AddStatus(QStringLiteral("Opening of COM port failed"));
        return;
    }

    try {
        QThread::msleep(100);
        link.sendCommand(QStringLiteral("#DATE:") + text::formatPattern(now(), QStringLiteral("DD:MM:YY"), timeSeparator));
        QThread::msleep(500);
        link.sendCommand(QStringLiteral("#TIME:") + text::formatPattern(now(), QStringLiteral("hh:mm:ss"), timeSeparator));
        QThread::msleep(100);
        link.sendCommand(QStringLiteral("%TD"));
        status.AddStatus(link.gets(50));
        status.AddStatus(link.gets(50));
    } catch (const text::Failure &failure) {
        status.AddStatus(QStringLiteral("COM port error: ") + failure.message());
    }
    link.close();
}

} // namespace lmrk::exchanges
