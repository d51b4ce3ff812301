/*
 * Carries commands and replies between the program and a line device, which is either the link's
 * own serial line or one handed in. Every line event can go to an optional transcript and an
 * optional observer. A failure is kept as a closing reason, set by the device's closed signal, by
 * interrupt or by a failed write. requireOpen and failed reads raise that reason as a LineFailure.
 * gets turns each read event into reply text, flags time-outs in the status list and keeps the raw
 * characters taken.
 */
#include "HandheldLink.h"

#include "LinkLog.h"
#include "MissingPort.h"
#include "text/Failure.h"

namespace lmrk::link {

Q_LOGGING_CATEGORY(linkLog, "lmrk.link", QtInfoMsg)

MissingPort::MissingPort(PortSetting port, QList<ports::PortInfo> found)
    : text::LineFailure(QStringLiteral("%1 does not exist; %2")
                            .arg(port.label(), found.isEmpty() ? QStringLiteral("no serial ports were found; check the cable")
                                                               : QStringLiteral("found: ") + ports::describe(found))),
      m_port(std::move(port)), m_found(std::move(found))
{
}

namespace {
const QString kNotOpen = QStringLiteral("The COM port is not open");
} // namespace

HandheldLink::HandheldLink(StatusList &status, QObject *parent)
    : QObject(parent), m_status(status)
{
    // The serial line's closing is watched from construction; a device handed in is connected in
    // setDevice.
    connect(&m_serial, &LineDevice::closed, this, &HandheldLink::onClosed);
}

HandheldLink::~HandheldLink()
{
    close();
}

void HandheldLink::setPort(PortSetting setting)
{
    m_setting = std::move(setting);
}

void HandheldLink::setDevice(std::unique_ptr<LineDevice> device)
{
    // The current device is closed before the switch; m_given owns the new device while m_device
    // points at it.
    close();
    m_given = std::move(device);
    m_device = m_given.get();
    connect(m_device, &LineDevice::closed, this, &HandheldLink::onClosed);
}

bool HandheldLink::OpenComPort()
{
    if (isOpen())
        return false;
    m_openFailure = OpenFailure::None;
    try {
        m_device->open(m_setting);
    } catch (const text::Failure &) {
        m_openFailure = m_device->openFailure();
        throw;
    }
    // A reason or interruption from an earlier closing no longer applies once the line is open
    // again.
    m_closedReason.clear();
    m_interrupted = false;
    return m_device->isOpen();
}

void HandheldLink::sendCommand(const QString &command)
{
    requireOpen();
    const QByteArray line = command.toLatin1();
    bool written = false;
    try {
        written = m_device->write(line + "\r\n");
    } catch (const text::Failure &failure) {
        record(LineEvent::sendFailed(failure.message()));
        m_closedReason = failure.message();
        throw;
    }
    // A false write means the line has closed; requireOpen then raises its reason.
    if (!written)
        requireOpen();
    // Before the flush: a line lost while it flushes comes after the command.
    record(LineEvent::sent(line));
    m_device->flush();
}

QCoro::Task<HandheldLink::Drained> HandheldLink::drain()
{
    requireOpen();
    const std::optional<Drained> drained = co_await m_device->drain(times());
    // A nullopt drain means the line closed meanwhile; requireOpen then raises the reason.
    if (!drained)
        requireOpen();
    record(LineEvent::drained(drained->count, drained->quiet, drained->last));
    co_return *drained;
}

QCoro::Task<QString> HandheldLink::gets(qint16 length, ReplyRole role)
{
    m_timedOut = false;
    m_lastTaken.clear();
    const std::optional<LineEvent> event = co_await m_device->read(role, length, times());
    if (!event) {
        const QString reason = m_closedReason.isEmpty() ? kNotOpen : m_closedReason;
        record(LineEvent::failedRead(role, length, reason));
        throw text::LineFailure(reason);
    }
    record(*event);
    // A time-out is recorded and flagged for TimedOut, and it returns the empty text instead of
    // raising.
    if (event->end == LineEvent::End::TimeOut) {
        m_timedOut = true;
        m_status.AddStatus(QStringLiteral("COM Timeout"), StatusKind::Warning);
        co_return QString();
    }
    m_lastCut = event->cut(length);
    m_lastTaken = QString::fromLatin1(event->bytes);
    if (!event->bytes.isEmpty() && m_rawLines != nullptr)
        m_rawLines->append(m_lastTaken);
    co_return event->reply(length);
}

void HandheldLink::record(const LineEvent &event)
{
    // Encoding is skipped when neither a transcript nor an observer listens.
    if (m_transcript == nullptr && m_observer == nullptr)
        return;
    const QByteArray line = encodeEvent(event);
    if (m_transcript != nullptr) {
        m_transcript->append(line);
        m_transcript->append('\n');
    }
    if (m_observer != nullptr)
        m_observer->lineEvent(line);
}

void HandheldLink::onClosed(const QString &reason, bool interrupted)
{
    record(LineEvent::closed(reason, interrupted));
    m_closedReason = reason;
    // Once set, the flag stays until OpenComPort clears it, even when a later closing is no
    // interruption.
    m_interrupted = m_interrupted || interrupted;
}

void HandheldLink::close()
{
    m_device->close();
}

void HandheldLink::interrupt(const QString &reason)
{
    m_interrupted = true;
    m_closedReason = reason;
    // The closing is recorded only while the line is still open, so interrupting a line that is
    // already closed records nothing.
    if (isOpen())
        record(LineEvent::closed(reason, true));
    close();
}

void HandheldLink::requireOpen() const
{
    if (!isOpen())
        throw text::LineFailure(m_closedReason.isEmpty() ? kNotOpen : m_closedReason);
}

} // namespace lmrk::link
