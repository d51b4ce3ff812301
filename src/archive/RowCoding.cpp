/*
 * Converts between download values and the column values bound to or read from the archive's rows.
 * Kinds and times become text, readings keep -0 and unreadable, and raw lines become one LF-joined
 * byte string with its SHA-256. Debug records become flat columns, and summaries are read from
 * rows by fixed position. Binding and reading back pair up function by function, so a change on
 * one side needs the same change on the other.
 */
#include "RowCoding.h"

#include "text/Failure.h"

#include <QCryptographicHash>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::DebugRecord;
using store::LogStore;
using text::Failure;

// The order here is the index order summaryFrom() reads. kSummaryColumnCount must equal the number
// of names, 23.
const QString kSummaryColumns = QStringLiteral(
    "id, kind, serial, port, started_utc, ended_utc, announced, outcome, cut_by, file_count, new_file_count, entry_count,"
    " host, os_user, archive_role, program, time_zone, utc_offset_seconds, raw_sha256, digest, deleted_utc, deleted_by, deleted_because");
const int kSummaryColumnCount = 23;
// The LEFT JOIN keeps downloads that were never deleted; their deleted_* columns come back NULL.
const QString kSummarySource = QStringLiteral("downloads LEFT JOIN deleted_downloads ON deleted_downloads.download_id = downloads.id");

QString kindText(DownloadRecord::Kind kind)
{
    // Any kind other than Debug is written as datalog.
    return kind == DownloadRecord::Kind::Debug ? QStringLiteral("debug") : QStringLiteral("datalog");
}

DownloadRecord::Kind kindFromText(const QString &text)
{
    // Any text other than "debug" reads back as Datalog, so an unknown text is never refused.
    return text == QLatin1String("debug") ? DownloadRecord::Kind::Debug : DownloadRecord::Kind::Datalog;
}

QString textColumn(const QString &value)
{
    // A null QString becomes an empty one, which a NOT NULL text column accepts.
    return value.isNull() ? QStringLiteral("") : value;
}

