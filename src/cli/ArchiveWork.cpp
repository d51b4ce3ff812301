/*
 * Runs a command's archive work on the program's archive worker thread while the command's own
 * thread waits in an event loop for the job's end or a stop signal. withArchive and
 * withReadableArchive read the settings here, then open the Archive inside the worker job and hand
 * it to the caller's step, and onArchiveWorker turns the exceptions thrown there into exit
 * statuses. archiveJobEnded is the shared wait that awaitArchive, and through it awaitLimits,
 * depends on; after a signal it calls stopArchiveWork, which may end the process at once.
 */
#include "ArchiveWork.h"

#include "ArchiveCommandParts.h"
#include "CommandParser.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "text/Failure.h"

#include <QEventLoop>
#include <QFutureWatcher>

#include <cstdlib>

namespace lmrk::cli {

QString localTime(const QDateTime &utc)
{
    // An invalid QDateTime yields "-" instead of an empty string.
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

namespace {

// Runs `step` on the archive worker while this thread answers signals; a Failure ends the
// command with its message.
int onArchiveWorker(const QString &where, const std::function<int(const archive::sql::StopCheck &)> &step)
{
    // The StopSignals object lasts for this one step; its exit code becomes the command's status
    // when a signal cuts the job short.
    StopSignals stop;
    // The exceptions are caught here, on the worker, because awaitArchive's job must not throw;
    // each becomes an ordinary int result.
    const std::optional<int> status = awaitArchive<int>(
        stop, QStringLiteral("%1 is left as it was").arg(where), [&](const archive::sql::StopCheck &stopped) {
            try {
                return step(stopped);
            } catch (const text::Failure &failure) {
                return archiveNotRead(failure.message());
            } catch (const StandardOutputClosed &) {
                return int(OutputClosed);
            } catch (const StandardOutputFailed &failed) {
                return standardOutputNotWritten(failed);
            }
        });
    // nullopt means a signal came first, so the status is the one StopSignals gives for that
    // signal.
    return status.value_or(stop.exitCode());
}

} // namespace

int withArchive(const std::function<int(archive::Archive &)> &step, archive::Source source)
{
    // The switched-off check runs before any job is queued, so a disabled archive never reaches
    // the worker.
    const archive::ArchiveSettings settings = archive::sourceSettings(archive::ArchiveSettings::fromUserSettings(), source);
    if (!settings.enabled)
        return archiveSwitchedOff();
    return onArchiveWorker(settings.where(), [&](const archive::sql::StopCheck &stopped) {
        // The Archive is built and destroyed inside the job, so it lives only on the worker
        // thread, and a Failure from its constructor reaches onArchiveWorker.
        archive::Archive archive(settings, stopped);
        return step(archive);
    });
}

int withReadableArchive(const std::function<int(archive::Archive &, ReadFrom)> &step, archive::Source source)
{
    const archive::ArchiveSettings asked = archive::sourceSettings(archive::ArchiveSettings::fromUserSettings(), source);
    if (!asked.enabled)
        return archiveSwitchedOff();
    // Only the settings' PostgreSQL archive may fall back; with Source::Local or a SQLite setting
    // the opening Failure is rethrown.
    const bool mayStandIn = source == archive::Source::Settings && asked.isPostgres();
    return onArchiveWorker(asked.where(), [&](const archive::sql::StopCheck &stopped) {
        std::optional<archive::Archive> archive;
        try {
            archive.emplace(asked, stopped);
        } catch (const text::Failure &failure) {
            // After a stop signal the fallback is skipped as well, so no second archive is opened.
            if (!mayStandIn || stopped())
                throw;
            const archive::ArchiveSettings local = asked.local();
            // If this PC's archive cannot be opened either, that Failure leaves the catch block
            // and is the one reported, not the first.
            archive.emplace(local, stopped);
            printError(QStringLiteral("archive: %1; reading this PC's own archive %2 instead").arg(failure.message(), local.where()));
            return step(*archive, ReadFrom::ThisPc);
        }
        return step(*archive, ReadFrom::Asked);
    });
}

std::optional<qint64> localIdOf(const archive::Archive &local, qint64 teamId)
{
    // The loop returns the key whose value is teamId, so keys are local IDs and values team IDs;
    // the scan is linear, and if several keys share teamId the first met in hash order wins.
    const QHash<qint64, qint64> forwarded = local.forwarded();
    for (auto kept = forwarded.cbegin(); kept != forwarded.cend(); ++kept)
        if (kept.value() == teamId)
            return kept.key();
    return std::nullopt;
}

int withReadableDownload(qint64 id, const std::function<int(archive::Archive &, qint64)> &step, archive::Source source)
{
    return withReadableArchive(
        [&](archive::Archive &archive, ReadFrom from) {
            if (from == ReadFrom::Asked)
                return step(archive, id);
            const std::optional<qint64> here = localIdOf(archive, id);
            if (!here) {
                printError(QStringLiteral("download %1 of the team archive did not come from this PC, whose own archive has only "
                                          "its own downloads ('lmrk-cli archive list' shows them by this PC's IDs)")
                               .arg(id));
                // The caller's step never runs for a download the local archive cannot match.
                return int(ArchiveNotRead);
            }
            return step(archive, *here);
        },
        source);
}

void stopArchiveWork(int exitCode)
{
    // _Exit skips destructors and atexit handlers, so nothing waits on a job still blocked on a
    // server.
    if (!archive::Worker::stopOfApplication(kArchiveStopGrace))
        std::_Exit(exitCode);
}

bool archiveJobEnded(const QFuture<void> &job, StopSignals &stop, const QString &stopped)
{
    QEventLoop wait;
    QFutureWatcher<void> watcher;
    // Whichever comes first, the job's end or a stop request, quits the loop.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &wait, &QEventLoop::quit);
    QObject::connect(&stop, &StopSignals::stopRequested, &wait, &QEventLoop::quit);
    watcher.setFuture(job);
    // This check covers a job that finished, or a signal that arrived, before the loop started;
    // exec() would otherwise wait for a quit that was already sent.
    if (!job.isFinished() && stop.received().isEmpty())
        wait.exec();
    // Work that was done is reported as done.
    if (job.isFinished() && !job.isCanceled())
        return true;
    // stop.received() names the signal, for example SIGINT.
    printError(QStringLiteral("stopped by %1; ").arg(stop.received()) + stopped);
    // This call may not return; when the job does stop within the grace, false tells the caller to
    // end with stop.exitCode().
    stopArchiveWork(stop.exitCode());
    return false;
}

std::optional<archive::LimitsRead> awaitLimits(StopSignals &stop, LimitsNotes notes)
{
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // settings is captured by reference, which holds because this function waits for the job
    // before it returns.
    const std::optional<archive::LimitsRead> read = awaitArchive<archive::LimitsRead>(
        stop, QStringLiteral("nothing was changed"),
        [&settings](const archive::sql::StopCheck &stopped) { return archive::readLimits(settings, stopped); });
    // After a stop, or with Unsaid, no note is printed.
    if (!read || notes == LimitsNotes::Unsaid)
        return read;
    for (const QString &carried : read->carried)
        printError(printable(QStringLiteral("archive: ") + carried));
    // A set failure takes precedence, so teamFailure is not reported alongside it.
    if (!read->failure.isEmpty())
        printError(QStringLiteral("archive: the limits cannot be read, so none hold: ") + read->failure);
    else if (!read->teamFailure.isEmpty())
        printError(QStringLiteral("archive: the team archive cannot be read (%1); the limits are this PC's copy of the team's, %2")
                       .arg(read->teamFailure,
                            read->copiedUtc.isValid() ? QStringLiteral("taken %1").arg(localTime(read->copiedUtc))
                                                      : QStringLiteral("which holds none")));
    return read;
}

} // namespace lmrk::cli
