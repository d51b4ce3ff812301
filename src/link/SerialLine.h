#pragma once

#include "IoDeviceLine.h"
#include "ports/PortSource.h"

#include <QSerialPort>

namespace lmrk::link {

// The live line: the port's serial device at 9600 baud, 8N1, no flow control, DTR
// raised. A read or resource error (Qt's sign of a vanished device) loses the line.
class SerialLine : public IoDeviceLine
{
    Q_OBJECT

public:
    explicit SerialLine(QObject *parent = nullptr);

    // Where a missing port's message finds the ports that do exist; the system's ports
    // unless set. `ports` must outlive the line.
    void setPortSource(const ports::PortSource &ports) { m_ports = &ports; }

protected:
    // Raises a LineFailure that names the port and what to do when the port is missing
    // (with the ports that exist), in use or not permitted.
    void openDevice(const PortSetting &port) override;
    void flushDevice() override;

private:
    QSerialPort &port();
    void onPortError(QSerialPort::SerialPortError error);

    ports::SystemPorts m_systemPorts;
    const ports::PortSource *m_ports = &m_systemPorts;
};

} // namespace lmrk::link
