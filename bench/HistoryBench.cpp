#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "PostgresServer.h"
#include "SampleData.h"
#include "TestSupport.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "ResourceUse.h"
#include "archive/Archive.h"
#include "archive/ArchiveReports.h"
#include "drawing/PdfReport.h"
#include "drawing/ReportAnalysis.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace lmrk::bench {

namespace {

constexpr int kDownloads = 1000;
constexpr int kFilesHeld = 10;      // an instrument that keeps its last 10 files
constexpr int kEntriesPerFile = 100;
constexpr int kStillLogging = 50;   // entries of its newest file when downloaded

// Download k of an instrument that keeps logging between downloads: files k..k+8 whole,
// each logged on a day of its own, and file k+9 with the entries it had so far, brought
// whole by the next download. Each file is seen cut short once and whole nine times.
SampleDownload overlappingDownload(int k)
{
    SampleDownload d = sampleDatalog(QStringLiteral("LR-04711"));
    for (int f = k; f < k + kFilesHeld; ++f)
        d.addFile(qint16(f % 30000), QDate(2026, 1, 1).addDays(f).toString(QStringLiteral("dd/MM/yyyy")),
                  f == k + kFilesHeld - 1 ? kStillLogging : kEntriesPerFile, f);
    d.finish(kSampleTime.addSecs(3600LL * 24 * k));
    return d;
}

// Stores the downloads, then reads the history three times: the best time, and whether
// it holds each reading once, each file whole, in order.
void measureHistory(const archive::ArchiveSettings &settings, const QString &on, double limit)
{
    {
        archive::Archive archive(settings);
        for (int k = 0; k < kDownloads; ++k) {
            const SampleDownload d = overlappingDownload(k);
            archive.store(d.record, d.store);
        }
    }
    constexpr int kFiles = kDownloads + kFilesHeld - 1;
    double best = 1e9;
    bool whole = true;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const archive::History history = archive::Archive(settings).history(QStringLiteral("LR-04711"));
        best = qMin(best, timer.nsecsElapsed() / 1e9);
        whole = history.store.FilesDownloaded == kFiles;
        for (int slot = 1; whole && slot <= kFiles; ++slot) {
            const store::LogFile &file = history.store.LogFiles[size_t(slot)];
            const exchange_formats::LogOrigin &origin = history.origins[size_t(slot)];
            // The last file was only ever seen still logging.
            whole = file.FileNr == slot - 1 && file.Count() == (slot == kFiles ? kStillLogging : kEntriesPerFile)
                && origin.conflicts.isEmpty() && origin.partial == false;
        }
    }
    emitBelow(QStringLiteral("history on %1 of %2 downloads, each bringing one new file and one still logging (%3 files)")
                  .arg(on)
                  .arg(kDownloads)
                  .arg(kFiles),
              best, QStringLiteral("s"), limit);
    emitFigure({QStringLiteral("history on %1: each reading once, each file whole, in order").arg(on), double(whole), QString(),
                QStringLiteral("1"), whole});
}

// The report of an instrument's history as lmrk-cli writes it: 10,000 downloads of three
// files of their own, three entries each.
void measureHistoryReport(const TempSettings &settings, const archive::ArchiveSettings &archiveSettings, const QString &folder)
{
    constexpr int kReportDownloads = 10000;
    {
        archive::Archive archive(archiveSettings);
        for (int k = 0; k < kReportDownloads; ++k) {
            SampleDownload d = sampleDatalog(QStringLiteral("LR-05000"));
            for (int f = 0; f < 3; ++f)
                d.addFile(qint16((3 * k + f) % 30000), QDate(2020, 1, 1).addDays(k).toString(QStringLiteral("dd/MM/yyyy")), 3, 3 * k + f);
            d.finish(kSampleTime.addSecs(3600LL * 24 * k));
            archive.store(d.record, d.store);
        }
    }
    const QString pdf = folder + QStringLiteral("/history.pdf");
    ChildProcess cli;
    QElapsedTimer timer;
    timer.start();
    startCli(cli, settings, {QStringLiteral("archive"), QStringLiteral("report"), QStringLiteral("--serial"), QStringLiteral("LR-05000"),
                             QStringLiteral("--pdf"), pdf});
    if (!cli.waitForFinished(600000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        fail(QStringLiteral("the history report failed: %1").arg(QString::fromLocal8Bit(cli.readAllStandardError())));
    const double seconds = timer.nsecsElapsed() / 1e9;
    emitBelow(QStringLiteral("history report of %1 downloads of 3 files (lmrk-cli archive report --serial)").arg(kReportDownloads), seconds,
              QStringLiteral("s"), 10);
    emitBelow(QStringLiteral("history report of %1 downloads: peak resident memory").arg(kReportDownloads), peakMegabytes(RUSAGE_CHILDREN),
              QStringLiteral("MB"), 300);
}

} // namespace

// An instrument's history out of 1,000 downloads on SQLite and on a PostgreSQL server of
// the bench's own, the report of a history of 10,000 downloads, and the report of a full
// download.
int benchHistory()
{
    TempSettings userSettings;
    QTemporaryDir dir;
    measureHistory(useSqliteArchive(dir.filePath(QStringLiteral("archive.sqlite"))), QStringLiteral("SQLite"), 1);
    measureHistoryReport(userSettings, useSqliteArchive(dir.filePath(QStringLiteral("report.sqlite"))), dir.path());

    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty())
        fail(QStringLiteral("no PostgreSQL server: %1").arg(failure));
    measureHistory(newPostgresArchive(server), QStringLiteral("PostgreSQL"), 2);

    // A full download kept in the archive, reported as lmrk-cli archive report ID writes it.
    const archive::ArchiveSettings full = useSqliteArchive(dir.filePath(QStringLiteral("full.sqlite")));
    constexpr int kEntries = 32700;
    qint64 id = 0;
    {
        SampleDownload d = sampleDatalog(QStringLiteral("LR-04711"));
        for (int f = 1; f <= 100; ++f)
            d.addFile(qint16(f), QStringLiteral("05.03.2006"), kEntries / 100, f);
        d.finish(kSampleTime);
        id = archive::Archive(full).store(d.record, d.store);
    }
    double best = 1e9;
    qint64 bytes = 0;
    for (int run = 0; run < 3; ++run) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QElapsedTimer timer;
        timer.start();
        store::LogStore store;
        drawing::ReportContent content{.text = *archive::storedDownloadReport(archive::Archive(full), id, store), .store = store};
        drawing::addStatisticsAndPlot(content, archive::readLimits(full));
        drawing::writePdfReport(pdf, content);
        best = qMin(best, timer.nsecsElapsed() / 1e9);
        bytes = pdf.size();
    }
    emitBelow(QStringLiteral("report of a download of %1 entries, with its plot and statistics").arg(kEntries), best, QStringLiteral("s"), 2);
    emitBelow(QStringLiteral("report of a download of %1 entries: size").arg(kEntries), double(bytes) / 1e6, QStringLiteral("MB"), 5);
    return 0;
}

} // namespace lmrk::bench
