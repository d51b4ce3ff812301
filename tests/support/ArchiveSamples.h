#pragma once

#include "exchanges/DownloadRecord.h"
#include "store/LogStore.h"

#include <QDateTime>
#include <QStringList>

// Downloads made up for the archive tests, with the raw lines a LoftReader would have
// sent for them, so that a test and a writer process can build the same one.
struct SampleDownload
{
    lmrk::exchanges::DownloadRecord record;
    lmrk::store::LogStore store;

    // Adds a file and its listing lines; entries get numbers from 1, minute stamps and
    // readings from `seed`.
    void addFile(qint16 number, const QString &date, int entries, int seed)
    {
        lmrk::store::LogFile &file = store.addFile();
        file.FileNr = number;
        file.LoggedOn = date;
        record.rawLines << QStringLiteral("Log File nr:%1\r").arg(number, 4, 10, QLatin1Char('0'))
                        << QStringLiteral("Log started on %1\r").arg(date);
        for (int e = 1; e <= entries; ++e) {
            lmrk::store::LogEntry &entry = store.addEntry();
            entry.Nr = qint16(e % 1000);
            entry.Stamp = QStringLiteral("%1:%2").arg(8 + e / 60 % 16, 2, 10, QLatin1Char('0')).arg(e % 60, 2, 10, QLatin1Char('0'));
            entry.Reading = float(90 + (seed * 7 + e * 3) % 1000) / 8.0f;
            record.rawLines << QStringLiteral("Entry%1%2 %3\r").arg(entry.Nr, 3).arg(entry.Stamp.text().left(5)).arg(double(entry.Reading));
        }
    }

    // Closes the listing: "Datalog ends", the announced count (headers and entries),
    // the times.
    void finish(const QDateTime &startedUtc)
    {
        record.announced = store.FilesDownloaded;
        for (int f = 1; f <= store.FilesDownloaded; ++f)
            record.announced += store.LogFiles[size_t(f)].Count();
        store.AnnouncedLines = qint16(qMin(record.announced, 32767));
        record.rawLines.prepend(QStringLiteral("Printing datalog with %1 entries\r").arg(record.announced));
        record.rawLines.prepend(record.serial + QLatin1Char('\r')); // the "%SER" reply
        record.rawLines << QStringLiteral("Datalog ends\r");
        record.startedUtc = startedUtc;
        record.endedUtc = startedUtc.addSecs(42);
    }
};

inline SampleDownload sampleDatalog(const QString &serial = QStringLiteral("LR-04711"))
{
    SampleDownload d;
    d.record.kind = lmrk::exchanges::DownloadRecord::Kind::Datalog;
    d.record.ended = {lmrk::exchanges::Outcome::Complete, {}};
    d.record.serial = serial;
    d.record.port = QStringLiteral("/dev/ttyUSB0");
    return d;
}

inline const QDateTime kSampleTime(QDate(2026, 12, 12), QTime(13, 3, 7, 250), Qt::UTC);

// What writer `writer` stores as its download `k` in the concurrency test: one file
// of its own and one file that every writer's download k shares.
inline SampleDownload concurrentSample(int writer, int k)
{
    SampleDownload d = sampleDatalog();
    d.addFile(qint16(1000 * writer + k), QStringLiteral("05.03.2006"), 5 + k % 7, writer * 1000 + k);
    d.addFile(qint16(k), QStringLiteral("06.03.2006"), 3, k);
    d.finish(kSampleTime.addSecs(60 * k + writer));
    return d;
}

// A download large enough that storing it takes a while: `files` files of `entries`.
inline SampleDownload largeSample(int files, int entries)
{
    SampleDownload d = sampleDatalog();
    for (int f = 1; f <= files; ++f)
        d.addFile(qint16(f), QStringLiteral("07.03.2006"), entries, f);
    d.finish(kSampleTime);
    return d;
}
