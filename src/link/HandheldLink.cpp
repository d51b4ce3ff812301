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
    m_readTimeout.setInterval(300);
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

bool HandheldLink::OpenComPort()
{
    if (isOpen())
        return false;
    if (m_playback) {
        m_playbackOpen = true;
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
        if (error == QSerialPort::DeviceNotFoundError)
            throw MissingPort(m_setting, m_ports->available());
        if (error == QSerialPort::PermissionError) {
            const QFileInfo info(device);
            if (info.exists() && !(info.isReadable() && info.isWritable()))
                throw text::LineFailure(QStringLiteral("No permission to open %1 (%2): add your user to the dialout group and log in again")
                                      .arg(com, device));
            throw text::LineFailure(QStringLiteral("%1 (%2) is in use by another program").arg(com, device));
        }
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
    requireOpen();
    if (m_playback)
        return;
    const QByteArray line = command.toLatin1() + "\r\n";
    qCDebug(linkLog) << "sent" << line;
    if (m_port.write(line) != line.size()) {
        failLine(QStringLiteral("Writing to the COM port failed: %1").arg(m_port.errorString()));
        requireOpen();
    }
    m_port.flush();
}

HandheldLink::Drained HandheldLink::drain(int quietMs, int boundMs)
{
    requireOpen();
    Drained drained;
    // A journal played back holds only what came after the line was drained.
    if (m_playback) {
        drained.quiet = true;
        return drained;
    }
    QTimer quiet;
    quiet.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, this, [&drained] { drained.quiet = true; });
    QElapsedTimer since;
    since.start();
    drained.count = m_framer.buffered();
    m_framer.clear();
    quiet.start(quietMs);
    while (true) {
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty()) {
            drained.count += bytes.size();
            drained.last = (drained.last + bytes).right(kDrainedKept);
            drained.quiet = false; // the time-out may have come with these bytes
            quiet.start(quietMs);
        }
        if (drained.quiet || since.elapsed() >= boundMs) {
            qCDebug(linkLog) << "drained" << drained.count << "bytes" << (drained.quiet ? "and the line fell silent" : "and the line kept sending")
                             << drained.last;
            return drained;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        requireOpen();
    }
}

QString HandheldLink::gets(qint16 length)
{
    m_timedOut = false;
    if (m_playback)
        return playedBackReply(length);
    while (!m_framer.complete(length)) {
        if (!m_readTimeout.isActive())
            m_readTimeout.start();
        if (m_timedOut) {
            // What came of an unfinished reply stays for the next read.
            m_framer.abandon();
            qCDebug(linkLog) << "time-out after" << m_readTimeout.interval() << "ms";
            m_status.AddStatus(QStringLiteral("COM Timeout"), StatusKind::Warning);
            return {};
        }
        if (m_port.isOpen()) {
            const QByteArray bytes = m_port.readAll();
            if (!bytes.isEmpty())
                qCDebug(linkLog) << "received" << bytes;
            m_framer.append(bytes);
        }
        if (m_framer.gather(length)) {
            letEventsRun();
            continue;
        }
        // Lines that arrived before the line was lost are still read; only then does it fail.
        if (!m_port.isOpen()) {
            m_framer.abandon();
            requireOpen();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_sinceEvents.start();
    }
    m_readTimeout.stop();
    const QString reply = QString::fromLatin1(m_framer.finish());
    passOn(reply);
    return reply;
}

void HandheldLink::passOn(const QString &reply)
{
    if (reply.isEmpty())
        return;
    if (m_recordedReplies != nullptr)
        m_recordedReplies->append(reply);
    if (m_observer != nullptr)
        m_observer->replyReceived(reply);
}

void HandheldLink::playBack(QStringList replies)
{
    close();
    m_playback = std::move(replies);
}

QString HandheldLink::playedBackReply(qint16 length)
{
    requireOpen();
    if (m_playback->isEmpty()) {
        m_closedReason = kPlaybackEnds;
        m_playbackOpen = false;
        requireOpen();
    }
    const QString reply = m_playback->takeFirst();
    m_playbackCut = !reply.endsWith(QLatin1Char('\r')) && reply.size() == length - 1;
    passOn(reply);
    return reply;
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
    m_playbackOpen = false;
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
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError || error == QSerialPort::WriteError)
        failLine(QStringLiteral("The COM port was lost (%1); check the cable and the LoftReader").arg(m_port.errorString()));
}

} // namespace lmrk::link
