#pragma once

#include "ArchiveSettings.h"
#include "Sql.h"

#include <QString>

// This PC's own archive as the outbox of a team archive: every download made here is
// stored in it first, then forwarded.
namespace lmrk::archive {

struct Forwarded
{
    int forwarded = 0; // reached the team archive now (or were found there already)
    int left = 0;      // still only in this PC's archive
    QString failure;   // why the team archive took no more; empty when it took all
    bool refused = false; // the team archive refused this PC's role the right to store (failure
                          // says so in the program's words): trying again changes nothing
                          // until its owner gives the role that right
};

// Forwards the downloads of this PC's archive (settings.local()) that have not reached
// the team archive `settings` names, oldest first: each is stored there under its own id
// (so that it is there once, also when two programs forward it at once or a program was
// killed between storing and recording it), then recorded as forwarded here with the
// team archive's id and when. Stops at the first failure; once `stopped` says so it
// forwards no more (the rest is left). A refusal (sql::Refused) is worded as such: the
// role, what it may do, that the download stays on this PC and who can change that. Once
// all went, this PC's copy of the team's limits is refreshed from it. Nothing to do
// unless `settings` names PostgreSQL.
Forwarded forwardDownloads(const ArchiveSettings &settings, const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
