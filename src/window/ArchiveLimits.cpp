/*
 * Keeps archive reads off the window's thread. Each public reader wraps one archive read in a job
 * for onArchiveWorker, which runs it on the application's archive worker. The result comes back
 * through a QFutureWatcher owned by the caller's context. limitsNotice then turns a LimitsRead
 * into one line for the user.
 */
#include "ArchiveLimits.h"

#include "archive/Worker.h"

#include <QFutureWatcher>
#include <QLocale>

namespace lmrk::window {

namespace {

// Runs `job` with the user's archive settings on the program's archive worker and hands
// its result to `use` on `context`'s thread, unless `context` has gone by then.
template <typename Result>
void onArchiveWorker(QObject *context, std::function<Result(const archive::ArchiveSettings &, const archive::sql::StopCheck &)> job,
                     std::function<void(const Result &)> use)
{
    // The settings are read on the caller's thread and copied into the job, so a change to the
    // user's settings after this call does not reach a job already queued.
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // Parenting the watcher to context means that if context is destroyed first, the watcher and
    // its connection go with it, and use is never called.
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, use = std::move(use)] {
        // deleteLater, not delete: the watcher is still inside its finished signal here.
        watcher->deleteLater();
        if (!watcher->isCanceled())
            use(watcher->result());
    });
    watcher->setFuture(archive::Worker::ofApplication().run<Result>(
        [settings, job = std::move(job)](const archive::sql::StopCheck &stopped) { return job(settings, stopped); }));
}

} // namespace

void withArchiveLimits(QObject *context, std::function<void(const archive::LimitsRead &)> use)
{
    onArchiveWorker<archive::LimitsRead>(
        context, [](const archive::ArchiveSettings &settings, const archive::sql::StopCheck &stopped) { return archive::readLimits(settings, stopped); },
        std::move(use));
}

void withArchiveReport(QObject *context, qint64 id, archive::Source source, std::function<void(const archive::ReportRead &)> use)
{
    onArchiveWorker<archive::ReportRead>(
        context,
        [id, source](const archive::ArchiveSettings &settings, const archive::sql::StopCheck &stopped) {
            return archive::readReport(settings, id, source, stopped);
        },
        std::move(use));
}

QString limitsNotice(const archive::LimitsRead &read)
{
    QStringList notice = read.carried;
    // Only one failure line is added after the carried notes: a failure to read any limits
    // outranks a failure of the team archive alone.
    if (!read.failure.isEmpty())
        notice << QStringLiteral("The limits cannot be read, so none hold: %1").arg(read.failure);
    else if (!read.teamFailure.isEmpty())
        notice << (read.copiedUtc.isValid()
                       ? QStringLiteral("The team archive cannot be read (%1); the limits are this PC's copy of the team's, taken %2")
                             .arg(read.teamFailure, QLocale().toString(read.copiedUtc.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")))
                       : QStringLiteral("The team archive cannot be read (%1), and this PC has no copy of its limits: none hold")
                             .arg(read.teamFailure));
    // With nothing carried and no failure, the join of an empty list gives the empty string that
    // means nothing to tell.
    return notice.join(QStringLiteral("; "));
}

} // namespace lmrk::window
