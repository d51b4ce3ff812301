#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "Figures.h"
#include "PostgresServer.h"
#include "SampleData.h"
#include "archive/Archive.h"
#include "window/ArchiveBrowser.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace lmrk::bench {

namespace {

// `archive` filled with `count` small downloads.
void fillArchive(const archive::ArchiveSettings &settings, int count)
{
    archive::Archive archive(settings);
    for (int k = 0; k < count; ++k) {
        const SampleDownload d = concurrentSample(1 + k % 3, k);
        archive.store(d.record, d.store);
    }
}

// The question the browser asks every few seconds, on a connection of its own as the
// browser opens one for it: the best of 20 runs, with the opening and without.
void benchChangeStamp(const archive::ArchiveSettings &settings, const QString &where, int downloads)
{
    double withOpening = 1e9;
    double alone = 1e9;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const archive::Archive archive(settings);
        const qint64 opened = timer.nsecsElapsed();
        const QString stamp = archive.changeStamp();
        withOpening = qMin(withOpening, timer.nsecsElapsed() / 1e6);
        alone = qMin(alone, (timer.nsecsElapsed() - opened) / 1e6);
        if (!stamp.startsWith(QString::number(downloads) + QLatin1Char('|')))
            fail(QStringLiteral("unexpected change stamp %1").arg(stamp));
    }
    emitBelow(QStringLiteral("archive: browser's look for changes, %1, %2 downloads").arg(where).arg(downloads), alone, QStringLiteral("ms"), 50);
    emitBelow(QStringLiteral("archive: the same with opening a connection, %1").arg(where), withOpening, QStringLiteral("ms"), 200);
}

} // namespace

// The browser showing an archive of 1,000 downloads; then the cheap question it asks
// every few seconds against 10,000 downloads on SQLite and on PostgreSQL.
int benchArchiveBrowser()
{
    BenchServices b;
    QTemporaryDir dir;
    const archive::ArchiveSettings settings = useSqliteArchive(dir.filePath(QStringLiteral("archive.sqlite")));
    constexpr int kDownloads = 1000;
    fillArchive(settings, kDownloads);
    {
        window::LMRK window(b.forWindow());
        showSettled(window);
        QElapsedTimer timer;
        timer.start();
        window.mnuArchive->trigger();
        // The answer comes through the event loop, so it cannot have come before this.
        QEventLoop listed;
        QObject::connect(window.archiveBrowser(), &window::ArchiveBrowser::listed, &listed, &QEventLoop::quit);
        listed.exec();
        QCoreApplication::processEvents();
        const double shown = timer.nsecsElapsed() / 1e9;
        const int rows = window.archiveBrowser()->downloadList->topLevelItemCount();
        emitBelow(QStringLiteral("archive: browser shows %1 downloads").arg(kDownloads), shown, QStringLiteral("s"), 0.5);
        emitFigure({QStringLiteral("archive: downloads listed"), double(rows), QStringLiteral("rows"), QString::number(kDownloads),
                    rows == kDownloads});
    }

    constexpr int kMany = 10000;
    const archive::ArchiveSettings many = useSqliteArchive(dir.filePath(QStringLiteral("many.sqlite")));
    fillArchive(many, kMany);
    benchChangeStamp(many, QStringLiteral("SQLite"), kMany);
    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty()) {
        std::fprintf(stderr, "archive-browser: no PostgreSQL figures: %s\n", qPrintable(failure));
        return 0;
    }
    const archive::ArchiveSettings postgres = newPostgresArchive(server);
    fillArchive(postgres, kMany);
    benchChangeStamp(postgres, QStringLiteral("PostgreSQL"), kMany);
    return 0;
}

} // namespace lmrk::bench
