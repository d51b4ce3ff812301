/*
 * Keeps downloads in an SQLite or PostgreSQL archive through Qt SQL. The constructor opens a
 * connection under a unique name, checks a SQLite file the first time the process opens it, and
 * prepares the schema; every public operation then runs its work inside guarded. store writes each
 * file once by its content hash, then the download row, its links to the files and, for a debug
 * listing, its records, all in one transaction that is committed only at the end. downloads,
 * download, files and load read this back, load rebuilding a LogStore from the rows. check
 * compares the stored counts with the rows behind them and replays stored transcripts. A
 * process-wide set remembers places found damaged and refuses them until the process ends.
 */
#include "Archive.h"
#include "exchanges/Replay.h"

#include "ArchiveLog.h"
#include "PendingDownloads.h"
#include "Schema.h"
#include "Sql.h"
#include "StoredFile.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QMutex>
#include <QSet>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>

namespace lmrk::archive {

using exchanges::DownloadRecord;
using store::DebugRecord;
using store::LogEntry;
using store::LogFile;
using store::LogStore;
using text::Failure;

namespace {

// How long one SQLite statement blocks for another connection (milliseconds). A write
// transaction waits longer, but without blocking: sql::Transaction.
constexpr int kBusyTimeoutMs = 250;
// How long a PostgreSQL connection may take to come up (seconds).
constexpr int kConnectTimeoutS = 5;

// SQLite's result code for a file that is not a database.
const QString kNotADatabase = QStringLiteral("26");

// What the integrity checks say of a sound database.
const QString kSound = QStringLiteral("ok");

// Problems of an integrity check shown in a message; the rest are counted.
constexpr qsizetype kProblemsShown = 3;

// The archives this process found damaged, refused until it ends, and the SQLite files
// it has checked, each checked once. Several threads may open archives.
struct ProcessArchives
{
    // Held by each of isRefused, refuseFromNowOn and firstOpening, so the sets are never read and
    // changed at once.
    QMutex mutex;
    QSet<QString> damaged;
    QSet<QString> checked;
};

ProcessArchives &processArchives()
{
    // A function-local static is built once on first use, and C++ makes that construction
    // thread-safe.
    static ProcessArchives archives;
    return archives;
}

bool isRefused(const QString &where)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    return archives.damaged.contains(where);
}

void refuseFromNowOn(const QString &where)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    // Nothing here ever removes a place from this set, so a refusal lasts until the process ends.
    archives.damaged.insert(where);
}

// True the first time it is asked for `path` in this process.
bool firstOpening(const QString &path)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    // Testing and inserting under one lock means only one caller gets true, even when two threads
    // open the same file at once.
    if (archives.checked.contains(path))
        return false;
    archives.checked.insert(path);
    return true;
}

// The rows of a check statement ("ok" alone when it found nothing).
QStringList checkRows(const QSqlDatabase &db, const QString &statement, const QString &what)
{
    QSqlQuery query = sql::exec(db, statement, what);
    QStringList rows;
    // Each row's first column is one line of the check's report.
    while (sql::next(query, what))
        rows << query.value(0).toString();
    return rows;
}

QString problemsText(const QStringList &problems)
{
    // Five problems show the first three, then "; and 2 more".
    QString text = problems.mid(0, kProblemsShown).join(QStringLiteral("; "));
    if (problems.size() > kProblemsShown)
        text += QStringLiteral("; and %1 more").arg(problems.size() - kProblemsShown);
    return text;
}

const QString kSummaryColumns = QStringLiteral(
    "id, kind, serial, port, started_utc, ended_utc, announced, outcome, cut_by, file_count, new_file_count, entry_count");

QString kindText(DownloadRecord::Kind kind)
{
    // Every kind but Debug is written as datalog, and kindFromText reads any text but "debug" back
    // as Datalog.
    return kind == DownloadRecord::Kind::Debug ? QStringLiteral("debug") : QStringLiteral("datalog");
}

DownloadRecord::Kind kindFromText(const QString &text)
{
    return text == QLatin1String("debug") ? DownloadRecord::Kind::Debug : DownloadRecord::Kind::Datalog;
}

QString text(const QString &value)
{
    // A null string becomes an empty one, so an absent port or reason is bound as an empty text.
    return value.isNull() ? QStringLiteral("") : value;
}

