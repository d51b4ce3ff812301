#pragma once

#include "session/AutoExport.h"

#include <QString>

namespace lmrk::cli {

// The closing message, in terminal words, of a run whose automatic export needs the
// user (AutoExported::needsAttention()): what was lost or waits for good, why, and
// what to do about it.
QString exportShortfall(const session::AutoExported &exported);

} // namespace lmrk::cli
