#pragma once

#include <QLoggingCategory>

namespace lmrk::link {

// "lmrk.link": ports opened and closed, commands sent, bytes received, time-outs and
// drained bytes, at debug level (QT_LOGGING_RULES="lmrk.link.debug=true").
Q_DECLARE_LOGGING_CATEGORY(linkLog)

} // namespace lmrk::link
