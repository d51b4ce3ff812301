#pragma once

#include "ports/PortInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lmrk::cli {

// What `lmrk-cli ports` prints for `ports`: a table with a heading and one port per line
// (device, description, maker, USB IDs, by-id path; "-" where the system knows none)...
QString portsTable(const QList<ports::PortInfo> &ports);

// ...or, for scripts, a JSON array of objects with the keys device, name, description,
// manufacturer, vendorId, productId, serialNumber and byIdPath (null where unknown).
QByteArray portsJson(const QList<ports::PortInfo> &ports);

} // namespace lmrk::cli