bool oneBytePerCharacter(const QString &text)
{
    // True when every character is in the Latin-1 range, the range fromLatin1 gives back when the
    // raw lines are read.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QString utcText(const QDateTime &time)
{
    // An invalid time is stored as an empty text. A valid one is stored as UTC ISO text with
    // milliseconds, a fixed layout whose text order is time order, which the started_utc
    // comparisons in downloads() rely on.
    return text(time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString());
}

QDateTime utcFromText(const QString &text)
{
    // An empty or unreadable text gives an invalid QDateTime.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// A reading as it is bound. Neither driver keeps the sign of -0 given as a number
// (SQLite keeps a whole-number REAL as an integer): that one value goes as text to
// PostgreSQL, which reads it as -0, and as the bytes "-0" to SQLite, which keeps them as
// they are; both read back as -0.
QVariant readingValue(float reading, bool sqlite)
{
    // -0.0f == 0.0f is true, so only signbit tells negative zero apart from zero.
    if (reading == 0.0f && std::signbit(reading))
        return sqlite ? QVariant(QByteArray("-0")) : QVariant(QStringLiteral("-0"));
    return double(reading);
}

// The raw lines as one byte string, a line feed between lines (a reply never holds one).
QByteArray joinedLines(const QStringList &lines)
{
    // Lines and separator are kept in one column, with their number kept in raw_line_count beside
    // them.
    return bytes(lines.join(QLatin1Char('\n')));
}

// The raw lines a download keeps, as many as it says it has. Raises a Failure saying
// `what` when they are damaged.
QStringList rawLinesOf(int lineCount, const QByteArray &joined, const QString &what)
{
    QStringList lines;
    // A count of 0 splits nothing: splitting an empty array yields one empty line, which would not
    // match a count of 0.
    if (lineCount > 0) {
        for (const QByteArray &line : joined.split('\n'))
            lines << QString::fromLatin1(line);
    }
    // Example: raw_line_count 3 with joined bytes "a\nb" gives 2 lines and raises the Failure.
    if (lines.size() != lineCount)
        throw Failure(what + QStringLiteral(": its raw lines are damaged"));
    return lines;
}

void requireInstrumentText(const DownloadRecord &record)
{
    // A line feed inside a line would split it in two when read back, and a character beyond one
    // byte would not come back as it went in.
    const bool fits = oneBytePerCharacter(record.serial)
        && std::all_of(record.rawLines.cbegin(), record.rawLines.cend(), [](const QString &line) {
               return oneBytePerCharacter(line) && !line.contains(QLatin1Char('\n'));
           });
    if (!fits)
        throw Failure(QStringLiteral("the download holds text that did not come from the instrument "
                                     "(a character beyond one byte, or a line feed inside a line)"));
}

// The files of `store` that are kept: slot 0 when entries came before the first header,
// then every downloaded file.
std::vector<StoredFile> storedFiles(const QByteArray &serial, const LogStore &store)
{
    std::vector<StoredFile> files;
    files.reserve(size_t(store.FilesDownloaded) + 1);
    // Starts at slot 0 only when it holds entries, then runs to FilesDownloaded inclusive, so
    // LogFiles needs FilesDownloaded + 1 elements.
    for (int slot = store.LogFiles[0].Count() > 0 ? 0 : 1; slot <= store.FilesDownloaded; ++slot)
        files.emplace_back(serial, slot, store.LogFiles[size_t(slot)]);
    return files;
}

int entryTotal(const DownloadRecord &record, const LogStore &store, const std::vector<StoredFile> &files)
{
    // A debug listing counts the records that arrived rather than file entries.
    if (record.kind == DownloadRecord::Kind::Debug)
        return store.debugRecordsArrived();
    qsizetype total = 0;
    // Slot 0's entries count toward the total when it is kept.
    for (const StoredFile &file : files)
        total += file.file.Count();
    return int(total);
}

QStringList debugColumns()
{
    QStringList columns{QStringLiteral("download_id"), QStringLiteral("slot")};
    // After download_id and slot come b1..b6, s1..s6, x1..x5 and ar1..ar5, then value_ar: 25
    // columns, which debugValues binds and debugRecordFrom reads in this same order.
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
    // Values follow debugColumns one for one; the float rows go through readingValue so a negative
    // zero keeps its sign.
    QVariantList values{download, slot};
    for (qint16 v : record.rowB)
        values << int(v);
    for (qint16 v : record.rowS)
        values << int(v);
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
    // `first` is the column of b1; each loop advances `column` through the order of debugColumns.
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
    // The indexes follow kSummaryColumns; changing that list means changing these, and the indexes
    // 12 to 14 used in download().
    s.id = query.value(0).toLongLong();
    s.record.kind = kindFromText(query.value(1).toString());
    s.record.serial = fromBytes(query.value(2));
    s.record.port = query.value(3).toString();
    s.record.startedUtc = utcFromText(query.value(4).toString());
    s.record.endedUtc = utcFromText(query.value(5).toString());
    s.record.announced = query.value(6).toInt();
    // The outcome is read from its stored key, with cut_by as its reason.
    s.record.ended = {exchanges::outcomeFromKey(query.value(7).toString()), query.value(8).toString()};
    s.files = query.value(9).toInt();
    s.newFiles = query.value(10).toInt();
    s.entries = query.value(11).toInt();
    return s;
}

} // namespace

QString downloadTitle(const DownloadSummary &download)
{
    // An id of 0 marks a summary that was never stored, as unstoredSummary makes.
    const QString what = download.id == 0 ? QStringLiteral("pending download") : QStringLiteral("download %1").arg(download.id);
    return QStringLiteral("%1 of %2, %3")
        .arg(what, download.record.serial, download.record.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

DownloadSummary unstoredSummary(const PendingDownload &pending)
{
    DownloadSummary s;
    s.record = pending.record;
    s.files = pending.store.FilesDownloaded;
    // Counted over the same files store() would keep, so a pending download shows the totals
    // storing it would record.
    s.entries = entryTotal(pending.record, pending.store, storedFiles(bytes(pending.record.serial), pending.store));
    return s;
}

QList<ArchivedFile> unstoredFiles(const PendingDownload &pending)
{
    QList<ArchivedFile> out;
    for (const StoredFile &file : storedFiles(bytes(pending.record.serial), pending.store))
        out << ArchivedFile{file.slot, file.file.FileNr, fromBytes(file.loggedOn), int(file.file.Count()), false};
    return out;
}

bool DownloadFilter::passes(const DownloadRecord &record) const
{
    // An unset part lets every record through; from is inclusive and until exclusive, as in the
    // SQL conditions of downloads().
    return (!serial || *serial == record.serial) && (!from.isValid() || record.startedUtc >= from)
        && (!until.isValid() || record.startedUtc < until);
}

Archive::Archive(const ArchiveSettings &settings, sql::StopCheck stopped)
    : m_where(settings.where()), m_stopped(std::move(stopped)), m_lockWait(settings.lockWait),
      m_connection(QStringLiteral("lmrk-archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Only these two drivers are accepted, and the driver is checked before anything else is set
    // up.
    if (settings.driver != QLatin1String("QSQLITE") && !settings.isPostgres())
        throw Failure(QStringLiteral("the Driver setting must be QSQLITE or QPSQL, not \"%1\"").arg(settings.driver));
    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        throw Failure(QStringLiteral("the Qt driver %1 is not installed (package %2)")
                          .arg(settings.driver, settings.isPostgres() ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite")));
    // A place found damaged earlier in this process is refused before any connection is made.
    if (isRefused(m_where))
        throw sql::Damaged(QStringLiteral("%1 was found damaged earlier and is not used again until the program restarts; "
                                          "it is left unchanged (lmrk-cli archive check tells more)")
                               .arg(m_where));
    // The connection name carries a new UUID, so two Archive objects never share a Qt connection;
    // closeConnection removes it by that name.
    m_db = QSqlDatabase::addDatabase(settings.driver, m_connection);
    try {
        if (settings.isPostgres()) {
            m_db.setHostName(settings.host);
            m_db.setPort(settings.port);
            m_db.setDatabaseName(settings.database);
            m_db.setUserName(settings.user);
            m_db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS));
        } else {
            // SQLite creates the database file but not its folder, so the folder is made first.
            const QString folder = QFileInfo(settings.sqlitePath()).absolutePath();
            if (!QDir().mkpath(folder))
                throw Failure(QStringLiteral("cannot create the folder %1 for %2").arg(folder, m_where));
            m_db.setDatabaseName(settings.sqlitePath());
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        }
        // A connection that fails to open raises with the driver's error, and the catch below
        // removes it.
        if (!m_db.open())
            sql::raise(QStringLiteral("cannot open %1").arg(m_where), m_db.lastError());
        if (!settings.isPostgres()) {
            // Run before schema::prepare, so a file that is not an archive or is damaged is
            // refused while it is still untouched.
            probeSqliteFile();
            // Later Archive objects on the same path in this process skip the quick check.
            if (firstOpening(m_where))
                quickCheck();
        }
        schema::prepare(m_db, m_where);
        // Only a file known to be an archive is switched to write-ahead logging, which
        // lets readers and a writer work at once.
        if (!settings.isPostgres()) {
            sql::exec(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("cannot open %1").arg(m_where));
            sql::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("cannot open %1").arg(m_where));
        }
    } catch (const sql::Damaged &) {
        // Only damage is remembered for the process; other failures just close the connection, so
        // a later attempt may succeed.
        refuseFromNowOn(m_where);
        closeConnection();
        throw;
    } catch (...) {
        // Any other failure also removes the connection before it is passed on, so no named
        // connection is left behind.
        closeConnection();
        throw;
    }
}

// A first read of the file, which tells a file that is not a database or a damaged one
// apart from an archive before anything is written.
void Archive::probeSqliteFile()
{
    QSqlQuery probe(m_db);
    if (probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
        return;
    const QSqlError error = probe.lastError();
    // SQLite's code for "not a database" refuses the file as damaged; any other error is reported
    // as a failure to open.
    if (error.nativeErrorCode() == kNotADatabase)
        throw sql::Damaged(QStringLiteral("%1 is not a database; it is left unchanged").arg(m_where));
    sql::raise(QStringLiteral("cannot open %1").arg(m_where), error);
}

// A damaged page found at the first opening refuses the file before anything is read
// back wrong or written into it. The quick form skips what only costs time (index
// contents); archive check runs the full one.
void Archive::quickCheck()
{
    const QStringList rows = checkRows(m_db, QStringLiteral("PRAGMA quick_check"), QStringLiteral("cannot check %1").arg(m_where));
    // A sound database answers with the single row "ok"; any other rows are the problems it found.
    if (rows != QStringList{kSound})
        throw sql::Damaged(QStringLiteral("%1 is damaged (%2); it is left unchanged").arg(m_where, problemsText(rows)));
}

QStringList Archive::check()
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot check %1").arg(m_where);
        QStringList problems;
        if (m_db.driverName() == QLatin1String("QSQLITE")) {
            problems = checkRows(m_db, QStringLiteral("PRAGMA integrity_check"), what);
            // Only the "ok" row is dropped, leaving the problems themselves.
            problems.removeAll(kSound);
            QSqlQuery orphans = sql::exec(m_db, QStringLiteral("PRAGMA foreign_key_check"), what);
            // In foreign_key_check's rows, column 0 is the table holding the row and column 2 the
            // table it refers to.
            while (sql::next(orphans, what))
                problems << QStringLiteral("a row of %1 refers to a missing row of %2").arg(orphans.value(0).toString(), orphans.value(2).toString());
        }
        // Both databases: every row of the large tables is read, and the counts the
        // downloads keep must match the rows behind them.
        for (const QString &statement :
             {QStringLiteral("SELECT 'file ' || f.id || ' should have ' || f.entry_count || ' entries, it has ' || COALESCE(e.n, 0)"
                             " FROM files f LEFT JOIN (SELECT file_id, COUNT(*) AS n, SUM(reading) AS total FROM entries"
                             " GROUP BY file_id) e ON e.file_id = f.id WHERE f.entry_count <> COALESCE(e.n, 0)"),
              QStringLiteral("SELECT 'download ' || d.id || ' should have ' || d.file_count || ' files, it has ' || COUNT(df.slot)"
                             " FROM downloads d LEFT JOIN download_files df ON df.download_id = d.id AND df.slot > 0"
                             " GROUP BY d.id, d.file_count HAVING d.file_count <> COUNT(df.slot)"),
              QStringLiteral("SELECT 'download ' || id || ' has lost its raw lines' FROM downloads"
                             " WHERE raw_line_count > 0 AND LENGTH(raw_lines) = 0")})
            problems += checkRows(m_db, statement, what);
        // Counts that do not match and downloads that do not rebuild are reported together.
        problems += rebuildProblems(what);
        return problems;
    });
}

// Every download's raw lines can be read back (the rule archive show uses), and where it
// keeps its transcript, that rebuilds through the download's own reading to the files
// it keeps, in order.
QStringList Archive::rebuildProblems(const QString &what) const
{
    // One download at a time: a connection reads one result at a time, and a download
    // may be large.
    QList<qint64> ids;
    // All ids are read and the listing finished first, so at most one other result is open while
    // each download is read.
    QSqlQuery listed = sql::exec(m_db, QStringLiteral("SELECT id FROM downloads ORDER BY id"), what);
    while (sql::next(listed, what))
        ids << listed.value(0).toLongLong();
    listed.finish();
    QSqlQuery one = sql::prepare(m_db, QStringLiteral("SELECT kind, serial, raw_line_count, raw_lines, transcript FROM downloads WHERE id = ?"), what);
    QSqlQuery keptFiles = sql::prepare(m_db, QStringLiteral("SELECT f.content_hash FROM download_files df JOIN files f ON f.id = df.file_id"
                                                            " WHERE df.download_id = ? ORDER BY df.slot"), what);
    QStringList problems;
    for (const qint64 id : ids) {
        // The id is bound to the prepared query, which is re-run once per download.
        sql::exec(one, {id}, what);
        if (!sql::next(one, what))
            continue; // deleted meanwhile
        // The kind is compared as stored text, the same text kindText writes.
        const bool debug = one.value(0).toString() == kindText(DownloadRecord::Kind::Debug);
        const QByteArray serial = one.value(1).toByteArray();
        DownloadRecord source;
        try {
            // A damaged download is reported as a problem and the check goes on with the next one.
            source.rawLines = rawLinesOf(one.value(2).toInt(), one.value(3).toByteArray(), QStringLiteral("it cannot be read back"));
            source.transcript = one.value(4).toByteArray();
            // The row is finished before the replay, so the connection is free for keptFiles.
            one.finish();
            // Older downloads kept no transcript: their lines can only be read by guessing.
            if (source.transcript.isEmpty())
                continue;
            LogStore rebuilt;
            // Replaying into an empty store rebuilds the download as it was read; a debug download
            // is only checked to replay without failing.
            exchanges::replayDownload(source, rebuilt);
            if (debug)
                continue;
            QStringList hashes;
            // storedFiles picks the same slots store() keeps, so these hashes line up one for one
            // with the kept files ordered by slot.
            for (const StoredFile &file : storedFiles(serial, rebuilt))
                hashes << file.hash;
            sql::exec(keptFiles, {id}, what);
            QStringList kept;
            while (sql::next(keptFiles, what))
                kept << keptFiles.value(0).toString();
            keptFiles.finish();
            // Any difference in number, order or content of the files is reported with both
            // counts.
            if (kept != hashes)
                problems << QStringLiteral("download %1: its raw lines rebuild to other files than it keeps (%2 files rebuilt, %3 kept)")
                                .arg(id)
                                .arg(hashes.size())
                                .arg(kept.size());
        } catch (const Failure &failure) {
            // Finishing here as well keeps the query reusable for the next id after a failure.
            one.finish();
            problems << QStringLiteral("download %1: %2").arg(id).arg(failure.message());
        }
    }
    return problems;
}

void Archive::grant(const QString &role)
{
    // Refused on SQLite and for an empty role before anything is sent.
    guarded([&] {
        const QString what = QStringLiteral("cannot give the role %1 its rights in %2").arg(role, m_where);
        if (m_db.driverName() != QLatin1String("QPSQL"))
            throw Failure(what + QStringLiteral(": an SQLite archive has no roles; the file's permissions decide who writes"));
        if (role.isEmpty())
            throw Failure(what + QStringLiteral(": no role given"));
        // A role cannot be bound: it is quoted as an identifier, any quote in it doubled.
        const QString quoted = QLatin1Char('"') + QString(role).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        // The server only warns when a role without the rights gives them away, and
        // grants nothing.
        const schema::TablesOwner owner = schema::tablesOwner(m_db, what);
        // tablesOwner names the owner, so the message can tell the user which role can grant.
        if (!owner.isUs)
            throw Failure(what + QStringLiteral(": only the owner of its tables (the role %1) can give rights").arg(owner.role));
        // The three grants commit together or not at all; this transaction is given no stop check.
        sql::Transaction transaction(m_db, what, {}, m_lockWait);
        // With the role a"b, each statement names "a""b".
        for (const QString &statement :
             {QStringLiteral("GRANT USAGE ON SCHEMA public TO %1"),
              QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1"),
              QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1")})
            sql::exec(m_db, statement.arg(quoted), what);
        transaction.commit();
    });
}

void Archive::closeConnection()
{
    // The handle is released before removeDatabase, since Qt warns when a connection is removed
    // while still referenced.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void Archive::refuseDamaged() const
{
    refuseFromNowOn(m_where);
}

Archive::~Archive()
{
    closeConnection();
}

// Returns the new download's id, or the id of one already stored under the same downloadId.
qint64 Archive::store(const DownloadRecord &record, const LogStore &store, const QString &downloadId)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot store the download in %1").arg(m_where);
        if (record.kind == DownloadRecord::Kind::None)
            throw Failure(what + QStringLiteral(": no listing came"));
        // Checked before the transaction begins, so text that would not read back is refused with
        // nothing written.
        requireInstrumentText(record);
        const QByteArray serial = bytes(record.serial);
        // The same selection of slots gives both the file rows and the links below, so they stay
        // in step.
        const std::vector<StoredFile> files = storedFiles(serial, store);
        const bool sqlite = m_db.driverName() == QLatin1String("QSQLITE");

        // One transaction holds every row written below and is committed only after the last one.
        sql::Transaction transaction(m_db, what, m_stopped, m_lockWait);
        if (!downloadId.isEmpty()) {
            // Two programs storing one pending download take turns here: SQLite's write
            // lock already orders them, PostgreSQL waits on a lock of this id.
            if (!sqlite)
                sql::run(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {downloadId}, what);
            QSqlQuery known = sql::run(m_db, QStringLiteral("SELECT id FROM downloads WHERE download_uuid = ?"), {downloadId}, what);
            // A download already stored under this id is not stored again: its id is returned
            // without writing anything.
            if (sql::next(known, what))
                return known.value(0).toLongLong();
        }

        // Files first: whether each is new decides the download's count of new files.
        QSqlQuery insertFile = sql::prepare(m_db, QStringLiteral("INSERT INTO files (content_hash, file_nr, logged_on, entry_count) "
                                                                 "VALUES (?, ?, ?, ?) ON CONFLICT (content_hash) DO NOTHING RETURNING id"), what);
        QSqlQuery findFile = sql::prepare(m_db, QStringLiteral("SELECT id FROM files WHERE content_hash = ?"), what);
        sql::RowBatch entries(m_db, QStringLiteral("entries"),
                              {QStringLiteral("file_id"), QStringLiteral("slot"), QStringLiteral("nr"), QStringLiteral("stamp"), QStringLiteral("reading")}, what);
        // Filled in the order of `files`, so index i belongs to files[i] when the links are
        // written.
        QList<std::pair<qint64, bool>> fileIds; // per stored file: its id and whether it is new
        int newFiles = 0;
        for (const StoredFile &stored : files) {
            sql::exec(insertFile, {stored.hash, int(stored.file.FileNr), stored.loggedOn, qint64(stored.file.Count())}, what);
            // RETURNING gives a row only when the insert took place; a conflict on content_hash
            // returns none and sends the file to the lookup below.
            if (sql::next(insertFile, what)) {
                const qint64 id = insertFile.value(0).toLongLong();
                // The result is finished before the next exec of the same prepared statement.
                insertFile.finish();
                fileIds.append({id, true});
                // Slot 0 is never counted as a new file, just as file_count counts only slots
                // above 0.
                newFiles += stored.slot > 0 ? 1 : 0;
                const std::span<const LogEntry> fileEntries = stored.file.entries();
                for (qsizetype k = 0; k < qsizetype(fileEntries.size()); ++k) {
                    const LogEntry &entry = fileEntries[size_t(k)];
                    // Entries take 1-based slots within their file, and stamps are read at the
                    // same index k as the entries.
                    entries.add({id, qint64(k + 1), int(entry.Nr), stored.stamps.at(k), readingValue(entry.Reading, sqlite)});
                }
            } else {
                // Stored by an earlier download, or by another program that has just committed it.
                sql::exec(findFile, {stored.hash}, what);
                // The conflict said a row with this hash exists; not finding it means it was
                // deleted in between.
                if (!sql::next(findFile, what))
                    throw Failure(what + QStringLiteral(": a stored file vanished while it was being used"));
                fileIds.append({findFile.value(0).toLongLong(), false});
                findFile.finish();
            }
        }
        // The entry batch is finished before the download row is inserted.
        entries.finish();

        QSqlQuery insertDownload = sql::prepare(
            m_db,
            QStringLiteral("INSERT INTO downloads (kind, serial, port, started_utc, ended_utc, announced, outcome, cut_by, interrupted,"
                           " file_count, new_file_count, entry_count, store_entry_counter, store_announced_lines,"
                           " raw_line_count, raw_lines, download_uuid, transcript)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
            what);
        // Values bind in the order of the columns above. store_entry_counter takes the debug
        // record count or the entry counter by kind, and load passes it back to startDebugListing.
        // An empty downloadId or transcript is bound as a typed null.
        sql::exec(insertDownload,
                  {kindText(record.kind), serial, text(record.port), utcText(record.startedUtc), utcText(record.endedUtc), record.announced,
                   exchanges::outcomeKey(record.outcome()), text(record.ended.reason),
                   int(record.outcome() == exchanges::Outcome::Interrupted), store.FilesDownloaded, newFiles,
                   entryTotal(record, store, files),
                   record.kind == DownloadRecord::Kind::Debug ? store.debugRecordCount() : store.EntryCounter(), int(store.AnnouncedLines), qint64(record.rawLines.size()),
                   joinedLines(record.rawLines), downloadId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(downloadId),
                   record.transcript.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(record.transcript)},
                  what);
        if (!sql::next(insertDownload, what))
            throw Failure(what + QStringLiteral(": the database gave no id for it"));
        const qint64 download = insertDownload.value(0).toLongLong();
        insertDownload.finish();

        sql::RowBatch links(m_db, QStringLiteral("download_files"),
                            {QStringLiteral("download_id"), QStringLiteral("slot"), QStringLiteral("file_id"), QStringLiteral("is_new")}, what);
        // Index i pairs each kept slot with the id found for it, and the new-file flag goes in as
        // 0 or 1.
        for (size_t i = 0; i < files.size(); ++i)
            links.add({download, files[i].slot, fileIds.at(qsizetype(i)).first, int(fileIds.at(qsizetype(i)).second)});
        links.finish();

        // Debug records are stored only for a debug listing, one row per record numbered from 0.
        if (record.kind == DownloadRecord::Kind::Debug) {
            sql::RowBatch debug(m_db, QStringLiteral("debug_records"), debugColumns(), what);
            for (size_t r = 0; r < store.DebugRecords.size(); ++r)
                debug.add(debugValues(download, int(r), store.DebugRecords[r], sqlite));
            debug.finish();
        }

        transaction.commit();
        // Logged only after the commit, so the message names a download that was kept.
        qCDebug(archiveLog) << "stored download" << download << "in" << m_where;
        return download;
    });
}

QList<DownloadSummary> Archive::downloads(const DownloadFilter &filter) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot list the downloads in %1").arg(m_where);
        QStringList conditions;
        QVariantList values;
        // Each set part adds a condition and its value together, so placeholders and values stay
        // in step.
        if (filter.serial) {
            conditions << QStringLiteral("serial = ?");
            values << bytes(*filter.serial);
        }
        if (filter.from.isValid()) {
            conditions << QStringLiteral("started_utc >= ?");
            // Bound as the same UTC text that store() writes, so the text comparison matches the
            // time order.
            values << utcText(filter.from);
        }
        if (filter.until.isValid()) {
            conditions << QStringLiteral("started_utc < ?");
            values << utcText(filter.until);
        }
        QString statement = QStringLiteral("SELECT %1 FROM downloads").arg(kSummaryColumns);
        if (!conditions.isEmpty())
            statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        // Newest start first; the id breaks ties between equal starts.
        statement += QStringLiteral(" ORDER BY started_utc DESC, id DESC");
        QSqlQuery query = sql::run(m_db, statement, values, what);
        QList<DownloadSummary> out;
        while (sql::next(query, what))
            out << summaryFrom(query);
        return out;
    });
}

