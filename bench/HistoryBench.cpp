#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "PostgresServer.h"
#include "SampleData.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "drawing/PdfReport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace lmrk::bench {

namespace {

constexpr int kDownloads = 100;
constexpr int kFilesHeld = 100;     // a full instrument: 100 files of 326 entries, 32,700 lines
constexpr int kEntriesPerFile = 326;

// Download k of an instrument that keeps its last 100 files: files k..k+99, each logged
// on a day of its own, so that each download brings one new file and 99 again.
SampleDownload overlappingDownload(int k)
{
    SampleDownload d = sampleDatalog(QStringLiteral("LR-04711"));
    for (int f = k; f < k + kFilesHeld; ++f)
        d.addFile(qint16(f % 30000), QDate(2026, 1, 1).addDays(f).toString(QStringLiteral("dd/MM/yyyy")), kEntriesPerFile, f);
    d.finish(kSampleTime.addSecs(3600LL * 24 * k));
    return d;
}

// Stores the downloads, then reads the history three times: the best time, and whether
// it holds each file once in order.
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
        for (int slot = 1; whole && slot <= kFiles; ++slot)
            whole = history.store.LogFiles[size_t(slot)].FileNr == slot - 1 && history.store.LogFiles[size_t(slot)].Count() == kEntriesPerFile;
    }
    emitBelow(QStringLiteral("history on %1 of %2 downloads of %3 lines, each bringing one new file (%4 files)")
                  .arg(on)
                  .arg(kDownloads)
                  .arg(kFilesHeld * (kEntriesPerFile + 1))
                  .arg(kFiles),
              best, QStringLiteral("s"), limit);
    emitFigure({QStringLiteral("history on %1: each file once, in order").arg(on), double(whole), QString(), QStringLiteral("1"), whole});
}

} // namespace

// An instrument's history out of 100 downloads on SQLite and on a PostgreSQL server of
// the bench's own, and the PDF report of a full download.
int benchHistory()
{
    TempSettings userSettings;
    QTemporaryDir dir;
    measureHistory(useSqliteArchive(dir.filePath(QStringLiteral("archive.sqlite"))), QStringLiteral("SQLite"), 1);

    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty())
        fail(QStringLiteral("no PostgreSQL server: %1").arg(failure));
    measureHistory(newPostgresArchive(server), QStringLiteral("PostgreSQL"), 2);

    store::LogStore store;
    constexpr int kEntries = 32700;
    fillStore(store, kFilesHeld, kEntries, true);
    drawing::ReportContent content{.store = store};
    content.text.serial = QStringLiteral("LR-04711");
    content.text.subject = QStringLiteral("A full instrument");
    double best = 1e9;
    qint64 bytes = 0;
    for (int run = 0; run < 3; ++run) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QElapsedTimer timer;
        timer.start();
        drawing::writePdfReport(pdf, content);
        best = qMin(best, timer.nsecsElapsed() / 1e9);
        bytes = pdf.size();
    }
    emitBelow(QStringLiteral("PDF report of %1 entries").arg(kEntries), best, QStringLiteral("s"), 2);
    emitBelow(QStringLiteral("PDF report of %1 entries: size").arg(kEntries), double(bytes) / 1e6, QStringLiteral("MB"), 5);
    return 0;
}

} // namespace lmrk::bench
