#pragma once

#include "archive/PendingDownloads.h"
#include "archive/Worker.h"
#include "exchanges/DownloadRecord.h"

#include <QCoroTask>

#include <chrono>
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
}

namespace lmrk::session {

class StopRequest;

// What every front end starts before a download runs on `link`: its journal, unless
// Enabled=false in the user's settings (then nullptr).
std::unique_ptr<archive::Journal> startJournal(link::HandheldLink &link);

// What every front end calls when a download has ended: ends its journal (when there is
// one), stores the downloads that still wait, oldest first, then this one (whole or cut
// short) in this PC's own archive, unless Enabled=false in the user's settings; with a
// team archive named there, it then forwards what waits for it, oldest first (Outbox.h). The
// storing runs on the program's archive worker (archive/Worker.h), on a copy of the
// record and the store; this call awaits it, so a window stays live and a signal is
// heard while the archive is slow. What it is given must outlive it.
//
// Returns the id it was stored under in the archive the settings name (the team
// archive's, when there is one); nullopt when it is not there (no listing came, the
// archive is off, it failed, or the wait was stopped). A failure never touches the
// store: it adds "Archive: " and why to `status` (on the caller's thread), the download
// stays pending in its journal (or, when only the team archive failed, in this PC's
// archive), and it is stored with the next download, at the next start or by lmrk-cli
// archive sync. `waiting`, when given, gets the number of this PC's downloads that wait
// for the archive once this call ends; `recovered`, when given, the downloads stored now
// from the journals of programs that stopped (for their automatic export); `refused`,
// when given, whether the team archive refused this PC's role the right to store it (it
// is kept in this PC's archive, and the line told says so and who can give the right).
//
// `stop`: one requested before this call (the download was stopped) ends any wait for
// another program's write, and the downloads that waited are left for later; one
// requested while this call waits ends the wait at once: the download stays pending
// and nothing more is stored by this call, also if the worker goes on a little longer
// (a connection under way is not cut; it ends on its own time-out). When the program
// is leaving (StopRequest::requestLeaving), this download is still stored if the archive
// takes it within `leavingGrace`; otherwise it stays pending, and `status` says so.
QCoro::Task<std::optional<qint64>> keepDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                                link::StatusList &status, archive::Journal *journal = nullptr,
                                                StopRequest *stop = nullptr,
                                                std::chrono::milliseconds leavingGrace = archive::Worker::kExitGrace,
                                                qsizetype *waiting = nullptr, QList<archive::RecoveredDownload> *recovered = nullptr,
                                                bool *refused = nullptr);

} // namespace lmrk::session
