#include "HandheldLink.h"

#include "LineFraming.h"
#include "PortSetting.h"
#include "text/Failure.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lmrk::link {

namespace {
const QString kNotOpen = QStringLiteral("The COM port is not open");
constexpr qint64 kEventInterval = 16; // ms

// A missing port's message names the ports that do exist, so the user can pick one.
QString missingPortMessage(const PortSetting &port, const QList<ports::PortInfo> &found)
{
    const QString existing = found.isEmpty() ? QStringLiteral("no serial ports were found; check the cable")
                                             : QStringLiteral("found: ") + ports::describe(found);
    return QStringLiteral("%1 does not exist; %2. Choose the port with File, Choose Port... "
                          "or set the device of COM%3 under %4 in %5")
        .arg(port.label(), existing, QString::number(port.number), mappingKey(port.number), port.settingsFile);
}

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
    if (m_port.isOpen())
        return false;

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
            throw text::LineFailure(missingPortMessage(m_setting, m_ports->available()));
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
    return m_port.isOpen();
}

void HandheldLink::sendCommand(const QString &command)
{
    requireOpen();
    const QByteArray line = command.toLatin1() + "\r\n";
    if (m_port.write(line) != line.size()) {
        failLine(QStringLiteral("Writing to the COM port failed: %1").arg(m_port.errorString()));
        requireOpen();
    }
    m_port.flush();
}

QString HandheldLink::gets(qint16 length)
{
    m_timedOut = false;
    while (!m_framer.complete(length)) {
        if (!m_readTimeout.isActive())
            m_readTimeout.start();
        if (m_timedOut) {
            // What came of an unfinished reply stays for the next read.
            m_framer.abandon();
            m_status.AddStatus(QStringLiteral("COM Timeout"), StatusKind::Warning);
            return {};
        }
        if (m_port.isOpen())
            m_framer.append(m_port.readAll());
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
    if (m_recordedReplies != nullptr && !reply.isEmpty())
        m_recordedReplies->append(reply);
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
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_framer.clear();
}

void HandheldLink::interrupt(const QString &reason)
{
    m_interrupted = true;
    m_closedReason = reason;
    close();
}

void HandheldLink::requireOpen() const
{
    if (!m_port.isOpen())
        throw text::LineFailure(m_closedReason.isEmpty() ? kNotOpen : m_closedReason);
}

void HandheldLink::failLine(const QString &reason)
{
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
