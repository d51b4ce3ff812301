#include "HandheldLink.h"

#include "LineFraming.h"
#include "LinkLog.h"
#include "MissingPort.h"
#include "PortSetting.h"
#include "text/Failure.h"

#include <QCoreApplication>
#include <QFileInfo>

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
const QString kPlaybackEnds = QStringLiteral("The recorded replies end here");
constexpr qint64 kEventInterval = 16; // ms

} // namespace

HandheldLink::HandheldLink(StatusList &status, QObject *parent)
    : QObject(parent), m_status(status)
{
    m_readTimeout.setInterval(m_setting.times.reply);
    m_readTimeout.setSingleShot(true);
    connect(&m_readTimeout, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_readTimeout.stop();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &HandheldLink::onPortError);
}

HandheldLink::~HandheldLink()
{
    close();
}

void HandheldLink::setPort(PortSetting setting)
{
    m_setting = std::move(setting);
    m_readTimeout.setInterval(m_setting.times.reply);
}

bool HandheldLink::OpenComPort()
{
    if (isOpen())
        return false;
    m_openFailure = OpenFailure::None;
    if (m_player) {
        m_player->open = true;
        m_closedReason.clear();
        m_interrupted = false;
        return true;
    }

    const QString &device = m_setting.device;
    const QString com = QStringLiteral("COM%1").arg(m_setting.number);

    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        const QString reason = m_port.errorString();
        m_port.clearError();
        qCDebug(linkLog) << "could not open" << device << "as" << com << ":" << reason;
        if (error == QSerialPort::DeviceNotFoundError) {
            m_openFailure = OpenFailure::Missing;
            throw MissingPort(m_setting, m_ports->available());
        }
        // A lock file held by a live program and a device opened for exclusive use both
        // come as a permission error.
        if (error == QSerialPort::PermissionError) {
            const QFileInfo info(device);
            if (info.exists() && !(info.isReadable() && info.isWritable())) {
                m_openFailure = OpenFailure::NotPermitted;
                throw text::LineFailure(QStringLiteral("No permission to open %1 (%2): add your user to the dialout group and log in again")
                                      .arg(com, device));
            }
            m_openFailure = OpenFailure::InUse;
            throw text::LineFailure(QStringLiteral("%1 (%2) is in use by another program").arg(com, device));
        }
        m_openFailure = OpenFailure::Other;
        throw text::LineFailure(QStringLiteral("%1 (%2) cannot be opened: %3").arg(com, device, reason));
    }

    // A virtual port may refuse modem lines; that is no reason to give up the line.
    m_port.setDataTerminalReady(true);
    m_port.clearError();
    m_closedReason.clear();
    m_interrupted = false;
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
    m_framer.clear();
    m_port.clearError();
    qCDebug(linkLog) << "opened" << device << "as" << com;
    return m_port.isOpen();
}

void HandheldLink::sendCommand(const QString &command)
{
    if (m_player)
        return playedBackSend(command);
    requireOpen();
    const QByteArray line = command.toLatin1() + "\r\n";
    qCDebug(linkLog) << "sent" << line;
    if (m_port.write(line) != line.size()) {
        const QString reason = QStringLiteral("Writing to the COM port failed: %1").arg(m_port.errorString());
        record(LineEvent::sendFailed(reason));
        failLine(reason);
        requireOpen();
    }
    // Before the flush: a line lost while it flushes comes after the command.
    record(LineEvent::sent(command.toLatin1()));
    m_port.flush();
}

HandheldLink::Drained HandheldLink::drain()
{
    if (m_player)
        return playedBackDrain();
    requireOpen();
    Drained drained;
    QTimer quiet;
    quiet.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, this, [&drained] { drained.quiet = true; });
    QElapsedTimer since;
    since.start();
    drained.count = m_framer.buffered();
    m_framer.clear();
    quiet.start(times().quiet);
    while (true) {
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty()) {
            drained.count += bytes.size();
            drained.last = (drained.last + bytes).right(kDrainedKept);
            drained.quiet = false; // the time-out may have come with these bytes
            quiet.start(times().quiet);
        }
        if (drained.quiet || since.elapsed() >= times().quietBound.count()) {
            qCDebug(linkLog) << "drained" << drained.count << "bytes" << (drained.quiet ? "and the line fell silent" : "and the line kept sending")
                             << drained.last;
            record(LineEvent::drained(drained.count, drained.quiet, drained.last));
            return drained;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        requireOpen();
    }
}