// Adding or removing a download changes the count, the highest id or the newest row's times, so
// callers compare stamps to see a change.
QString Archive::changeStamp() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read %1").arg(m_where);
        // An id SQLite gives again after the newest row was deleted comes with another
        // start and end, so the newest row's times are part of the stamp.
        QSqlQuery query = sql::exec(m_db,
                                    QStringLiteral("SELECT COUNT(*), MAX(id), (SELECT started_utc || ended_utc FROM downloads"
                                                   " ORDER BY id DESC LIMIT 1) FROM downloads"),
                                    what);
        if (!sql::next(query, what))
            throw Failure(what);
        // An empty archive gives "0||", since MAX and the subquery give NULL, which reads back as
        // an empty text.
        return QStringLiteral("%1|%2|%3").arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
    });
}

QStringList Archive::serials() const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot list the instruments in %1").arg(m_where);
        // Each serial appears once, in the order the database sorts the stored values.
        QSqlQuery query = sql::exec(m_db, QStringLiteral("SELECT DISTINCT serial FROM downloads ORDER BY serial"), what);
        QStringList out;
        while (sql::next(query, what))
            out << fromBytes(query.value(0));
        return out;
    });
}

std::optional<DownloadSummary> Archive::download(qint64 id) const
{
    return guarded([&]() -> std::optional<DownloadSummary> {
        const QString what = QStringLiteral("cannot read download %1 from %2").arg(id).arg(m_where);
        // Columns 0 to 11 are the summary, then 12 the raw line count, 13 the joined lines and 14
        // the transcript.
        QSqlQuery query = sql::run(m_db, QStringLiteral("SELECT %1, raw_line_count, raw_lines, transcript FROM downloads WHERE id = ?").arg(kSummaryColumns), {id}, what);
        if (!sql::next(query, what))
            return std::nullopt;
        DownloadSummary summary = summaryFrom(query);
        // Raw lines whose number does not match the stored count raise a Failure rather than
        // return a partial list.
        summary.record.rawLines = rawLinesOf(query.value(12).toInt(), query.value(13).toByteArray(), what);
        summary.record.transcript = query.value(14).toByteArray();
        return summary;
    });
}

