/*
 * Checks one stored download at a time against a fresh rebuild of what its instrument sent.
 * firstFault() reads the download row and rebuilds the record and a LogStore from its transcript
 * or raw lines through exchanges::replayDownload. It then compares, in a fixed order, the row's
 * fields and counts, the files, their entries, the debug records and finally the digest, and
 * returns the first difference as a located message. Each table is walked with a prepared
 * statement in slot order alongside the rebuilt list in the same order, like merging two sorted
 * lists. The helpers in the anonymous namespace format the values and places for those messages.
 */
#include "DownloadEvidence.h"

#include "Digest.h"
#include "RowCoding.h"
#include "Sql.h"
#include "StoredFile.h"
#include "exchanges/Replay.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QVariant>

#include <bit>
#include <charconv>
#include <utility>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::DebugRecord;
using store::LogEntry;
using store::LogStore;

namespace {

// A single-precision value in the fewest digits that read back as it.
QString numberText(float value)
{
    // to_chars without a format writes the shortest text that reads back to the same float, so
    // 96.7f becomes "96.7". It writes no terminator, so the length is taken from written.ptr.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, written.ptr - text);
}

QString quoted(const QByteArray &bytes)
{
    return QLatin1Char('"') + QString::fromLatin1(bytes) + QLatin1Char('"');
}

// "reading 96.7 stored, 91.7 received"
QString differs(const QString &what, const QString &stored, const QString &received)
{
    return QStringLiteral("%1 %2 stored, %3 received").arg(what, stored, received);
}

QString readingText(const LogEntry &entry)
{
    return entry.readingUnreadable ? QStringLiteral("unreadable") : numberText(entry.Reading);
}

bool sameReading(const LogEntry &a, const LogEntry &b)
{
    // Compares bit patterns rather than using ==, so 0.0 and -0.0 count as different and a NaN
    // matches only the same NaN bits. Two unreadable entries match whatever their Reading holds.
    return a.readingUnreadable == b.readingUnreadable
        && (a.readingUnreadable || std::bit_cast<quint32>(a.Reading) == std::bit_cast<quint32>(b.Reading));
}

// One value of a debug record as the debug report labels it ("B3", "Ar2", "AR").
struct DebugValue
{
    QString label;
    QString text;
    // The bits are what gets compared; the text is used only in the message. Whole numbers pass
    // through quint16, so only their low 16 bits count.
    quint32 bits;
};

QList<DebugValue> debugValuesOf(const DebugRecord &record)
{
    QList<DebugValue> values;
    const auto addWhole = [&](const char *row, const auto &numbers) {
        for (size_t i = 0; i < numbers.size(); ++i)
            values.append({QStringLiteral("%1%2").arg(QLatin1String(row)).arg(i + 1), QString::number(numbers[i]), quint32(quint16(numbers[i]))});
    };
    const auto addSingle = [&](const QString &label, float number) { values.append({label, numberText(number), std::bit_cast<quint32>(number)}); };
    addWhole("B", record.rowB);
    addWhole("S", record.rowS);
    for (size_t i = 0; i < record.rowX.size(); ++i)
        addSingle(QStringLiteral("X%1").arg(i + 1), record.rowX[i]);
    for (size_t i = 0; i < record.rowAr.size(); ++i)
        addSingle(QStringLiteral("Ar%1").arg(i + 1), record.rowAr[i]);
    addSingle(QStringLiteral("AR"), record.valueAR);
    return values;
}

// Where in a download a fault is: "download 3", "download 3, file 2", "download 3, file 2, entry 17".
QString fileIn(const QString &download, int slot)
{
    return QStringLiteral("%1, file %2").arg(download).arg(slot);
}

QString entryIn(const QString &download, int slot, qint64 entry)
{
    return QStringLiteral("%1, entry %2").arg(fileIn(download, slot)).arg(entry);
}

} // namespace

