#pragma once

#include "StatusRecorder.h"
#include "archive/Journal.h"
#include "exchanges/DownloadRecord.h"
#include "link/HandheldLink.h"
#include "link/Transcript.h"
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

// The events of the line that a well-behaved instrument gives for `record`'s replies
// (each ended by CR LF, read where the download reads it), as a journal writes them.
inline QList<QByteArray> sampleEvents(const lmrk::exchanges::DownloadRecord &record)
{
    using lmrk::link::LineEvent;
    using lmrk::link::ReplyRole;
    const auto read = [](ReplyRole role, qint16 length, const QString &reply) {
        return lmrk::link::encodeEvent(LineEvent::read(role, length, LineEvent::End::LineFeed, reply.toLatin1()));
    };
    QList<QByteArray> events{lmrk::link::encodeEvent(LineEvent::drained(0, true, {})),
                             lmrk::link::encodeEvent(LineEvent::sent("%SER")),
                             read(ReplyRole::Serial, 10, record.rawLines.value(0)),
                             lmrk::link::encodeEvent(LineEvent::sent("=")),
                             read(ReplyRole::Announcement, 100, record.rawLines.value(1))};
    bool dateNext = false;
    for (qsizetype i = 2; i < record.rawLines.size(); ++i) {
        const QString &line = record.rawLines.at(i);
        events << read(dateNext ? ReplyRole::DateLine : ReplyRole::ListingLine, 300, line);
        dateNext = !dateNext && line.contains(QStringLiteral("Log File nr:"));
    }
    return events;
}

// Leaves `record` pending in a journal of its own, as a download leaves it when the
// archive fails; false when the journal could not be written.
inline bool leavePending(const lmrk::exchanges::DownloadRecord &record)
{
    StatusRecorder status;
    lmrk::link::HandheldLink link(status);
    lmrk::archive::Journal journal(link, QStringLiteral("/dev/ttyUSB0"));
    for (const QByteArray &event : sampleEvents(record))
        journal.lineEvent(event);
    lmrk::archive::EndedJournal ended = journal.finish(record);
    ended.release();
    return journal.failure().isEmpty();
}

// The replies a journal's records hold, as they arrived, read from its bytes on the disk;
// `ended` tells whether it has its end line. A record the crash cut off counts as far
// as it can be read.
inline QStringList journaledReplies(const QByteArray &journal, bool *ended = nullptr)
{
    QStringList replies;
    for (const QByteArray &line : journal.split('\n')) {
        if (ended != nullptr && line.startsWith("end "))
            *ended = true;
        try {
            const lmrk::link::LineEvent event = lmrk::link::decodeEvent(line);
            if (event.kind == lmrk::link::LineEvent::Kind::Read && !event.bytes.isEmpty())
                replies << QString::fromLatin1(event.bytes);
        } catch (const std::exception &) {
            // the header, the end, or a torn last line
        }
    }
    return replies;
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