QList<ArchivedFile> Archive::files(qint64 id) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the files of download %1 from %2").arg(id).arg(m_where);
        QSqlQuery query = sql::run(m_db,
                                   QStringLiteral("SELECT df.slot, f.file_nr, f.logged_on, f.entry_count, df.is_new"
                                                  " FROM download_files df JOIN files f ON f.id = df.file_id"
                                                  " WHERE df.download_id = ? ORDER BY df.slot"),
                                   {id}, what);
        QList<ArchivedFile> out;
        while (sql::next(query, what))
            out << ArchivedFile{query.value(0).toInt(), qint16(query.value(1).toInt()), fromBytes(query.value(2)),
                                query.value(3).toInt(), query.value(4).toInt() != 0};
        return out;
    });
}

// Builds a fresh store and moves it into `store` only at the end, so a failure leaves the caller's
// store as it was.
DownloadSummary Archive::load(qint64 id, LogStore &store) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read download %1 from %2").arg(id).arg(m_where);
        const std::optional<DownloadSummary> summary = download(id);
        if (!summary)
            throw Failure(QStringLiteral("%1 has no download %2").arg(m_where).arg(id));

        LogStore loaded;
        QSqlQuery counters = sql::run(m_db, QStringLiteral("SELECT store_entry_counter, store_announced_lines FROM downloads WHERE id = ?"), {id}, what);
        if (!sql::next(counters, what))
            throw Failure(QStringLiteral("%1 has no download %2").arg(m_where).arg(id));
        loaded.FilesDownloaded = summary->files;
        loaded.AnnouncedLines = qint16(counters.value(1).toInt());
        // At least two slots: 0 files gives 2, while 3 files gives 4 (slot 0 and slots 1 to 3).
        loaded.LogFiles.resize(size_t(qMax(2, loaded.FilesDownloaded + 1)));

        for (const ArchivedFile &file : files(id)) {
            // A slot outside the resized list would index past it, so it is refused here.
            if (file.slot < 0 || size_t(file.slot) >= loaded.LogFiles.size())
                throw Failure(what + QStringLiteral(": file slot %1 is out of place").arg(file.slot));
            LogFile &slot = loaded.LogFiles[size_t(file.slot)];
            slot.FileNr = file.fileNr;
            slot.LoggedOn = file.loggedOn;
            // Count is set first, since the entry loop below refuses any entry slot beyond it.
            slot.setCount(file.entries);
        }

        QSqlQuery entries = sql::run(m_db,
                                     QStringLiteral("SELECT df.slot, e.slot, e.nr, e.stamp, e.reading"
                                                    " FROM download_files df JOIN entries e ON e.file_id = df.file_id"
                                                    " WHERE df.download_id = ? ORDER BY df.slot, e.slot"),
                                     {id}, what);
        while (sql::next(entries, what)) {
            const int fileSlot = entries.value(0).toInt();
            const qsizetype entrySlot = entries.value(1).toLongLong();
            // fileSlot comes from the same download_files rows that passed the slot check above.
            LogFile &file = loaded.LogFiles[size_t(fileSlot)];
            // An entry slot outside 1..Count means the entry rows and the file's entry_count
            // disagree.
            if (entrySlot < 1 || entrySlot > file.Count())
                throw Failure(what + QStringLiteral(": entry %1 of file slot %2 is out of place").arg(entrySlot).arg(fileSlot));
            // Columns from 2 on are nr, stamp and reading.
            readEntry(entries, 2, file.entry(entrySlot));
        }

        if (summary->record.kind == DownloadRecord::Kind::Debug) {
            // mid(1) drops download_id, so slot is column 0 and b1 column 1, as
            // debugRecordFrom(debug, 1) expects.
            const QString columns = debugColumns().mid(1).join(QStringLiteral(", "));
            QSqlQuery debug = sql::run(m_db, QStringLiteral("SELECT %1 FROM debug_records WHERE download_id = ? ORDER BY slot").arg(columns),
                                       {id}, what);
            loaded.startDebugListing(counters.value(0).toInt());
            loaded.setDebugRecordsArrived(summary->entries);
            // Cleared after startDebugListing, so the records are exactly the stored rows in slot
            // order.
            loaded.DebugRecords.clear();
            while (sql::next(debug, what))
                loaded.DebugRecords.push_back(debugRecordFrom(debug, 1));
        }

        store = std::move(loaded);
        return *summary;
    });
}

