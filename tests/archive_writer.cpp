// archive-writer: a second program storing downloads into the archive the user's
// settings name, for the tests of writers running at once and of a writer killed.
//   archive-writer concurrent WRITER COUNT   prints "ready", waits for a line on its
//                                            input, then stores COUNT downloads
//   archive-writer large FILES ENTRIES       prints "storing", stores one large download
//   archive-writer sync                      prints "ready", waits for a line on its
//                                            input, then stores the pending downloads
//                                            and prints "STORED LEFT"
//   archive-writer lock PATH                 holds the write lock of the SQLite file PATH,
//                                            prints "locked", lets go at a line on its input
#include "session/RunToEnd.h"
#include "ArchiveSamples.h"
#include "StatusRecorder.h"
#include "session/KeepDownload.h"
#include "archive/PendingDownloads.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

bool keep(const SampleDownload &download)
{
    StatusRecorder status;
    if (lmrk::session::runToEnd(lmrk::session::keepDownload(download.record, download.store, status)))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(status.lines.join(QLatin1Char('\n'))));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("concurrent")) {
        const int writer = args.at(1).toInt();
        const int count = args.at(2).toInt();
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        for (int k = 0; k < count; ++k)
            if (!keep(concurrentSample(writer, k)))
                return 1;
        return 0;
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("large")) {
        const SampleDownload download = largeSample(args.at(1).toInt(), args.at(2).toInt());
        std::printf("storing\n");
        std::fflush(stdout);
        return keep(download) ? 0 : 1;
    }
    if (args.size() == 1 && args.at(0) == QLatin1String("sync")) {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        const lmrk::archive::SyncResult result = lmrk::archive::storePending(lmrk::archive::ArchiveSettings::fromUserSettings());
        std::printf("%d %d\n", result.stored, result.left);
        if (!result.failure.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(result.failure));
        return result.failure.isEmpty() ? 0 : 1;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("lock")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(args.at(1));
        QSqlQuery lock(db);
        if (!db.open() || !lock.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        return lock.exec(QStringLiteral("COMMIT")) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: archive-writer concurrent WRITER COUNT | large FILES ENTRIES | sync | lock PATH\n");
    return 2;
}