QString HandheldLink::gets(qint16 length, ReplyRole role)
{
    m_timedOut = false;
    m_lastTaken.clear();
    if (m_player)
        return playedBackReply(length, role);
    try {
        while (!m_framer.complete(length)) {
            if (!m_timedOut && !m_readTimeout.isActive())
                m_readTimeout.start();
            if (readWaiting() && m_timedOut) {
                // The time-out fired while bytes waited unread (a modal dialog ran its own
                // loop meanwhile): the line did not fail, so the wait starts again.
                m_timedOut = false;
                m_readTimeout.start();
            }
            if (m_framer.gather(length)) {
                letEventsRun();
                continue;
            }
            if (m_timedOut) {
                // What came of an unfinished reply stays for the next read.
                m_framer.abandon();
                qCDebug(linkLog) << "time-out after" << m_readTimeout.interval() << "ms";
                record(LineEvent::read(role, length, LineEvent::End::TimeOut));
                m_status.AddStatus(QStringLiteral("COM Timeout"), StatusKind::Warning);
                return {};
            }
            // Lines that arrived before the line was lost are still read; only then does it fail.
            if (!m_port.isOpen()) {
                m_framer.abandon();
                requireOpen();
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            m_sinceEvents.start();
        }
    } catch (const text::Failure &failure) {
        record(LineEvent::failedRead(role, length, failure.message()));
        throw;
    }
    m_readTimeout.stop();
    return finishReply(length, role);
}

bool HandheldLink::readWaiting()
{
    if (!m_port.isOpen())
        return false;
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return false;
    qCDebug(linkLog) << "received" << bytes;
    m_framer.append(bytes);
    return true;
}

QString HandheldLink::finishReply(qint16 length, ReplyRole role)
{
    const QString reply = QString::fromLatin1(m_framer.finish());
    QByteArray taken = m_framer.lastTaken();
    LineEvent::End end = LineEvent::End::Length;
    if (taken.endsWith('\n')) {
        taken.chop(1);
        end = LineEvent::End::LineFeed;
    } else if (taken.endsWith('\r') && taken.size() >= 2) {
        end = LineEvent::End::CarriageReturn; // its LF, when it comes, is dropped
    }
    m_lastTaken = QString::fromLatin1(taken);
    if (!taken.isEmpty() && m_rawLines != nullptr)
        m_rawLines->append(m_lastTaken);
    record(LineEvent::read(role, length, end, std::move(taken)));
    return reply;
}

void HandheldLink::record(const LineEvent &event)
{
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

void HandheldLink::playBack(QList<LineEvent> events)
{
    close();
    m_player.emplace();
    m_player->events = std::move(events);
}

QString HandheldLink::playbackMismatch() const
{
    if (!m_player)
        return {};
    if (!m_player->mismatch.isEmpty() || isOpen())
        return m_player->mismatch;
    for (qsizetype i = m_player->next; i < m_player->events.size(); ++i)
        if (m_player->events.at(i).kind != LineEvent::Kind::Closed)
            return QStringLiteral("%1 records are left after the exchange ended").arg(m_player->events.size() - i);
    return {};
}

void HandheldLink::applyPlayedBackClosings()
{
    while (m_player->next < m_player->events.size() && m_player->events.at(m_player->next).kind == LineEvent::Kind::Closed) {
        const LineEvent &closing = m_player->events.at(m_player->next++);
        m_closedReason = closing.text;
        m_interrupted = m_interrupted || closing.interrupted;
        m_player->open = false;
    }
}

void HandheldLink::playbackDoesNotFit(const QString &what)
{
    if (m_player->mismatch.isEmpty())
        m_player->mismatch = QStringLiteral("record %1 does not fit %2").arg(m_player->next + 1).arg(what);
    m_closedReason = m_player->mismatch;
    m_player->open = false;
    requireOpen();
    Q_UNREACHABLE();
}

QString HandheldLink::playedBackReply(qint16 length, ReplyRole role)
{
    applyPlayedBackClosings();
    if (m_player->next >= m_player->events.size()) {
        if (isOpen()) {
            m_closedReason = kPlaybackEnds;
            m_player->open = false;
        }
        requireOpen();
    }
    const LineEvent &event = m_player->events.at(m_player->next);
    const bool any = event.role == ReplyRole::Any;
    if (event.kind != LineEvent::Kind::Read || (!any && (event.role != role || event.length != length)))
        playbackDoesNotFit(QStringLiteral("a read of %1 characters").arg(length));
    if (any)
        requireOpen(); // an older record holds only the replies that came
    ++m_player->next;
    switch (event.end) {
    case LineEvent::End::Failed:
        m_closedReason = event.text;
        m_player->open = false;
        requireOpen();
        break;
    case LineEvent::End::TimeOut:
        m_timedOut = true;
        m_status.AddStatus(QStringLiteral("COM Timeout"), StatusKind::Warning);
        return {};
    default:
        break;
    }
    m_player->lastCut = event.cut(length);
    m_lastTaken = QString::fromLatin1(event.bytes);
    if (!event.bytes.isEmpty() && m_rawLines != nullptr)
        m_rawLines->append(m_lastTaken);
    return event.reply(length);
}

void HandheldLink::playedBackSend(const QString &command)
{
    applyPlayedBackClosings();
    // A write that failed: the line may have been lost during it, but the write's own
    // failure is what the exchange was told.
    if (m_player->next < m_player->events.size() && m_player->events.at(m_player->next).kind == LineEvent::Kind::SendFailed) {
        m_closedReason = m_player->events.at(m_player->next++).text;
        m_player->open = false;
    }
    requireOpen();
    if (m_player->next >= m_player->events.size() || m_player->events.at(m_player->next).role == ReplyRole::Any)
        return; // the record ends here, or is an older one that kept no commands
    const LineEvent &event = m_player->events.at(m_player->next);
    if (event.kind != LineEvent::Kind::Sent || event.bytes != command.toLatin1())
        playbackDoesNotFit(QStringLiteral("the command \"%1\"").arg(command));
    ++m_player->next;
}

HandheldLink::Drained HandheldLink::playedBackDrain()
{
    applyPlayedBackClosings();
    requireOpen();
    Drained drained;
    drained.quiet = true;
    if (m_player->next >= m_player->events.size() || m_player->events.at(m_player->next).role == ReplyRole::Any)
        return drained;
    const LineEvent &event = m_player->events.at(m_player->next);
    if (event.kind != LineEvent::Kind::Drained)
        playbackDoesNotFit(QStringLiteral("draining the line"));
    ++m_player->next;
    drained.count = event.count;
    drained.last = event.bytes;
    drained.quiet = event.quiet;
    return drained;
}

void HandheldLink::letEventsRun()
{
    // While lines stream in, the window gets its events about 60 times a second rather
    // than after every line: a repaint per line would cost far more than the line.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventInterval)
        return;
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

void HandheldLink::close()
{
    if (m_player)
        m_player->open = false;
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_framer.clear();
    qCDebug(linkLog) << "closed" << m_setting.device;
}

void HandheldLink::interrupt(const QString &reason)
{
    m_interrupted = true;
    m_closedReason = reason;
    if (isOpen() && !m_player)
        record(LineEvent::closed(reason, true));
    close();
}

void HandheldLink::requireOpen() const
{
    if (!isOpen())
        throw text::LineFailure(m_closedReason.isEmpty() ? kNotOpen : m_closedReason);
}

void HandheldLink::failLine(const QString &reason)
{
    qCDebug(linkLog) << "line failed:" << reason;
    m_closedReason = reason;
    m_framer.append(m_port.readAll());
    m_port.close();
}

void HandheldLink::onPortError(QSerialPort::SerialPortError error)
{
    if (!m_port.isOpen())
        return;
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError || error == QSerialPort::WriteError) {
        const QString reason = QStringLiteral("The COM port was lost (%1); check the cable and the LoftReader").arg(m_port.errorString());
        record(LineEvent::closed(reason, false));
        failLine(reason);
    }
}

} // namespace lmrk::link