// Prepares the four statements once, for every later firstFault(). The download query puts the
// kDigestColumns first, so DigestFields::fromRow(…, 0) reads them and the seven columns after them
// start at kDigestColumnCount. The debug query drops the first two names of debugColumns() and
// puts slot first, so debugRecordFrom reads from column 1.
DownloadEvidence::DownloadEvidence(const QSqlDatabase &db, const QString &what)
    : m_what(what),
      m_download(sql::prepare(db,
                              QStringLiteral("SELECT %1, transcript, raw_sha256, digest, file_count, entry_count, store_entry_counter,"
                                             " store_announced_lines FROM downloads WHERE id = ?")
                                  .arg(kDigestColumns),
                              what)),
      m_files(sql::prepare(db,
                           QStringLiteral("SELECT df.slot, f.file_nr, f.logged_on, f.entry_count, f.content_hash"
                                          " FROM download_files df JOIN files f ON f.id = df.file_id WHERE df.download_id = ? ORDER BY df.slot"),
                           what)),
      m_entries(sql::prepare(db,
                             QStringLiteral("SELECT df.slot, e.slot, e.nr, e.stamp, e.reading FROM download_files df"
                                            " JOIN entries e ON e.file_id = df.file_id WHERE df.download_id = ? ORDER BY df.slot, e.slot"),
                             what)),
      m_debug(sql::prepare(db,
                           QStringLiteral("SELECT slot, %1 FROM debug_records WHERE download_id = ? ORDER BY slot")
                               .arg(debugColumns().mid(2).join(QStringLiteral(", "))),
                           what))
{
}

