#pragma once

#include "StopSignals.h"
#include "archive/ArchiveQueries.h"
#include "archive/TeamLimits.h"
#include "archive/Worker.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lmrk::archive {
class Archive;
}

namespace lmrk::cli {

// The archive the settings name (this PC's own with Source::Local), for one step on the
// archive worker; a Failure (the archive cannot be opened or read) ends the command with
// its message, a stop signal with its exit status, a switched-off archive with ArchiveNotRead.
int withArchive(const std::function<int(archive::Archive &)> &step, archive::Source source = archive::Source::Settings);

// Which archive a command that reads works on.
enum class ReadFrom {
    Asked,  // the one asked for
    ThisPc, // this PC's own, standing in for a team archive that cannot be reached
};

// withArchive() for the commands that read, which also work offline: when the settings
// name a team archive (`source` Settings) that cannot be opened, this PC's own archive
// stands in for it, said on standard error as archive list says it. `step` is told which.
int withReadableArchive(const std::function<int(archive::Archive &, ReadFrom)> &step, archive::Source source);

// The ID that this PC's own archive `local` gives the download the team archive knows
// as `teamId`; nullopt when it has not reached the team archive from this PC.
std::optional<qint64> localIdOf(const archive::Archive &local, qint64 teamId);

// Runs `step` with the stored download the command names by `id` (the ID of the archive
// asked for) in the archive withReadableArchive() gives, its ID there as the second
// argument; a download the stand-in does not hold is said, ArchiveNotRead.
int withReadableDownload(qint64 id, const std::function<int(archive::Archive &, qint64)> &step, archive::Source source);

// A time of the archive as the terminal shows it: local, "yyyy-MM-dd HH:mm:ss"; "-" for none.
QString localTime(const QDateTime &utc);

// How long a stopped command gives the archive's job to end: a wait for another program's
// lock ends at its next pause, well within it.
constexpr std::chrono::milliseconds kArchiveStopGrace{500};

// Stops the program's archive work at the end of a run: the job that runs is asked to stop
// and given kArchiveStopGrace. One that still runs then waits for a server, which cannot
// be interrupted (a connection under way ends only at its own time-out): the process ends
// at once with `exitCode`, as a kill would end it. What the job had not committed is
// rolled back by the database, and a download it was storing waits in its journal.
void stopArchiveWork(int exitCode);

// Whether `job` ended before a stop signal came; waits with this thread's events running.
// On a signal: says "lmrk-cli: stopped by SIGINT; " + `stopped`, then stopArchiveWork().
bool archiveJobEnded(const QFuture<void> &job, StopSignals &stop, const QString &stopped);

// Runs `job` on the program's archive worker while this thread waits for it, so that the
// command answers SIGINT, SIGTERM and SIGHUP at once, also while the archive waits for
// another program's lock or for a server. `job` gets a check that turns true once a
// signal came; it must not throw. Returns the job's result; nullopt after a signal (said
// as archiveJobEnded says it), when the command ends with stop.exitCode().
template <typename Result>
std::optional<Result> awaitArchive(StopSignals &stop, const QString &stopped,
                                   std::function<Result(const archive::sql::StopCheck &)> job)
{
    const QFuture<Result> future = archive::Worker::ofApplication().run<Result>(std::move(job));
    if (!archiveJobEnded(QFuture<void>(future), stop, stopped))
        return std::nullopt;
    return future.result();
}

// Whether awaitLimits says where the limits came from.
enum class LimitsNotes { Said, Unsaid };

// The limits in force (archive::readLimits), read on the program's archive worker. With
// LimitsNotes::Said, says on standard error what became of limits found in the settings
// file, that they are this PC's copy of the team's (and why), or why none could be read
// (then none hold). nullopt after a stop signal (said as archiveJobEnded says it).
std::optional<archive::LimitsRead> awaitLimits(StopSignals &stop, LimitsNotes notes = LimitsNotes::Said);

} // namespace lmrk::cli
