#pragma once

#include "Sql.h"
#include "exchanges/DownloadRecord.h"

#include <optional>

namespace lmrk::link {
class StatusList;
}
namespace lmrk::store {
class LogStore;
}

namespace lmrk::archive {

// What every front end calls when a download has ended: stores a datalog or debug
// download (whole or cut short) in the archive the user's settings name, unless
// Enabled=false there. Returns the id it was stored under; nullopt when nothing was
// stored (no listing came, the archive is off, or it failed). A failure never touches
// the store: it adds "Archive: " and why to `status`, and the next download tries again.
// `stopped` ends a wait for another program's write.
std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store, link::StatusList &status,
                                   const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
