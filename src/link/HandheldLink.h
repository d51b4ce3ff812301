#pragma once

#include "LineFraming.h"
#include "StatusList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

// The serial line to the LoftReader (9600 baud, 8N1, no flow control, DTR raised).
// Every operation runs on the window's thread. Reads wait inside the window's event
// loop, so the window stays live and the CPU idle while the instrument is silent.
// Failures of the line raise a line Failure; the line is then closed and every later
// operation on it fails with a message that says why.
class HandheldLink : public QObject
{
    Q_OBJECT

public:
    explicit HandheldLink(StatusList &status, QObject *parent = nullptr);
    ~HandheldLink() override;

    qint16 portNumber() const { return m_portNumber; }
    // COM `port` from now on; ends a device given with setDevice().
    void setPortNumber(qint16 port)
    {
        m_portNumber = port;
        m_device.clear();
    }
    // Opens `device` instead of the device of COM n, until the next setPortNumber().
    void setDevice(const QString &device) { m_device = device; }
    // The port as the user knows it: "COMn", or the device given with setDevice().
    QString portName() const;

    // False at once, touching nothing, when the line is already open. Otherwise opens
    // the port of portName() and drains what waits; raises a Failure that names the
    // port and what to do when the port is missing, in use or not permitted.
    bool OpenComPort();

    // Writes the command followed by CR LF.
    void sendCommand(const QString &command);

    // One reply: what arrives up to its line end or `length` characters, returned
    // without its last character; what follows stays for the next read. The empty text
    // after about 300 ms of silence ("COM Timeout" in the status list). Window events
    // run while it waits, and about 60 times a second while lines stream in.
    QString gets(qint16 length);

    void close();
    bool isOpen() const { return m_port.isOpen(); }

    bool TimedOut() const { return m_timedOut; }

private:
    void requireOpen() const;
    void letEventsRun();
    void failLine(const QString &reason);
    void onPortError(QSerialPort::SerialPortError error);

    StatusList &m_status;
    QSerialPort m_port;
    QTimer m_timer2;
    qint16 m_portNumber = 1;
    QString m_device;
    bool m_timedOut = false;
    LineFramer m_framer;
    QElapsedTimer m_sinceEvents;
    QString m_closedReason;
};
