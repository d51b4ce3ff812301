#include "session/RunToEnd.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "Figures.h"
#include "SampleData.h"
#include "StatusRecorder.h"
#include "archive/AuditTrail.h"
#include "archive/Digest.h"
#include "archive/RowCoding.h"
#include "archive/Sql.h"
#include "exchanges/Provenance.h"
#include "session/KeepDownload.h"
#include "reports/LogReports.h"
#include "window/ArchiveBrowser.h"
#include "window/ListBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtCore/qtestsupport_core.h>

namespace lmrk::bench {

namespace {

// The reference for storing: each raw line of the download as a row of a bare table,
// and its record of the line as one row more, one prepared insert per row, in one
// transaction, on a file of its own.
double plainInsert(const exchanges::DownloadRecord &record, const QString &path)
{
    const QStringList &lines = record.rawLines;
    double seconds = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
            || !query.exec(QStringLiteral("CREATE TABLE lines (download_id INTEGER, line_no INTEGER, line BLOB)")))
            fail(QStringLiteral("cannot set up the plain table: %1").arg(db.lastError().text()));
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO lines (download_id, line_no, line) VALUES (?, ?, ?)"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            query.bindValue(0, 1);
            query.bindValue(1, qint64(i));
            query.bindValue(2, lines.at(i).toLatin1());
            if (!query.exec())
                fail(QStringLiteral("plain insert failed: %1").arg(query.lastError().text()));
        }
        // The record of the line, which the archive keeps beside the raw lines, as one more row.
        query.bindValue(0, 1);
        query.bindValue(1, qint64(-1));
        query.bindValue(2, record.transcript);
        if (!query.exec())
            fail(QStringLiteral("plain insert failed: %1").arg(query.lastError().text()));
        if (!db.commit())
            fail(QStringLiteral("plain insert failed to commit"));
        seconds = timer.nsecsElapsed() / 1e9;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return seconds;
}

// What the stored event adds to the store of a download: the event of download `id`
// appended again, as the store appends it, inside a transaction that is then rolled back;
// the best of three.
double storedEventSeconds(const QString &path, qint64 id, const QString &serial)
{
    double best = 1e9;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("event"));
        db.setDatabaseName(path);
        if (!db.open())
            fail(QStringLiteral("cannot open the archive: %1").arg(db.lastError().text()));
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            {
                archive::sql::Transaction transaction(db, QStringLiteral("bench"));
                archive::audit::recordStored(db, id, serial, QStringLiteral("cannot append the event"));
                best = qMin(best, timer.nsecsElapsed() / 1e9);
            } // rolled back
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("event"));
    return best;
}

} // namespace

// Stores a full 32,700-line download as every front end does after a download, against
// a plain insert of its lines, each the best of three runs on fresh files; then opens it
// back into the window.
int benchArchive()
{
    BenchServices b;
    QTemporaryDir dir;
    ExchangeRig download(fullScenario());
    const exchanges::DownloadRecord record = fullDownload(download);

    double plain = 1e9;
    double store = 1e9;
    std::optional<qint64> id;
    for (int run = 0; run < 3; ++run) {
        plain = qMin(plain, plainInsert(record, dir.filePath(QStringLiteral("plain-%1.sqlite").arg(run))));
        useSqliteArchive(dir.filePath(QStringLiteral("archive-%1.sqlite").arg(run)));
        StatusRecorder status;
        QElapsedTimer timer;
        timer.start();
        id = lmrk::session::runToEnd(session::keepDownload(record, download.store, status));
        store = qMin(store, timer.nsecsElapsed() / 1e9);
        if (!id)
            fail(QStringLiteral("not stored: %1").arg(status.lines.join(QLatin1Char(' '))));
    }
    emitBelow(QStringLiteral("archive: store a %1-line download").arg(record.announced), store, QStringLiteral("s"), 0.5);
    emitFigure({QStringLiteral("archive: plain prepared insert of its %1 raw lines and its record of the line").arg(record.rawLines.size()), plain,
                QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("archive: store / plain insert"), store / plain, QStringLiteral("x"), QStringLiteral("<= 2"), store / plain <= 2});
    // What the store spends on where the download was made and on the hash of its raw
    // lines (the columns they fill are a few bytes beside the raw lines; the lines are
    // joined for their own column anyway, counted here too to be on the safe side).
    double provenance = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const exchanges::Provenance made = exchanges::Provenance::here(record.startedUtc);
        const QString hash = archive::rawLinesSha256(archive::joinedLines(record.rawLines));
        provenance = qMin(provenance, timer.nsecsElapsed() / 1e9);
        if (made.host.isEmpty() || hash.size() != 64)
            fail(QStringLiteral("no provenance or hash"));
    }
    const double share = 100 * provenance / store;
    emitFigure({QStringLiteral("archive: provenance and raw-line hash / store"), share, QStringLiteral("%"), QStringLiteral("< 5"), share < 5});
    // What the evidence adds: the digest of the row and its raw lines, and the stored event.
    double digest = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString made = archive::downloadDigest(archive::DigestFields::of(record, archive::joinedLines(record.rawLines)));
        digest = qMin(digest, timer.nsecsElapsed() / 1e9);
        if (made.size() != 64)
            fail(QStringLiteral("no digest"));
    }
    const double event = storedEventSeconds(dir.filePath(QStringLiteral("archive-2.sqlite")), *id, record.serial);
    emitFigure({QStringLiteral("archive: its digest / store"), 100 * digest / store, QStringLiteral("%"), QString(), true});
    const double evidenceShare = 100 * (digest + event) / store;
    emitFigure({QStringLiteral("archive: its digest and its stored event in the audit trail / store"), evidenceShare, QStringLiteral("%"),
                QStringLiteral("< 5"), evidenceShare < 5});

    window::LMRK window(b.forWindow());
    showSettled(window);
    window.mnuArchive->trigger();
    window::ArchiveBrowser *browser = window.archiveBrowser();
    if (!QTest::qWaitFor([browser] { return !browser->isReading(); }, 60000) || browser->downloadList->topLevelItemCount() != 1)
        fail(QStringLiteral("the browser did not list the download"));
    browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
    QEventLoop read;
    QObject::connect(browser, &window::ArchiveBrowser::downloadRead, &read, &QEventLoop::quit); // after the window took it
    QElapsedTimer timer;
    timer.start();
    browser->openButton->click();
    read.exec();
    window.List1->flush();
    QCoreApplication::processEvents();
    const double open = timer.nsecsElapsed() / 1e9;
    const bool same = window.store().FilesDownloaded == 100 && window.lHeaders->count() == 100
        && reports::allLogsReport(window.store()) == reports::allLogsReport(download.store);
    emitBelow(QStringLiteral("archive: open it back into the window"), open, QStringLiteral("s"), 0.5);
    emitFigure({QStringLiteral("archive: opened download as downloaded"), double(same), QString(), QStringLiteral("1"), same});
    return 0;
}

} // namespace lmrk::bench
