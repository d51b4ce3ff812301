#pragma once

#include <QLoggingCategory>

namespace lmrk::exchanges {

// "lmrk.exchanges": how each exchange ended, at debug level.
Q_DECLARE_LOGGING_CATEGORY(exchangesLog)

} // namespace lmrk::exchanges
