#pragma once

#include "link/PortSetting.h"
#include "ports/PortInfo.h"

#include <QStringList>

namespace lmrk::window {

// Help, About LMRK: the version, the Qt it runs on, the settings file, the port and the
// archive in use, and the licence, one a line.
QString aboutText(const link::PortSetting &port);

// Help, Copy Diagnostics: the About text, the platform, the ports found and the last
// lines logged, as plain text for a bug report.
QString diagnosticsText(const link::PortSetting &port, const QList<ports::PortInfo> &found, const QStringList &logLines);

} // namespace lmrk::window
