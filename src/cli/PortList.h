#pragma once

#include "ports/PortInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lmrk::cli {

// Whether `port` is the one `device` (the port in use: a system location, a by-id path
// or another link to it) opens.
bool isPortInUse(const ports::PortInfo &port, const QString &device);

// What `lmrk-cli ports` prints for `ports`: a table with a heading and one port per line
// ("yes" under IN USE for the one `inUse` opens, then device, description, maker, USB IDs,
// by-id path; "-" where the system knows none)...
QString portsTable(const QList<ports::PortInfo> &ports, const QString &inUse);

// ...or, for scripts, a JSON array of objects with the keys device, name, description,
// manufacturer, vendorId, productId, serialNumber and byIdPath (null where unknown) and
// inUse (true for the one `inUse` opens).
QByteArray portsJson(const QList<ports::PortInfo> &ports, const QString &inUse);

} // namespace lmrk::cli
