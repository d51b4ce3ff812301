/*
 * Implements the download's host on standard error. Lines are gathered as bytes in m_waiting, and
 * a RateLimiter calls show() at most every kRedrawMs; message(), flush() and endTransfer() make it
 * run at once. The progress methods only update m_estimate, m_done and the timers; show() alone
 * draws the progress line, erasing the previous one first on a terminal. Verbosity filters lines
 * when they are queued, not when they are shown.
 */
#include "TerminalHost.h"

#include "link/MissingPort.h"
#include "settings/Settings.h"

namespace lmrk::cli {

namespace {
// A carriage return, then the ANSI erase-to-end-of-line sequence, which clears the progress line
// in place.
const QByteArray kEraseLine = "\r\x1b[K";
} // namespace

TerminalHost::TerminalHost(const TerminalOutput &output, int verbosity)
    : m_output(output), m_verbosity(verbosity), m_show(kRedrawMs, [this] { show(); })
{
}

void TerminalHost::queue(const QString &line)
{
    m_waiting += TerminalOutput::lineBytes(line);
    m_show.request();
}

QString TerminalHost::filesDownloadedLine(int files) const
{
    return files == 1 ? QStringLiteral("1 file downloaded.") : QString::number(files) + QStringLiteral(" files downloaded.");
}

QString TerminalHost::failureText(const text::Failure &failure) const
{
    // Only a MissingPort gets a hint. A port given as a device gets the list hint; a COM number
    // also gets the settings key and file where its device is set.
    const auto *missing = dynamic_cast<const link::MissingPort *>(&failure);
    if (missing == nullptr)
        return failure.message();
    const link::PortSetting &port = missing->port();
    if (port.givenAsDevice)
        return failure.message() + QStringLiteral("; give --port the device the LoftReader is on ('lmrk-cli ports' lists them)");
    return failure.message()
        + QStringLiteral("; give --port the device the LoftReader is on ('lmrk-cli ports' lists them), or set the device of "
                         "COM%1 under %2 in %3")
              .arg(QString::number(port.number), settings::portDeviceKey(port.number), port.settingsFile);
}

void TerminalHost::addStatusLine(const QString &line, link::StatusKind kind)
{
    // Failure lines pass even when quiet; other lines need -v.
    if (m_verbosity > 0 || kind == link::StatusKind::Failure)
        queue(line);
}

void TerminalHost::showSerial(const QString &serial)
{
    if (m_verbosity >= 0)
        queue(QStringLiteral("Serial number: ") + serial);
}

void TerminalHost::setProgressMax(int maximum, exchanges::ProgressUnit unit)
{
    m_estimate.start(maximum, unit);
    m_done = 0;
    // The timers restart only for a maximum above 0.
    if (maximum > 0) {
        m_sinceStart.start();
        m_sincePlainLine.start();
    }
    m_show.request();
}

void TerminalHost::setProgressValue(int value)
{
    m_done = value;
    m_show.request();
}

void TerminalHost::advanceProgress()
{
    ++m_done;
    m_show.request();
}

void TerminalHost::message(const QString &text)
{
    m_waiting += TerminalOutput::lineBytes(QStringLiteral("lmrk-cli: ") + text);
    // Written outside the verbosity filter and shown at once, not after the rate limiter's delay.
    m_show.runNow();
}

void TerminalHost::summary(const QString &line)
{
    if (m_verbosity >= 0)
        queue(line);
}

void TerminalHost::flush()
{
    m_show.runNow();
}

void TerminalHost::endTransfer()
{
    // Invalidated before the flush, so the last show() erases the progress line and draws no new
    // one.
    m_sinceStart.invalidate();
    flush();
}

QStringList TerminalHost::progressParts() const
{
    // Until a rate can be estimated, only the count is shown, without a rate or time left.
    if (!m_estimate.rateKnown())
        return {m_estimate.countText()};
    return {m_estimate.countText(), m_estimate.rateText(), m_estimate.timeLeftText()};
}

// The status lines that wait, then the progress line: on a terminal the old progress
// line is erased first, so it always stands below the newest status line, and the new one
// is fitted to the terminal's width as it is now, so that it never wraps.
void TerminalHost::show()
{
    QByteArray out;
    // Clearing the flag here means a line is only marked shown again if this call redraws it.
    if (m_progressShown)
        out += kEraseLine;
    m_progressShown = false;
    out += m_waiting;
    m_waiting.clear();
    if (m_sinceStart.isValid() && m_verbosity >= 0) {
        m_estimate.observe(m_done, m_sinceStart.elapsed());
        if (m_output.isTerminal()) {
            out += fittedLine(progressParts(), m_output.columns()).toLocal8Bit();
            m_progressShown = true;
        } else if (m_sincePlainLine.elapsed() >= kPlainProgressMs) {
            out += progressParts().join(QStringLiteral(", ")).toLocal8Bit() + '\n';
            m_sincePlainLine.start();
        }
    }
    // Nothing is written when there is no line waiting and no progress to draw.
    if (!out.isEmpty())
        m_output.write(out);
}

} // namespace lmrk::cli