QString DownloadEvidence::firstFault(qint64 id)
{
    const QString download = QStringLiteral("download %1").arg(id);
    sql::exec(m_download, {id}, m_what);
    if (!sql::next(m_download, m_what))
        return {}; // deleted meanwhile
    const DigestFields fields = DigestFields::fromRow(m_download, 0);
    const int more = kDigestColumnCount;
    DownloadRecord source;
    source.transcript = m_download.value(more).toByteArray();
    const QString storedSha256 = m_download.value(more + 1).toString();
    const QString storedDigest = m_download.value(more + 2).toString();
    const qint64 fileCount = m_download.value(more + 3).toLongLong();
    const qint64 entryCount = m_download.value(more + 4).toLongLong();
    const qint64 entryCounter = m_download.value(more + 5).toLongLong();
    const qint64 announcedLines = m_download.value(more + 6).toLongLong();
    // Ends the read so the statement can run again for the next id.
    m_download.finish();

    // What was received: the raw lines, with their hash where one was kept, and the
    // transcript they came with.
    LogStore rebuilt;
    DownloadRecord received;
    try {
        // Rebuilds the list of raw lines from the joined bytes and their count. A damaged value
        // raises a Failure, which is caught below.
        source.rawLines = rawLinesOf(int(fields.rawLineCount), fields.rawLines, QStringLiteral("it cannot be read back"));
        // An empty stored SHA-256 means none was kept, so this check is skipped.
        if (!storedSha256.isEmpty() && rawLinesSha256(fields.rawLines) != storedSha256)
            return download + QStringLiteral(": its raw lines are not the ones it stored (their SHA-256 differs)");
        // The replay fills `rebuilt` with the files, entries and debug records the download would
        // store, and returns the record as read again.
        received = exchanges::replayDownload(source, rebuilt).record;
    } catch (const text::Failure &failure) {
        return download + QStringLiteral(": ") + failure.message();
    }

    const bool debug = received.kind == DownloadRecord::Kind::Debug;
    const QByteArray serial = bytes(received.serial);
    if (fields.kind != kindText(received.kind))
        return download + QStringLiteral(": ") + differs(QStringLiteral("kind"), fields.kind, kindText(received.kind));
    if (fields.serial != serial)
        return download + QStringLiteral(": ") + differs(QStringLiteral("serial"), quoted(fields.serial), quoted(serial));
    if (fields.announced != received.announced)
        return download + QStringLiteral(": ") + differs(QStringLiteral("announced count"), QString::number(fields.announced), QString::number(received.announced));
    // Only a transcript tells how the line ended, and which replies it brought beyond the lines kept.
    if (!source.transcript.isEmpty()) {
        if (source.rawLines.size() != received.rawLines.size())
            return download + QStringLiteral(": ") + differs(QStringLiteral("raw line count"), QString::number(source.rawLines.size()), QString::number(received.rawLines.size()));
        // The first raw line that differs is named one-based, with both spellings quoted.
        for (qsizetype i = 0; i < source.rawLines.size(); ++i) {
            if (source.rawLines.at(i) != received.rawLines.at(i))
                return download + QStringLiteral(": ") + differs(QStringLiteral("raw line %1").arg(i + 1), quoted(bytes(source.rawLines.at(i))), quoted(bytes(received.rawLines.at(i))));
        }
        const QString receivedOutcome = exchanges::outcomeKey(received.outcome());
        if (fields.outcome != receivedOutcome)
            return download + QStringLiteral(": ") + differs(QStringLiteral("outcome"), quoted(fields.outcome.toUtf8()), quoted(receivedOutcome.toUtf8()));
        if (fields.outcomeReason != textColumn(received.ended.reason))
            return download + QStringLiteral(": ") + differs(QStringLiteral("outcome message"), quoted(fields.outcomeReason.toUtf8()), quoted(received.ended.reason.toUtf8()));
    }

    // These are the received files under this serial, each with its slot, entries, stamps, date
    // text and content hash. The walk below needs them in rising slot order.
    const std::vector<StoredFile> files = storedFiles(serial, rebuilt);
    if (fileCount != rebuilt.FilesDownloaded)
        return download + QStringLiteral(": ") + differs(QStringLiteral("file count"), QString::number(fileCount), QString::number(rebuilt.FilesDownloaded));
    const int entries = entryTotal(received, rebuilt);
    if (entryCount != entries)
        return download + QStringLiteral(": ") + differs(debug ? QStringLiteral("debug record count") : QStringLiteral("entry count"), QString::number(entryCount), QString::number(entries));
    // A debug download's stored counter is compared with the rebuilt debug record count instead of
    // the entry counter.
    const int counter = debug ? rebuilt.debugRecordCount() : rebuilt.EntryCounter();
    if (entryCounter != counter)
        return download + QStringLiteral(": ") + differs(QStringLiteral("entry counter"), QString::number(entryCounter), QString::number(counter));
    if (announcedLines != rebuilt.AnnouncedLines)
        return download + QStringLiteral(": ") + differs(QStringLiteral("announced lines"), QString::number(announcedLines), QString::number(rebuilt.AnnouncedLines));

    // Its files in slot order, then their entries in the same order.
    QString fault;
    // next is the cursor into the received files, while the stored rows arrive in slot order. A
    // stored slot below the cursor's slot, or past the end of the received files, was never
    // received. A stored slot above the cursor's slot means the received file was skipped. For
    // example, with stored slots 1, 2, 4 and received slots 1, 2, 3: at the third row the cursor
    // is on slot 3, stored slot 4 is above it, and the fault is "file 3: received, not stored".
    size_t next = 0;
    sql::exec(m_files, {id}, m_what);
    while (fault.isEmpty() && sql::next(m_files, m_what)) {
        const int slot = m_files.value(0).toInt();
        if (next == files.size() || slot < files[next].slot) {
            fault = fileIn(download, slot) + QStringLiteral(": stored, not received");
            break;
        }
        const StoredFile &file = files[next++];
        const QString place = fileIn(download, file.slot) + QStringLiteral(": ");
        const qint64 fileNr = m_files.value(1).toLongLong();
        const QByteArray loggedOn = m_files.value(2).toByteArray();
        const qint64 count = m_files.value(3).toLongLong();
        // The fields are checked in order and only the first mismatch is reported; the loop stops
        // as soon as fault is set.
        if (slot > file.slot)
            fault = place + QStringLiteral("received, not stored");
        else if (fileNr != file.file.FileNr)
            fault = place + differs(QStringLiteral("number"), QString::number(fileNr), QString::number(file.file.FileNr));
        else if (loggedOn != file.loggedOn)
            fault = place + differs(QStringLiteral("date"), quoted(loggedOn), quoted(file.loggedOn));
        else if (count != file.file.Count())
            fault = place + differs(QStringLiteral("entry count"), QString::number(count), QString::number(file.file.Count()));
        else if (m_files.value(4).toString() != file.hash)
            fault = place + QStringLiteral("its content hash is not that of what was received");
    }
    m_files.finish();
    // Received files left after the last stored row were never stored; the first of them is named.
    if (fault.isEmpty() && next < files.size())
        fault = fileIn(download, files[next].slot) + QStringLiteral(": received, not stored");
    if (!fault.isEmpty())
        return fault;

    // The entry cursor is a file index plus a one-based entry number. skipDoneFiles moves it past
    // each file whose entries are used up, including files with no entries. For example, with
    // entry counts 2, 0 and 1, after entry 2 of the first file the cursor lands on entry 1 of the
    // third file.
    size_t file = 0;
    qint64 entry = 1;
    const auto skipDoneFiles = [&] {
        while (file < files.size() && entry > files[file].file.Count()) {
            ++file;
            entry = 1;
        }
    };
    skipDoneFiles();
    sql::exec(m_entries, {id}, m_what);
    while (fault.isEmpty() && sql::next(m_entries, m_what)) {
        const std::pair<int, qint64> at{m_entries.value(0).toInt(), m_entries.value(1).toLongLong()};
        // Stored rows and the cursor are compared as (slot, entry) pairs, slot first, which is the
        // order the query sorts by.
        if (file == files.size() || at < std::pair<int, qint64>{files[file].slot, entry}) {
            fault = entryIn(download, at.first, at.second) + QStringLiteral(": stored, not received");
            break;
        }
        const QString place = entryIn(download, files[file].slot, entry) + QStringLiteral(": ");
        if (at > std::pair<int, qint64>{files[file].slot, entry}) {
            fault = place + QStringLiteral("received, not stored");
            break;
        }
        LogEntry kept;
        // readEntry starts at column 2 (e.nr). The stamp in column 3 is taken again here as bytes,
        // to compare with the received stamp.
        readEntry(m_entries, 2, kept);
        const QByteArray stamp = m_entries.value(3).toByteArray();
        const LogEntry &got = files[file].file.entry(entry);
        // stamps is zero-based, while entry counts from 1.
        const QByteArray &gotStamp = files[file].stamps.at(entry - 1);
        if (kept.Nr != got.Nr)
            fault = place + differs(QStringLiteral("number"), QString::number(kept.Nr), QString::number(got.Nr));
        else if (stamp != gotStamp)
            fault = place + differs(QStringLiteral("stamp"), quoted(stamp), quoted(gotStamp));
        else if (!sameReading(kept, got))
            fault = place + differs(QStringLiteral("reading"), readingText(kept), readingText(got));
        ++entry;
        skipDoneFiles();
    }
    m_entries.finish();
    // Any received entries left over were never stored; the cursor names the first of them.
    if (fault.isEmpty() && file < files.size())
        fault = entryIn(download, files[file].slot, entry) + QStringLiteral(": received, not stored");
    if (!fault.isEmpty())
        return fault;

    // A datalog keeps no debug records, whatever its store holds in their place.
    const size_t records = debug ? rebuilt.DebugRecords.size() : 0;
    size_t record = 0;
    sql::exec(m_debug, {id}, m_what);
    while (fault.isEmpty() && sql::next(m_debug, m_what)) {
        const qint64 slot = m_debug.value(0).toLongLong();
        // Debug record slots are zero-based and are compared directly with the record index;
        // messages show slot + 1. For a datalog, records is 0, so every stored debug row is
        // reported as a fault.
        if (record == records || slot < qint64(record)) {
            fault = QStringLiteral("%1, debug record %2: stored, not received").arg(download).arg(slot + 1);
            break;
        }
        const QString place = QStringLiteral("%1, debug record %2: ").arg(download).arg(record + 1);
        if (slot > qint64(record)) {
            fault = place + QStringLiteral("received, not stored");
            break;
        }
        // Both records are turned into the same list of labelled values, so the loop compares them
        // value by value, by bit pattern. The first label that differs is reported.
        const QList<DebugValue> kept = debugValuesOf(debugRecordFrom(m_debug, 1));
        const QList<DebugValue> got = debugValuesOf(rebuilt.DebugRecords[record++]);
        for (qsizetype v = 0; v < kept.size() && fault.isEmpty(); ++v) {
            if (kept.at(v).bits != got.at(v).bits)
                fault = place + differs(kept.at(v).label, kept.at(v).text, got.at(v).text);
        }
    }
    m_debug.finish();
    if (fault.isEmpty() && record < records)
        fault = QStringLiteral("%1, debug record %2: received, not stored").arg(download).arg(record + 1);
    if (!fault.isEmpty())
        return fault;

    // What no rebuild can tell: the times, the port, how it ended, where and by whom.
    if (storedDigest.isEmpty())
        return download + QStringLiteral(": its digest is missing");
    // The digest is recomputed from the stored row's own fields, raw lines included, so a change
    // to any of them shows up here.
    if (storedDigest != downloadDigest(fields))
        return download + QStringLiteral(": its times, port, outcome or provenance are not the ones it stored (its digest differs)");
    return {};
}

} // namespace lmrk::archive
