/*
 * Opens the instrument's serial port through QSerialPort with fixed line settings. Each open
 * failure becomes a LineFailure, a MissingPort or an in-use or permission message, and its kind is
 * recorded in m_openFailure. After opening, the port's errorOccurred signal is watched: a read,
 * write or resource error while the port is open is handed to lost() with Qt's message.
 */
#include "SerialLine.h"

#include "LinkLog.h"
#include "MissingPort.h"
#include "text/Failure.h"

#include <QFileInfo>

namespace lmrk::link {

SerialLine::SerialLine(QObject *parent) : IoDeviceLine(std::make_unique<QSerialPort>(), parent)
{
    // Connected once for the life of the object. onPortError ignores signals that come while the
    // port is closed.
    connect(&port(), &QSerialPort::errorOccurred, this, &SerialLine::onPortError);
}

QSerialPort &SerialLine::port()
{
    return static_cast<QSerialPort &>(device());
}

void SerialLine::openDevice(const PortSetting &setting)
{
    QSerialPort &serial = port();
    const QString &device = setting.device;
    const QString com = QStringLiteral("COM%1").arg(setting.number);

    serial.setPortName(device);
    serial.setBaudRate(QSerialPort::Baud9600);
    serial.setDataBits(QSerialPort::Data8);
    serial.setParity(QSerialPort::NoParity);
    serial.setStopBits(QSerialPort::OneStop);
    serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!serial.open(QIODevice::ReadWrite)) {
        // The error code and its text are taken before clearError(), which resets them.
        const QSerialPort::SerialPortError error = serial.error();
        const QString reason = serial.errorString();
        serial.clearError();
        qCDebug(linkLog) << "could not open" << device << "as" << com << ":" << reason;
        if (error == QSerialPort::DeviceNotFoundError) {
            m_openFailure = OpenFailure::Missing;
            // The list of existing ports comes from the source given to setPortSource(), or else
            // from the system's ports.
            throw MissingPort(setting, m_ports->available());
        }
        // A lock file held by a live program and a device opened for exclusive use both
        // come as a permission error.
        if (error == QSerialPort::PermissionError) {
            const QFileInfo info(device);
            // An existing device the user cannot read and write is a permissions problem. Any
            // other permission error, such as a lock or exclusive use, is reported as the port
            // being in use.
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
    serial.setDataTerminalReady(true);
    // Clears any error left by raising DTR, so the open does not count as failed.
    serial.clearError();
    // Discards input already waiting on the port before any command is sent; the second
    // clearError() drops any error from doing so.
    serial.clear(QSerialPort::Input);
    serial.clearError();
    qCDebug(linkLog) << "opened" << device << "as" << com;
}

void SerialLine::flushDevice()
{
    port().flush();
}

void SerialLine::onPortError(QSerialPort::SerialPortError error)
{
    if (!port().isOpen())
        return;
    // Other errors, such as time-outs, leave the line alone.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError || error == QSerialPort::WriteError)
        lost(port().errorString());
}

} // namespace lmrk::link
