#pragma once

#include "Sql.h"
#include "exchanges/DownloadRecord.h"

#include <memory>
#include <optional>

namespace lmrk::link {
class HandheldLink;
class StatusList;
}
namespace lmrk::store {
class LogStore;
}

namespace lmrk::archive {

class Journal;

// What every front end starts before a download runs on `link`: its journal, unless
// Enabled=false in the user's settings (then nullptr).
std::unique_ptr<Journal> startJournal(link::HandheldLink &link);

// What every front end calls when a download has ended: ends its journal (when there is
// one), stores the downloads that still wait, oldest first, then this one (whole or cut
// short) in the archive the user's settings name, unless Enabled=false there. Returns
// the id it was stored under; nullopt when nothing was stored (no listing came, the
// archive is off, or it failed). A failure never touches the store: it adds
// "Archive: " and why to `status`, the download stays pending in its journal, and it is
// stored with the next download, at the next start or by lmrk-cli archive sync.
// `stopped` ends a wait for another program's write.
std::optional<qint64> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                   link::StatusList &status, Journal *journal = nullptr, const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
