#pragma once

#include "Archive.h"
#include "StoredFile.h"
#include "exchanges/DownloadRecord.h"
#include "store/LogStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// How the archive's rows hold a download: the values as they are bound and read back,
// the same on SQLite and PostgreSQL.
namespace lmrk::archive {

// The columns summaryFrom() reads, in its order, and how many they are.
extern const QString kSummaryColumns;
extern const int kSummaryColumnCount;
// Where those columns come from: the downloads and their deletion as the trail says it.
extern const QString kSummarySource;

QString kindText(exchanges::DownloadRecord::Kind kind);
exchanges::DownloadRecord::Kind kindFromText(const QString &text);

// A text column's value: never NULL, an empty text instead.
QString textColumn(const QString &value);

bool oneBytePerCharacter(const QString &text);

// A time as the archive keeps it (UTC, ISO 8601), and back.
QString utcText(const QDateTime &time);
QDateTime utcFromText(const QString &text);

// A reading as it is bound. Neither driver keeps the sign of -0 given as a number
// (SQLite keeps a whole-number REAL as an integer): that one value goes as text to
// PostgreSQL, which reads it as -0, and as the bytes "-0" to SQLite, which keeps them as
// they are; both read back as -0.
QVariant readingValue(float reading, bool sqlite);

// An entry's reading as it is bound: an unreadable one as NaN, which no reading of the
// instrument can be (the text "NaN" to PostgreSQL, the bytes "NaN" to SQLite, which would
// make a NaN given as a number NULL). readEntry() reads it back as unreadable.
QVariant entryReadingValue(const store::LogEntry &entry, bool sqlite);

// The raw lines as one byte string, a line feed between lines (a reply never holds one).
QByteArray joinedLines(const QStringList &lines);

// The SHA-256 (hex) of the raw lines as they came on the line, each line's bytes and the
// line feed that ended it, from the lines as joinedLines() keeps them.
QString rawLinesSha256(const QByteArray &joined);

// The raw lines a download keeps, as many as it says it has. Raises a Failure saying
// `what` when they are damaged.
QStringList rawLinesOf(int lineCount, const QByteArray &joined, const QString &what);

// Raises a Failure when the record holds text the instrument cannot have sent (a
// character beyond one byte, a line feed inside a line).
void requireInstrumentText(const exchanges::DownloadRecord &record);

// The files of `store` that are kept: slot 0 when entries came before the first header,
// then every downloaded file.
std::vector<StoredFile> storedFiles(const QByteArray &serial, const store::LogStore &store);

// The entries of the files kept (the debug records of a debug listing).
int entryTotal(const exchanges::DownloadRecord &record, const store::LogStore &store);

// The columns of a debug record's row, the values bound to them, and the record read
// back from the columns of `query` that start at `first`.
QStringList debugColumns();
QVariantList debugValues(qint64 download, int slot, const store::DebugRecord &record, bool sqlite);
store::DebugRecord debugRecordFrom(const QSqlQuery &query, int first);

// A download's summary from a row of kSummaryColumns.
DownloadSummary summaryFrom(const QSqlQuery &query);

} // namespace lmrk::archive