bool oneBytePerCharacter(const QString &text)
{
    // True for an empty text. A character up to 0xFF is one Latin-1 byte, the range
    // QString::fromLatin1 produces.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QString utcText(const QDateTime &time)
{
    // An invalid time is stored as an empty text, and utcFromText() reads that back as an invalid
    // QDateTime, as it does a NULL.
    return textColumn(time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString());
}

QDateTime utcFromText(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QVariant readingValue(float reading, bool sqlite)
{
    // Only -0 takes this path, and signbit tells it apart from 0, since 0.0f == -0.0f. Every other
    // reading is bound as a double.
    if (reading == 0.0f && std::signbit(reading))
        return sqlite ? QVariant(QByteArray("-0")) : QVariant(QStringLiteral("-0"));
    return double(reading);
}

QVariant entryReadingValue(const store::LogEntry &entry, bool sqlite)
{
    // Unreadable wins over whatever Reading holds.
    if (entry.readingUnreadable)
        return sqlite ? QVariant(QByteArray("NaN")) : QVariant(QStringLiteral("NaN"));
    return readingValue(entry.Reading, sqlite);
}

QByteArray joinedLines(const QStringList &lines)
{
    // No line feed follows the last line: {"A", "B"} gives "A\nB", three bytes.
    return bytes(lines.join(QLatin1Char('\n')));
}

QString rawLinesSha256(const QByteArray &joined)
{
    // Example: joined "A\nB" hashes the bytes "A\nB\n", while an empty joined hashes no bytes at
    // all.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(joined);
    // Every reply is non-empty: no lines join to nothing, and the last one's LF is the one more.
    if (!joined.isEmpty())
        hash.addData(QByteArrayView("\n"));
    return QString::fromLatin1(hash.result().toHex());
}

QStringList rawLinesOf(int lineCount, const QByteArray &joined, const QString &what)
{
    QStringList lines;
    // A count of 0 splits nothing, because splitting an empty array still yields one empty
    // element. For "A\nB", a count of 2 gives {"A", "B"} and a count of 3 raises the damaged
    // Failure.
    if (lineCount > 0) {
        for (const QByteArray &line : joined.split('\n'))
            lines << QString::fromLatin1(line);
    }
    if (lines.size() != lineCount)
        throw Failure(what + QStringLiteral(": its raw lines are damaged"));
    return lines;
}

void requireInstrumentText(const DownloadRecord &record)
{
    // Every line is checked, so one stray character anywhere refuses the whole record. A record
    // with no lines passes on its serial alone.
    const bool fits = oneBytePerCharacter(record.serial)
        && std::all_of(record.rawLines.cbegin(), record.rawLines.cend(), [](const QString &line) {
               return oneBytePerCharacter(line) && !line.contains(QLatin1Char('\n'));
           });
    if (!fits)
        throw Failure(QStringLiteral("the download holds text that did not come from the instrument "
                                     "(a character beyond one byte, or a line feed inside a line)"));
}

std::vector<StoredFile> storedFiles(const QByteArray &serial, const LogStore &store)
{
    std::vector<StoredFile> files;
    // Room for slot 0 plus slots 1 to FilesDownloaded.
    files.reserve(size_t(store.FilesDownloaded) + 1);
    // Slot 0, holding entries from before the first header, is kept only when it is not empty.
    // Slots 1 to FilesDownloaded are always kept, so 3 files give slots 1 to 3, or 0 to 3 with
    // early entries.
    for (int slot = store.LogFiles[0].Count() > 0 ? 0 : 1; slot <= store.FilesDownloaded; ++slot)
        files.emplace_back(serial, slot, store.LogFiles[size_t(slot)]);
    return files;
}

int entryTotal(const DownloadRecord &record, const LogStore &store)
{
    // A debug listing counts its records, not file entries.
    if (record.kind == DownloadRecord::Kind::Debug)
        return store.debugRecordsArrived();
    // Slot 0 is kept as the files are (storedFiles()).
    return int(store.LogFiles[0].Count() + store.entryTotal());
}

QStringList debugColumns()
{
    // The order b, s, x, ar, value_ar is the one debugValues() binds and debugRecordFrom() reads.
    // The counts 6, 6, 5 and 5 must equal the sizes of rowB, rowS, rowX and rowAr.
    QStringList columns{QStringLiteral("download_id"), QStringLiteral("slot")};
    for (const char *row : {"b", "s"})
        for (int i = 1; i <= 6; ++i)
            columns << QStringLiteral("%1%2").arg(QLatin1String(row)).arg(i);
    for (const char *row : {"x", "ar"})
        for (int i = 1; i <= 5; ++i)
            columns << QStringLiteral("%1%2").arg(QLatin1String(row)).arg(i);
    return columns << QStringLiteral("value_ar");
}

QVariantList debugValues(qint64 download, int slot, const DebugRecord &record, bool sqlite)
{
    QVariantList values{download, slot};
    for (qint16 v : record.rowB)
        values << int(v);
    for (qint16 v : record.rowS)
        values << int(v);
    // The x and ar values go through readingValue() so that a -0 survives; none of them is ever
    // marked unreadable.
    for (float v : record.rowX)
        values << readingValue(v, sqlite);
    for (float v : record.rowAr)
        values << readingValue(v, sqlite);
    return values << readingValue(record.valueAR, sqlite);
}

DebugRecord debugRecordFrom(const QSqlQuery &query, int first)
{
    DebugRecord record;
    int column = first;
    // Columns are read in sequence from `first`, which must point at b1, so the query selects them
    // in debugColumns() order after download_id and slot or whatever leads.
    for (qint16 &v : record.rowB)
        v = qint16(query.value(column++).toInt());
    for (qint16 &v : record.rowS)
        v = qint16(query.value(column++).toInt());
    for (float &v : record.rowX)
        v = float(query.value(column++).toDouble());
    for (float &v : record.rowAr)
        v = float(query.value(column++).toDouble());
    record.valueAR = float(query.value(column).toDouble());
    return record;
}

DownloadSummary summaryFrom(const QSqlQuery &query)
{
    DownloadSummary s;
    s.id = query.value(0).toLongLong();
    s.record.kind = kindFromText(query.value(1).toString());
    s.record.serial = fromBytes(query.value(2));
    s.record.port = query.value(3).toString();
    s.record.startedUtc = utcFromText(query.value(4).toString());
    s.record.endedUtc = utcFromText(query.value(5).toString());
    s.record.announced = query.value(6).toInt();
    // outcome holds the key outcomeFromKey() reads, and cut_by holds the reason kept beside it.
    s.record.ended = {exchanges::outcomeFromKey(query.value(7).toString()), query.value(8).toString()};
    s.files = query.value(9).toInt();
    s.newFiles = query.value(10).toInt();
    s.entries = query.value(11).toInt();
    exchanges::Provenance &made = s.record.provenance;
    made.host = query.value(12).toString();
    made.user = query.value(13).toString();
    s.role = query.value(14).toString();
    made.program = query.value(15).toString();
    made.timeZone = query.value(16).toString();
    // A NULL offset, in downloads stored before it was kept, leaves utcOffsetSeconds at its
    // default instead of reading as 0.
    if (!query.value(17).isNull())
        made.utcOffsetSeconds = query.value(17).toInt();
    s.rawSha256 = query.value(18).toString();
    s.digest = query.value(19).toString();
    s.deletedUtc = utcFromText(query.value(20).toString());
    s.deletedBy = query.value(21).toString();
    s.deletedReason = query.value(22).toString();
    return s;
}

} // namespace lmrk::archive
