#pragma once

#include "ports/PortInfo.h"

#include <QList>
#include <QString>

namespace lmrk::ports {

// Which serial ports exist now. Tests feed a list of their own.
class PortSource
{
public:
    virtual ~PortSource() = default;
    virtual QList<PortInfo> available() const = 0;
};

// The ports the system reports, in the order of their locations (ttyS2 before ttyS10),
// each with the by-id link that resolves to it.
class SystemPorts : public PortSource
{
public:
    QList<PortInfo> available() const override;
};

inline const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");

// Fills in byIdPath of each port whose device a link in `folder` resolves to; when
// several do, the first by name. A folder that does not exist changes nothing.
void resolveByIdPaths(QList<PortInfo> &ports, const QString &folder = kByIdFolder);

} // namespace lmrk::ports
