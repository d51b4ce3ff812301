#include "ArchiveSamples.h"
#include "Areas.h"
#include "BenchFailure.h"
#include "Figures.h"
#include "TestSupport.h"
#include "archive/Archive.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace lmrk::bench {

namespace {

constexpr int kDownloads = 10000;
constexpr int kEntries = 300;

// Download k of an instrument's life: one file of kEntries entries of its own, with the
// record of the line a well-behaved instrument gives, so that the check rebuilds each
// from its transcript.
SampleDownload checkedSample(int k)
{
    SampleDownload d = sampleDatalog(QStringLiteral("LR-%1").arg(k % 20, 4, 10, QLatin1Char('0')));
    d.addFile(qint16(k % 9999 + 1), QStringLiteral("05.03.2006"), kEntries, k); // the instrument numbers files in four digits
    d.finish(kSampleTime.addSecs(-3600LL * k));
    for (const QByteArray &event : sampleEvents(d.record))
        d.record.transcript += event + '\n';
    return d;
}

} // namespace

// archive check of an SQLite archive of 10,000 downloads of 300 entries each: every one
// rebuilt from its transcript and held against its rows, its raw lines and its digest.
int benchArchiveCheck()
{
    TempSettings userSettings;
    QTemporaryDir dir;
    archive::ArchiveSettings sqlite;
    sqlite.path = dir.filePath(QStringLiteral("archive.sqlite"));
    archive::Archive archive(sqlite);
    for (int k = 0; k < kDownloads; ++k) {
        const SampleDownload d = checkedSample(k);
        archive.store(d.record, d.store);
    }
    QElapsedTimer timer;
    timer.start();
    const QStringList problems = archive.check();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!problems.isEmpty())
        fail(QStringLiteral("the untouched archive has faults: %1").arg(problems.mid(0, 3).join(QStringLiteral("; "))));
    emitBelow(QStringLiteral("archive on SQLite: check %1 downloads of %2 entries").arg(kDownloads).arg(kEntries), seconds,
              QStringLiteral("s"), 30);
    return 0;
}

} // namespace lmrk::bench
