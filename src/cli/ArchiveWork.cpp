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
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

int withArchive(const std::function<int(archive::Archive &)> &step, archive::Source source)
{
    const archive::ArchiveSettings settings = archive::sourceSettings(archive::ArchiveSettings::fromUserSettings(), source);
    if (!settings.enabled)
        return archiveSwitchedOff();
    StopSignals stop;
    const std::optional<int> status = awaitArchive<int>(
        stop, QStringLiteral("%1 is left as it was").arg(settings.where()), [&](const archive::sql::StopCheck &stopped) {
            try {
                archive::Archive archive(settings, stopped);
                return step(archive);
            } catch (const text::Failure &failure) {
                return archiveNotRead(failure.message());
            } catch (const StandardOutputClosed &) {
                return int(OutputClosed);
            } catch (const StandardOutputFailed &failed) {
                return standardOutputNotWritten(failed);
            }
        });
    return status.value_or(stop.exitCode());
}

void stopArchiveWork(int exitCode)
{
    if (!archive::Worker::stopOfApplication(kArchiveStopGrace))
        std::_Exit(exitCode);
}

bool archiveJobEnded(const QFuture<void> &job, StopSignals &stop, const QString &stopped)
{
    QEventLoop wait;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &wait, &QEventLoop::quit);
    QObject::connect(&stop, &StopSignals::stopRequested, &wait, &QEventLoop::quit);
    watcher.setFuture(job);
    if (!job.isFinished() && stop.received().isEmpty())
        wait.exec();
    // Work that was done is reported as done.
    if (job.isFinished() && !job.isCanceled())
        return true;
    printError(QStringLiteral("stopped by %1; ").arg(stop.received()) + stopped);
    stopArchiveWork(stop.exitCode());
    return false;
}

std::optional<archive::LimitsRead> awaitLimits(StopSignals &stop, LimitsNotes notes)
{
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    const std::optional<archive::LimitsRead> read = awaitArchive<archive::LimitsRead>(
        stop, QStringLiteral("nothing was changed"),
        [&settings](const archive::sql::StopCheck &stopped) { return archive::readLimits(settings, stopped); });
    if (!read || notes == LimitsNotes::Unsaid)
        return read;
    for (const QString &carried : read->carried)
        printError(printable(QStringLiteral("archive: ") + carried));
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
