#pragma once

#include <QLoggingCategory>

namespace lmrk::archive {

// "lmrk.archive": downloads stored, waits for another program's write, statements that
// failed, at debug level.
Q_DECLARE_LOGGING_CATEGORY(archiveLog)

} // namespace lmrk::archive