// Returns false, committing nothing, when no download has this id.
bool Archive::remove(qint64 id)
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot delete download %1 from %2").arg(id).arg(m_where);
        sql::Transaction transaction(m_db, what, {}, m_lockWait);
        // The download's files are listed before it is deleted, so each can be checked for other
        // users afterwards.
        QSqlQuery used = sql::run(m_db, QStringLiteral("SELECT DISTINCT file_id FROM download_files WHERE download_id = ?"), {id}, what);
        QList<qint64> fileIds;
        while (sql::next(used, what))
            fileIds << used.value(0).toLongLong();

        QSqlQuery removeDownload = sql::run(m_db, QStringLiteral("DELETE FROM downloads WHERE id = ?"), {id}, what);
        if (removeDownload.numRowsAffected() < 1)
            return false;
        QSqlQuery removeOrphan = sql::prepare(
            m_db, QStringLiteral("DELETE FROM files WHERE id = ? AND NOT EXISTS (SELECT 1 FROM download_files WHERE file_id = ?)"), what);
        // A file is deleted only when no download links to it any more; a file shared with another
        // download stays.
        for (qint64 file : fileIds)
            sql::exec(removeOrphan, {file, file}, what);
        // The download and its orphaned files go in one commit.
        transaction.commit();
        return true;
    });
}

} // namespace lmrk::archive
