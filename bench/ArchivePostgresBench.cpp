/*
 * Fills a PostgreSQL archive with 10,000 small downloads across 20 serials and times that fill. It
 * then runs three rounds, each storing a full download, listing every download and serial, and
 * loading that download back, and keeps the best time of each step. Every step opens its own
 * Archive, so each time includes connecting. The last figure checks that the counts match and that
 * the reopened logs give the same report as the original.
 */
#include "session/RunToEnd.h"
#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "PostgresServer.h"
#include "SampleData.h"
#include "StatusRecorder.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "session/KeepDownload.h"
#include "reports/LogReports.h"

#include <QElapsedTimer>

namespace lmrk::bench {

// A team's archive on a PostgreSQL server of the bench's own that already holds 10,000
// downloads of 20 instruments: a full 32,700-line download stored as every front end
// stores it, the browser's first screen (every download, no filter, and the serial
// numbers), and that download opened back. Each counts its own connection, as each runs
// on a thread of its own; the best of three.
int benchArchivePostgres()
{
    constexpr int kStored = 10000;
    constexpr int kInstruments = 20;
    TempSettings userSettings;
    PostgresServer server;
    // setUp returns an empty string on success. Anything else is a reason, and the run stops.
    if (const QString failure = server.setUp(); !failure.isEmpty())
        fail(QStringLiteral("no PostgreSQL server: %1").arg(failure));
    const archive::ArchiveSettings settings = newPostgresArchive(server);
    {
        // Writes this server's connection into the user's Archive settings, since keepDownload
        // below receives no archive settings. The values are written when `user` goes out of
        // scope.
        QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        user.beginGroup(QStringLiteral("Archive"));
        user.setValue(QStringLiteral("Driver"), settings.driver);
        user.setValue(QStringLiteral("Host"), settings.host);
        user.setValue(QStringLiteral("Port"), settings.port);
        user.setValue(QStringLiteral("Database"), settings.database);
        user.setValue(QStringLiteral("User"), settings.user);
    }

    QElapsedTimer timer;
    timer.start();
    {
        archive::Archive archive(settings);
        for (int k = 0; k < kStored; ++k) {
            // The serial is padded to four digits: k = 7 gives "LR-0007\r", so the loop produces
            // 20 serials.
            SampleDownload d = sampleDatalog(QStringLiteral("LR-%1\r").arg(k % kInstruments, 4, 10, QLatin1Char('0')));
            d.addFile(qint16(k % 30000), QStringLiteral("05.03.2006"), 5 + k % 7, k);
            d.addFile(qint16(k % 50), QStringLiteral("06.03.2006"), 3, k % 50);
            // Each download starts an hour before the previous one, so the start times never
            // repeat.
            d.finish(kSampleTime.addSecs(-3600LL * k));
            archive.store(d.record, d.store);
        }
    }
    // This time covers opening the archive and all 10,000 stores.
    emitFigure({QStringLiteral("archive on PostgreSQL: %1 downloads stored first").arg(kStored), timer.nsecsElapsed() / 1e9,
                QStringLiteral("s"), QString(), true});

    ExchangeRig download(fullScenario());
    const exchanges::DownloadRecord record = fullDownload(download);
    double store = 1e9;
    double firstScreen = 1e9;
    double open = 1e9;
    bool same = true;
    qsizetype listed = 0;
    // Every round stores another copy of the full download. The listing therefore grows from
    // 10,001 to 10,003 rows, and `listed` keeps the last round's count.
    for (int run = 0; run < 3; ++run) {
        StatusRecorder status;
        timer.restart();
        const std::optional<qint64> id = lmrk::session::runToEnd(session::keepDownload(record, download.store, status));
        store = qMin(store, timer.nsecsElapsed() / 1e9);
        if (!id)
            fail(QStringLiteral("not stored: %1").arg(status.lines.join(QLatin1Char(' '))));

        timer.restart();
        {
            const archive::Archive archive(settings);
            listed = archive.downloads().size();
            // the instruments above, and the simulated one
            if (archive.serials().size() != kInstruments + 1)
                same = false;
        }
        firstScreen = qMin(firstScreen, timer.nsecsElapsed() / 1e9);

        store::LogStore opened;
        timer.restart();
        // A temporary Archive, so the load time includes opening a connection.
        archive::Archive(settings).load(*id, opened);
        open = qMin(open, timer.nsecsElapsed() / 1e9);
        // Equality of the all-logs report text is the test that the download opened as it was
        // downloaded.
        same = same && reports::allLogsReport(opened) == reports::allLogsReport(download.store);
    }
    emitBelow(QStringLiteral("archive on PostgreSQL: store a %1-line download").arg(record.announced), store, QStringLiteral("s"), 0.5);
    emitBelow(QStringLiteral("archive on PostgreSQL: browser's first screen of %1 downloads").arg(listed), firstScreen,
              QStringLiteral("s"), 0.3);
    emitBelow(QStringLiteral("archive on PostgreSQL: open the %1-line download").arg(record.announced), open, QStringLiteral("s"), 0.5);
    // kStored + 3 holds only after all three rounds have stored.
    const bool complete = same && listed == kStored + 3;
    emitFigure({QStringLiteral("archive on PostgreSQL: all listed, opened as downloaded"), double(complete), QString(), QStringLiteral("1"),
                complete});
    return 0;
}

} // namespace lmrk::bench
