#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace lmrk::ports {

// One serial port as the system reports it; a text is empty where the system knows none.
struct PortInfo
{
    QString portName;       // "ttyUSB0", "COM3"
    QString systemLocation; // "/dev/ttyUSB0", "\\.\COM3"
    QString description;
    QString manufacturer;
    QString vendorId;  // four lower-case hex digits, "0403"
    QString productId; // four lower-case hex digits, "6001"
    QString serialNumber;
    QString byIdPath; // the link under /dev/serial/by-id/ that leads to this device (Linux)

    bool operator==(const PortInfo &) const = default;
};

// "0403:6001"; empty unless both IDs are known.
QString usbIds(const PortInfo &port);

// The port for messages: "/dev/ttyUSB0, FT232R USB UART, 0403:6001", leaving out what is unknown.
QString describe(const PortInfo &port);

// Every port described, separated by "; ".
QString describe(const QList<PortInfo> &ports);

// The device to store for this port: its by-id path, which survives a replug that
// renumbers the device, else its system location. It also tells one port from another
// from one listing to the next.
QString preferredDevice(const PortInfo &port);

// The n of a port named "COMn" (Windows); nullopt for any other name.
std::optional<qint16> comNumber(const PortInfo &port);

// What the device at `path` is, whatever name leads to it (a link under /dev/serial/by-id,
// /dev/ttyUSB0, a link a user made): "device MAJOR:MINOR" from its device number; for a
// path that is no device (or not there), the path with its links resolved.
QString deviceIdentity(const QString &path);

// True when `device` (its path, a link that resolves to it, or its port name) is this port.
bool isPort(const PortInfo &port, const QString &device);

} // namespace lmrk::ports
