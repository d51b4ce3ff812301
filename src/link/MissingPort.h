#pragma once

#include "PortSetting.h"
#include "ports/PortInfo.h"
#include "text/Failure.h"

#include <QList>

namespace lmrk::link {

// The device of the port does not exist. The message says so and names the ports that
// do; the port asked for and the ports found travel with it, so that each front end can
// add its own advice (its menus, its options).
class MissingPort : public text::LineFailure
{
public:
    MissingPort(PortSetting port, QList<ports::PortInfo> found);

    const PortSetting &port() const { return m_port; }
    const QList<ports::PortInfo> &found() const { return m_found; }

private:
    PortSetting m_port;
    QList<ports::PortInfo> m_found;
};

} // namespace lmrk::link
