#include "ArchiveLimits.h"

#include "archive/Worker.h"

#include <QFutureWatcher>
#include <QLocale>

namespace lmrk::window {

void withArchiveLimits(QObject *context, std::function<void(const archive::LimitsRead &)> use)
{
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    auto *watcher = new QFutureWatcher<archive::LimitsRead>(context);
    QObject::connect(watcher, &QFutureWatcher<archive::LimitsRead>::finished, context, [watcher, use = std::move(use)] {
        watcher->deleteLater();
        if (!watcher->isCanceled())
            use(watcher->result());
    });
    watcher->setFuture(archive::Worker::ofApplication().run<archive::LimitsRead>(
        [settings](const archive::sql::StopCheck &stopped) { return archive::readLimits(settings, stopped); }));
}

QString limitsNotice(const archive::LimitsRead &read)
{
    QStringList notice = read.carried;
    if (!read.failure.isEmpty())
        notice << QStringLiteral("The limits cannot be read, so none hold: %1").arg(read.failure);
    else if (!read.teamFailure.isEmpty())
        notice << (read.copiedUtc.isValid()
                       ? QStringLiteral("The team archive cannot be read (%1); the limits are this PC's copy of the team's, taken %2")
                             .arg(read.teamFailure, QLocale().toString(read.copiedUtc.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")))
                       : QStringLiteral("The team archive cannot be read (%1), and this PC has no copy of its limits: none hold")
                             .arg(read.teamFailure));
    return notice.join(QStringLiteral("; "));
}

} // namespace lmrk::window
