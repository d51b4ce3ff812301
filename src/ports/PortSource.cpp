/*
 * Lists the system's serial ports through QSerialPortInfo as PortInfo records, with the USB IDs as
 * four hex digits. It sorts them by location in numeric order, then matches each port's resolved
 * device against the links in a by-id folder to fill in byIdPath.
 */
#include "PortSource.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace lmrk::ports {

namespace {

QString hex4(quint16 id)
{
    // Zero-padded to four digits in lower-case hex: 0x403 gives "0403".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

PortInfo fromQt(const QSerialPortInfo &qt)
{
    PortInfo port;
    port.portName = qt.portName();
    port.systemLocation = qt.systemLocation();
    port.description = qt.description();
    port.manufacturer = qt.manufacturer();
    if (qt.hasVendorIdentifier())
        port.vendorId = hex4(qt.vendorIdentifier());
    if (qt.hasProductIdentifier())
        port.productId = hex4(qt.productIdentifier());
    port.serialNumber = qt.serialNumber();
    return port;
}

} // namespace

QList<PortInfo> SystemPorts::available() const
{
    QList<PortInfo> ports;
    for (const QSerialPortInfo &qt : QSerialPortInfo::availablePorts())
        ports << fromQt(qt);
    QCollator collator;
    // Numeric mode compares runs of digits as numbers, putting ttyS2 before ttyS10.
    collator.setNumericMode(true);
    std::sort(ports.begin(), ports.end(), [&](const PortInfo &a, const PortInfo &b) {
        return collator.compare(a.systemLocation, b.systemLocation) < 0;
    });
    resolveByIdPaths(ports);
    return ports;
}

void resolveByIdPaths(QList<PortInfo> &ports, const QString &folder)
{
    // Sorted by name, so when several links lead to one device, find_if picks the first of them by
    // name.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (PortInfo &port : ports) {
        const QString device = QFileInfo(port.systemLocation).canonicalFilePath();
        // A location that does not resolve gets no by-id link.
        if (device.isEmpty())
            continue;
        const auto link = std::find_if(links.cbegin(), links.cend(), [&](const QFileInfo &info) {
            // Only a link counts: a device file lying in the folder itself is never taken as its
            // by-id path.
            return info.isSymLink() && info.canonicalFilePath() == device;
        });
        if (link != links.cend())
            port.byIdPath = link->absoluteFilePath();
    }
}

} // namespace lmrk::ports
