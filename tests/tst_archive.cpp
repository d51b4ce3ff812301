/*
 * Tests of the download archive, run once for each global row: an SQLite file, a PostgreSQL team
 * archive as the owner of its tables, and the same server as a PC's own role. Each test gets a
 * fresh archive from init(), written into the user's settings, so the windows, the command-line
 * program and the helper writer processes all find the same archive. The helpers build made-up
 * downloads (namedSample, filesOf, downloadOf), store them through keepDownload, and compare what
 * comes back bit for bit with storeDifference and recordDifference. RawDatabase reaches past the
 * archive to read or change its rows, take it back to older schema versions, or break it, so the
 * tests can see how migration, check() and the PostgreSQL rights respond. SilentServer, a locker
 * process and a stopped server make an archive slow or unreachable, and the tests then follow the
 * journal and the forwarding that keep such a download until it can be stored.
 */
#include "session/RunToEnd.h"
#include "ArchiveSamples.h"
#include "DownloadRig.h"
#include "PostgresServer.h"
#include "RequiredTools.h"
#include "SuitePart.h"
#include "StatusRecorder.h"
#include "archive/Archive.h"
#include "session/KeepDownload.h"
#include "archive/Journal.h"
#include "archive/JournalLock.h"
#include "archive/PendingDownloads.h"
#include "archive/PendingSync.h"
#include "archive/Schema.h"
#include "exchanges/ListingFields.h"
#include "reports/LogReports.h"
#include "text/Failure.h"
#include "archive/StoredFile.h"
#include "settings/Settings.h"
#include "window/ArchiveBrowser.h"
#include "archive/DownloadRows.h"
#include "window/ArchiveSettingsDialog.h"
#include "window/HistoryWindow.h"
#include "window/PlotWindow.h"
#include "window/FailureNotice.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLineSeries>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSysInfo>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lmrk::archive;
using namespace lmrk::exchanges;
using namespace lmrk::session;
using namespace lmrk::store;
using namespace lmrk::text;
using lmrk::window::ArchiveBrowser;
using lmrk::archive::ListColumn;
using lmrk::window::AuditTrailDialog;
using lmrk::window::ArchiveSettingsDialog;

namespace {

// Why a test deletes or restores a download, as the audit trail keeps it.
const QString kReason = QStringLiteral("entered under the wrong batch");
// The Qt driver name of SQLite; init() compares the row's driver against it and kPostgres to pick
// how the archive is set up.
const QString kSqlite = QStringLiteral("QSQLITE");
// The simulator's two-file datalog; several tests expect its line count plus one among the raw
// lines, the extra line being the serial number's reply.
const QByteArray kTwoFiles = scenarioFile(QStringLiteral("two-files.txt"));
// Entries before the first header (slot 0), a file without entries, a short entry line.
const QByteArray kUnusualListing = "Printing datalog with 7 entries\r\n"
                                   "Entry  509:00 1.5\r\n"
                                   "Log File nr:0001\r\n"
                                   "Log started on 01.01.2006\r\n"
                                   "Log File nr:0002\r\n"
                                   "Log started on 02.01.2006\r\n"
                                   "Entry  812:30 98.5\r\n"
                                   "Entry  712:3\r\n"
                                   "Datalog ends\r\n";
// The Qt driver name of PostgreSQL, used for the global rows, for silentArchive and for a
// connection opened by hand as a PC's role.
const QString kPostgres = QStringLiteral("QPSQL");

// The first difference between two stores, or the empty text.
QString storeDifference(const LogStore &a, const LogStore &b)
{
    // The counters are compared first, so that two stores with different totals are reported
    // without walking their slots; the message does not say which counter differs.
    if (a.FilesDownloaded != b.FilesDownloaded || a.EntryCounter() != b.EntryCounter() || a.AnnouncedLines != b.AnnouncedLines
        || a.debugRecordCount() != b.debugRecordCount() || a.debugRecordsArrived() != b.debugRecordsArrived())
        return QStringLiteral("counters differ");
    // Slot 0 holds entries that came before the first file header (see the "entries before the
    // first header" sample), so the slot count is one more than the number of files.
    if (a.LogFiles.size() != b.LogFiles.size())
        return QStringLiteral("%1 file slots against %2").arg(a.LogFiles.size()).arg(b.LogFiles.size());
    for (size_t f = 0; f < a.LogFiles.size(); ++f) {
        const LogFile &x = a.LogFiles[f];
        const LogFile &y = b.LogFiles[f];
        // The date is compared as text, so padding and odd bytes must come back exactly as they
        // were received, not just parse to the same day.
        if (x.FileNr != y.FileNr || x.LoggedOn.text() != y.LoggedOn.text() || x.Count() != y.Count())
            return QStringLiteral("file slot %1 differs").arg(f);
        // Entries are numbered from 1 within their file, so the loop runs from 1 to Count()
        // inclusive.
        for (qsizetype e = 1; e <= x.Count(); ++e) {
            const LogEntry &p = x.entry(e);
            const LogEntry &q = y.entry(e);
            // Readings are compared by their bit patterns, so that -0 and 0 count as different and
            // a NaN equals itself; the unreadable flag is checked on its own because an unreadable
            // reading is kept as a 0.
            if (p.Nr != q.Nr || p.Stamp.text() != q.Stamp.text() || std::bit_cast<quint32>(p.Reading) != std::bit_cast<quint32>(q.Reading)
                || p.readingUnreadable != q.readingUnreadable)
                return QStringLiteral("entry %1 of file slot %2 differs").arg(e).arg(f);
        }
    }
    if (a.DebugRecords.size() != b.DebugRecords.size())
        return QStringLiteral("%1 debug slots against %2").arg(a.DebugRecords.size()).arg(b.DebugRecords.size());
    for (size_t r = 0; r < a.DebugRecords.size(); ++r) {
        const DebugRecord &x = a.DebugRecords[r];
        const DebugRecord &y = b.DebugRecords[r];
        // Flattens a debug record's float rows and its single AR value into one list of bit
        // patterns, so one comparison covers them all with the same -0 and NaN rules as the
        // readings.
        const auto bits = [](const DebugRecord &r) {
            QList<quint32> out;
            for (float v : r.rowX)
                out << std::bit_cast<quint32>(v);
            for (float v : r.rowAr)
                out << std::bit_cast<quint32>(v);
            return out << std::bit_cast<quint32>(r.valueAR);
        };
        // The integer rows B and S are compared as they are; only the float fields go through
        // their bits.
        if (x.rowB != y.rowB || x.rowS != y.rowS || bits(x) != bits(y))
            return QStringLiteral("debug record %1 differs").arg(r);
    }
    // An empty text means the stores match, so a test can QCOMPARE the result against QString()
    // and see the first difference printed when it fails.
    return QString();
}

// The first difference between what a download recorded and what came back.
QString recordDifference(const DownloadRecord &a, const DownloadRecord &b)
{
    // Checks the record's fields in a fixed order and names only the first one that differs;
    // fields not listed here, such as the provenance, are not compared.
    if (a.kind != b.kind)
        return QStringLiteral("kind");
    if (a.serial != b.serial)
        return QStringLiteral("serial");
    if (a.port != b.port)
        return QStringLiteral("port");
    // Both times are compared as QDateTime values, so a start that comes back with a different
    // time zone but the same instant still matches.
    if (a.startedUtc != b.startedUtc || a.endedUtc != b.endedUtc)
        return QStringLiteral("times");
    if (a.announced != b.announced)
        return QStringLiteral("announced");
    if (a.ended != b.ended)
        return QStringLiteral("outcome");
    // The raw lines are compared as a whole list; callers clear them from the expected record when
    // they compare against a listing summary, which carries none.
    if (a.rawLines != b.rawLines)
        return QStringLiteral("raw lines");
    return QString();
}

// Made-up downloads by name, each with something the archive must keep.
SampleDownload namedSample(const QString &name)
{
    // Every sample starts from the plain datalog; a name not matched below leaves it as it is, and
    // finish() stamps all of them with kSampleTime at the end.
    SampleDownload d = sampleDatalog();
    // Two ordinary files of three entries each, which storesAndLoadsBack expects as 2 files and 6
    // entries.
    if (name == QLatin1String("two files")) {
        d.addFile(3, QStringLiteral("05.03.2006"), 3, 1);
        d.addFile(4, QStringLiteral("06.03.2006"), 3, 2);
    } else if (name == QLatin1String("entries before the first header")) {
        // An entry added before any file goes into slot 0; its raw line is written by hand because
        // no addFile call makes it, and with the file of two entries that follows the test expects
        // 1 file and 3 entries.
        LogEntry &early = d.store.addEntry();
        early.Nr = 5;
        early.Stamp = QStringLiteral("09:00");
        early.Reading = 1.5f;
        d.record.rawLines << QStringLiteral("Entry  509:00 1.5\r");
        d.addFile(1, QStringLiteral("01.01.2006"), 2, 3);
    } else if (name == QLatin1String("a file without entries")) {
        // A file of 0 entries followed by a file of 2, so the archive must keep an empty file
        // slot: 2 files and 2 entries in all.
        d.addFile(7, QStringLiteral("07.01.2006"), 0, 0);
        d.addFile(8, QStringLiteral("08.01.2006"), 2, 4);
    } else if (name == QLatin1String("cut short")) {
        d.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        // A download that ended early, with the message the archive has to give back word for
        // word.
        d.record.ended = {Outcome::CutShort, QStringLiteral("The COM port was lost: the device is gone")};
    } else if (name == QLatin1String("ended by Exit")) {
        d.addFile(3, QStringLiteral("05.03.2006"), 1, 1);
        // A download interrupted by closing the program, kept with its own outcome kind.
        d.record.ended = {Outcome::Interrupted, QStringLiteral("The program was closed")};
    } else if (name == QLatin1String("readings of -0")) {
        // Two readings whose bits differ only in the sign of zero; storeDifference catches it if
        // the archive turns -0 into 0.
        d.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        d.store.LogFiles[1].entry(1).Reading = -0.0f;
        d.store.LogFiles[1].entry(2).Reading = 0.0f;
        // The raw lines are rewritten so that what the instrument sent agrees with the -0 and 0
        // now held in the store.
        d.record.rawLines[2] = QStringLiteral("Entry  108:01 -0\r");
        d.record.rawLines[3] = QStringLiteral("Entry  208:02 0\r");
    } else if (name == QLatin1String("an unreadable reading")) {
        // The first reading could not be read, the second is a true 0: two values apart.
        d.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        // The first reading could not be read, so it is kept as a 0 with the unreadable flag set,
        // beside a true 0 without it.
        d.store.LogFiles[1].entry(1).Reading = 0.0f;
        d.store.LogFiles[1].entry(1).readingUnreadable = true;
        d.store.LogFiles[1].entry(2).Reading = 0.0f;
        // The raw field holds a number too large for single precision, which is what makes the
        // reading unreadable; the outcome then records a content failure naming entry 1 of file 1.
        d.record.rawLines[2] = QStringLiteral("Entry  108:01 1E39\r");
        d.record.ended = {Outcome::ContentFailure, QStringLiteral("entry 1 of file 1 (nr 3): Number 1e+39 does not fit single precision")};
    } else if (name == QLatin1String("debug listing")) {
        // A debug listing brings records instead of files: startDebugListing(2) makes two record
        // slots, and storesAndLoadsBack expects 0 files and 2 entries for it.
        d.record.kind = DownloadRecord::Kind::Debug;
        d.store.startDebugListing(2);
        for (size_t r = 0; r < 2; ++r) {
            DebugRecord &record = d.store.DebugRecords[r];
            // Each row holds the extreme values of a 16-bit integer and float values that include
            // -0, a very small number and one near the largest float, so the archive must keep
            // their exact bits.
            record.rowB = {1, 2, 3, 4, qint16(-32768), 0};
            record.rowS = {-1, -2, -3, -4, qint16(32767), 0};
            record.rowX = {0.5f, 1.25f, 2e3f, -0.0f, 0.0f};
            record.rowAr = {10.5f, -0.25f, 3.0f, 1e-30f, 0.0f};
            record.valueAR = 3.4e38f + float(r);
        }
        // Marks both announced records as arrived; storeDifference compares this count too.
        d.store.setDebugRecordsArrived(2);
        // The lines the instrument sends for those records: five values of B and S, four
        // of X and Ar, and AR.
        for (int r = 0; r < 2; ++r)
            d.record.rawLines << QStringLiteral("B\t1\t2\t3\t4\t-32768\t\r") << QStringLiteral("S\t-1\t-2\t-3\t-4\t32767\t\r")
                              << QStringLiteral("X\t0.5\t1.25\t2000\t-0\t\r") << QStringLiteral("Ar\t10.5\t-0.25\t3\t1e-30\t\r")
                              << QStringLiteral("AR\t3.4e38\r");
    }
    // finish() completes the record and its raw lines with the given start time, so the debug
    // changes below must come after it.
    d.finish(kSampleTime);
    if (d.record.kind == DownloadRecord::Kind::Debug) {
        // Once finished, the debug sample swaps in the header line a debug listing sends and drops
        // the end line that only a datalog has, and it announces 2 records.
        d.record.rawLines[1] = QStringLiteral("Printing debug data with 2 entries\r");
        d.record.rawLines.removeLast(); // a debug listing has no end line
        d.record.announced = 2;
    }
    return d;
}

// A download of `serial` with files of three entries, numbered `numbers`, whose readings
// follow the file number and `seedOffset`.
SampleDownload filesOf(const QString &serial, const QList<int> &numbers, int seedOffset = 0,
                       const QString &date = QStringLiteral("05.03.2006"), const QDateTime &started = kSampleTime)
{
    // The same serial, numbers, seed and date always give the same files, which is what the
    // deduplication tests rely on; with seedOffset 1, file 3 gets the readings of seed 4 instead
    // of 3.
    SampleDownload d = sampleDatalog(serial);
    for (int n : numbers)
        d.addFile(qint16(n), date, 3, n + seedOffset);
    d.finish(started);
    return d;
}

// One file of a made-up download, its entries written out: stamp and reading each.
struct HistoryFile
{
    // The file number, written into the header line with four digits.
    qint16 number;
    // The date as the header shows it, in whatever form the test chooses, including a placeholder
    // for no date.
    QString date;
    // Each entry's stamp and reading, in the order the instrument sends them.
    QList<std::pair<QString, float>> entries;
};

// A download of a history test: its files, and whether it was cut short.
struct HistoryDownload
{
    // The files this download brings, in the order it receives them.
    QList<HistoryFile> files;
    // When true, the test gives the download a cut-short outcome, which the history uses to mark
    // the last file as partial.
    bool cutShort = false;
};

// A download of `serial` started at `started` (UTC) that brought `files`, in order.
SampleDownload downloadOf(const QString &serial, const QList<HistoryFile> &files, const QString &started)
{
    // Builds the store and raw lines by hand instead of through addFile, so that each stamp and
    // reading is exactly the one given.
    SampleDownload d = sampleDatalog(serial);
    for (const HistoryFile &f : files) {
        lmrk::store::LogFile &file = d.store.addFile();
        file.FileNr = f.number;
        file.LoggedOn = f.date;
        // The number is padded to four digits and the date copied as given: file 1 becomes "Log
        // File nr:0001".
        d.record.rawLines << QStringLiteral("Log File nr:%1\r").arg(f.number, 4, 10, QLatin1Char('0'))
                          << QStringLiteral("Log started on %1\r").arg(f.date);
        for (const auto &[stamp, reading] : f.entries) {
            lmrk::store::LogEntry &entry = d.store.addEntry();
            // The entry's number is its position in the file once added: the first entry of a file
            // is 1.
            entry.Nr = qint16(file.Count());
            entry.Stamp = stamp;
            entry.Reading = reading;
            // The number is right-aligned in three places and the reading written through double:
            // entry 1 at "23:50" with 1.5 gives "Entry  123:50 1.5".
            d.record.rawLines << QStringLiteral("Entry%1%2 %3\r").arg(entry.Nr, 3).arg(stamp).arg(double(reading));
        }
    }
    // The start is parsed as an ISO time; with its trailing Z it is UTC, and it sets the
    // download's order in the history.
    d.finish(QDateTime::fromString(started, Qt::ISODate));
    return d;
}

// A connection of the test's own to the archive's database, for what the archive does
// not show: the rows behind it, its version stamp, the integrity check. On PostgreSQL it
// connects as the owner, whatever role the archive uses.
class RawDatabase
{
public:
    // On PostgreSQL as `role`, by default the owner of the tables.
    explicit RawDatabase(const ArchiveSettings &settings, const QString &role = PostgresServer::kUser)
        : m_name(QUuid::createUuid().toString())
    {
        // Each object opens its own named connection, so several can be open at once beside the
        // archive's own.
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_name);
        if (settings.isPostgres()) {
            // On PostgreSQL it connects to the archive's host (in these tests the server's socket
            // folder) as the given role, not as the archive's user.
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setUserName(role);
            db.setDatabaseName(settings.database);
        } else {
            // On SQLite it opens the archive's file directly.
            db.setDatabaseName(settings.path);
        }
        // Failing to open ends the whole test run, since the test that asked for it cannot check
        // anything.
        if (!db.open())
            qFatal("cannot open the archive's database: %s", qPrintable(db.lastError().text()));
    }
    // Removing the named connection once all its handles are gone keeps the next object's
    // connection separate.
    ~RawDatabase() { QSqlDatabase::removeDatabase(m_name); }

    // The first value of a statement, as text; "<failed: why>" when it fails.
    QString value(const QString &statement) const
    {
        // Returns the first column of the first row as text; a failed statement comes back as
        // "<failed: ...>" and an empty result as "<no row>", so a QCOMPARE on it prints why.
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(statement))
            return QStringLiteral("<failed: %1>").arg(query.lastError().text());
        return query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    }

    // Counts a table's rows; since the name is pasted after FROM, a caller may add a WHERE clause
    // to it, and a failed count reads as 0.
    int rows(const QString &table) const { return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // Runs a statement on this connection and says only whether it succeeded.
    bool exec(const QString &statement) const { return QSqlQuery(QSqlDatabase::database(m_name)).exec(statement); }

    // Runs a statement written for both databases, bytes('text') standing for a byte
    // string; empty when it ran, else why not.
    QString change(QString statement) const
    {
        // Captures the quoted text inside bytes('...'), quotes included, so the replacement below
        // can wrap it.
        static const QRegularExpression byteString(QStringLiteral("bytes\\(('[^']*')\\)"));
        const bool postgres = QSqlDatabase::database(m_name).driverName() == QLatin1String("QPSQL");
        // Rewrites each bytes('x') into the form the driver takes: bytes('08:09') becomes
        // '08:09'::bytea on PostgreSQL and CAST('08:09' AS BLOB) on SQLite.
        statement.replace(byteString, postgres ? QStringLiteral("\\1::bytea") : QStringLiteral("CAST(\\1 AS BLOB)"));
        QSqlQuery query(QSqlDatabase::database(m_name));
        // On failure it returns the rewritten statement with the driver's error, so a test shows
        // exactly what ran.
        return query.exec(statement) ? QString() : statement + QStringLiteral(": ") + query.lastError().text();
    }

    // Why the database refused `statement`; empty when it did not.
    QString refusal(const QString &statement) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        // Returns the database's own words (databaseText), not the driver's framing, so tests can
        // look for phrases the server uses, such as "permission denied" or "must be owner".
        return query.exec(statement) ? QString() : query.lastError().databaseText();
    }

private:
    QString m_name;
};

// Takes the archive back to version 7, which kept who deleted a download and when in two
// columns of its row, and had neither an audit trail, nor digests, nor a copy of a team's
// limits; on PostgreSQL neither the owner's functions nor a PC role's right to call them.
bool asVersion7(const RawDatabase &raw, bool postgres)
{
    // On PostgreSQL the owner's functions are dropped one by one first; the first that cannot be
    // dropped ends the step with false.
    if (postgres) {
        for (const char *function : {"lmrk_delete", "lmrk_restore", "lmrk_stored", "lmrk_change_deletion", "lmrk_append_event",
                                     "lmrk_event_hash", "lmrk_hash_part", "lmrk_set_limits"})
            if (!raw.exec(QStringLiteral("DROP FUNCTION %1").arg(QLatin1String(function))))
                return false;
    }
    // Each step runs only if the one before succeeded: the view, then the events table, the digest
    // column and the limits table go, the two deletion columns of version 7 come back, and the
    // version row is set to 7.
    return raw.exec(QStringLiteral("DROP VIEW deleted_downloads")) && raw.exec(QStringLiteral("DROP TABLE events"))
        && raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN digest"))
        && raw.exec(QStringLiteral("DROP TABLE team_limits"))
        && raw.exec(QStringLiteral("ALTER TABLE downloads ADD COLUMN deleted_utc TEXT"))
        && raw.exec(QStringLiteral("ALTER TABLE downloads ADD COLUMN deleted_by TEXT"))
        && raw.exec(QStringLiteral("UPDATE archive_version SET version = 7"));
}

// Takes the archive back to version 5, that of LMRK 1.0.24, which kept neither where a
// download was made nor the hash of its raw lines nor its deletion, nor what this PC
// forwarded to a team archive.
bool asVersion5(const RawDatabase &raw)
{
    // Drops the view, the trail and the limits table; any failure ends the step with false.
    if (!raw.exec(QStringLiteral("DROP VIEW deleted_downloads")) || !raw.exec(QStringLiteral("DROP TABLE events"))
        || !raw.exec(QStringLiteral("DROP TABLE team_limits")))
        return false;
    // Removes the provenance, hash and digest columns one by one, stopping at the first that
    // fails.
    for (const char *column : {"host", "os_user", "archive_role", "program", "time_zone", "utc_offset_seconds", "raw_sha256", "digest"})
        if (!raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN %1").arg(QLatin1String(column))))
            return false;
    // Without the forwarded table and with version 5 in its row, the archive looks like one
    // written by that version.
    return raw.exec(QStringLiteral("DROP TABLE forwarded")) && raw.exec(QStringLiteral("UPDATE archive_version SET version = 5"));
}

// The account the tests run as, as the system names it.
QString accountName()
{
    // Asks the system, through "id -un", for the name the tests run as; on SQLite this is what the
    // archive records as who deleted, stored or upgraded.
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    // A command that does not answer within 10 seconds ends the test run, since no check of who
    // did what could be made.
    if (!id.waitForFinished(10000))
        qFatal("id -un did not answer");
    return QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
}

QString sha256Hex(const QByteArray &bytes)
{
    // Lowercase hex of the SHA-256, the form in which the archive's rawSha256 is compared.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never
// answers: an archive server that hangs.
class SilentServer
{
public:
    SilentServer() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // listen() lets the kernel complete connections without this code ever accepting them, so
        // a client connects and then waits for an answer that never comes.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("cannot listen on 127.0.0.1");
        // The port the kernel chose, in host byte order, for silentArchive to point at.
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket on destruction ends the listening, so the port is free again for later
    // tests.
    ~SilentServer() { ::close(m_socket); }
    // Not copyable, so the socket is closed exactly once.
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

// File, Exit once the lines before a silence are in: at the first read that found nothing.
void exitAtTheFirstTimeOut(DownloadRig &d, bool &exited)
{
    // Runs on every row added to the status list; the flag makes Exit fire only at the first "COM
    // Timeout" line, and both d and exited are captured by reference, so they must outlive the
    // download.
    QObject::connect(d.rig->List1->model(), &QAbstractItemModel::rowsInserted, d.rig.window.get(), [&d, &exited] {
        if (!exited && d.status().contains(QStringLiteral("COM Timeout"))) {
            exited = true;
            d.rig->mnuExit->trigger();
        }
    });
}

// A PostgreSQL archive on `server`, which never answers.
ArchiveSettings silentArchive(const SilentServer &server)
{
    // Uses the owner's role and a fixed database name; the server never answers, so opening it
    // waits until the connection gives up.
    ArchiveSettings silent;
    silent.driver = kPostgres;
    silent.host = QStringLiteral("127.0.0.1");
    silent.port = server.port();
    silent.user = PostgresServer::kUser;
    silent.database = QStringLiteral("lmrk");
    return silent;
}

// Waits until the browser has the answers it asked for; false when they never came.
bool settled(const ArchiveBrowser *browser)
{
    // Polls isReading() for up to 20 seconds; the browser's questions run on threads of their own,
    // so a test must wait for them before reading its lists.
    return QTest::qWaitFor([browser] { return !browser->isReading(); }, 20000);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so callers check that exported files are
    // not empty before comparing them.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ids the browser lists, top to bottom.
QStringList listedIds(const ArchiveBrowser *browser)
{
    QStringList out;
    // Column 0 holds each row's id, or "pending" for a download still waiting for the archive.
    for (int i = 0; i < browser->downloadList->topLevelItemCount(); ++i)
        out << browser->downloadList->topLevelItem(i)->text(0);
    return out;
}

// The group "Archive" of the user's settings file, key=value, as any program reads it.
QStringList archiveGroup()
{
    // Reads the settings file through QSettings, as any program would, so the test sees what was
    // really saved, not what the dialog holds.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.beginGroup(QStringLiteral("Archive"));
    QStringList out;
    for (const QString &key : settings.childKeys())
        out << key + QLatin1Char('=') + settings.value(key).toString();
    return out;
}

// Clicks Test in `dialog` and waits for its answer; the empty text when none came.
QString testAnswer(ArchiveSettingsDialog *dialog)
{
    // The spy is made before the click so an answer that comes quickly is not missed; an empty
    // result means the click started no test or no answer came within 20 seconds.
    QSignalSpy tested(dialog, &ArchiveSettingsDialog::tested);
    dialog->testButton->click();
    if (!dialog->isTesting() || !tested.wait(20000))
        return QString();
    return dialog->answer->toPlainText();
}

} // namespace

// Lets QList<HistoryDownload> be a column of the data-driven history test.
Q_DECLARE_METATYPE(QList<HistoryDownload>)

class ArchiveTest : public QObject
{
    Q_OBJECT

private:
    // Settings of the test's own, cleared in init() so no test sees another's archive group.
    TempSettings m_settings;
    // The folder that holds every case's SQLite files, removed with the test object.
    QTemporaryDir m_dir;
    // One PostgreSQL server for the whole run, started in initTestCase and let go in
    // cleanupTestCase.
    std::unique_ptr<PostgresServer> m_postgres;
    // Numbers the cases; roles belong to the whole server, which the suite's other runs
    // share, so this run's numbers start where no other's do.
    qint64 m_case = QCoreApplication::applicationPid() * qint64(100000);
    ArchiveSettings m_archive; // a fresh archive per test, on the driver of the global row

    // A write through the user's settings gives up after `seconds`, not thirty, while
    // another program holds the SQLite file.
    static void shortLockWait(int seconds)
    {
        // Writes straight into the user's settings, so it must come after init(), whose useArchive
        // writes the same group; the code under test reads the wait from there.
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Archive/LockWaitSeconds"), seconds);
    }

    // Writes the Archive group of the user's settings, as a user would.
    void useArchive(const ArchiveSettings &archive, bool enabled = true)
    {
        // Writes only the keys of the chosen driver; the sync() makes the file current before a
        // child process (the command-line program, a writer) reads it.
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.beginGroup(QStringLiteral("Archive"));
        settings.setValue(QStringLiteral("Enabled"), enabled);
        settings.setValue(QStringLiteral("Driver"), archive.driver);
        if (archive.isPostgres()) {
            settings.setValue(QStringLiteral("Host"), archive.host);
            settings.setValue(QStringLiteral("Port"), archive.port);
            settings.setValue(QStringLiteral("Database"), archive.database);
            settings.setValue(QStringLiteral("User"), archive.user);
        } else {
            settings.setValue(QStringLiteral("Path"), archive.path);
        }
        settings.endGroup();
        settings.sync();
    }

    // Stores a sample through the front ends' entry point; its id.
    qint64 keep(const SampleDownload &d)
    {
        // runToEnd drives keepDownload until it yields an id or nothing; a failure is warned with
        // the status lines and returned as 0, so tests check for an id above 0.
        StatusRecorder status;
        const std::optional<qint64> id = lmrk::session::runToEnd(keepDownload(d.record, d.store, status));
        if (!id)
            qWarning("not stored: %s", qPrintable(status.lines.join(QLatin1Char('|'))));
        return id.value_or(0);
    }

    // Whether this row's archive is a PostgreSQL one; many tests skip or change their expectations
    // by it.
    bool onPostgres() const { return m_archive.isPostgres(); }

    // Two writer processes, started together, each storing `perWriter` downloads of its
    // own (concurrentSample) into the archive of the settings; both must end well.
    static void runConcurrentWriters(int perWriter)
    {
        // Both writers are started and must each print "ready" before either is told "go", so
        // their stores overlap as much as the test can make them.
        QProcess writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writers[w].start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("concurrent"), QString::number(w + 1), QString::number(perWriter)});
        }
        for (QProcess &writer : writers)
            QVERIFY(writer.waitForReadyRead(30000) && writer.readLine() == "ready\n");
        for (QProcess &writer : writers)
            writer.write("go\n");
        for (QProcess &writer : writers) {
            // Each writer gets three minutes to store its downloads and must end normally with
            // exit code 0.
            QVERIFY(writer.waitForFinished(180000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }
    }

    // The archive as the owner of its tables opens it (on SQLite, the same).
    ArchiveSettings owner() const
    {
        // On PostgreSQL the owner's role, which may set up, migrate and purge; on SQLite the same
        // settings, since there is no role.
        ArchiveSettings out = m_archive;
        if (onPostgres())
            out.user = PostgresServer::kUser;
        return out;
    }

    // Leaves a journal for the sample, as a download that could not reach the archive would.
    static void makePending(const SampleDownload &d) { QVERIFY(leavePending(d.record)); }

    // The raw lines of the one download that waits for the archive: in its journal, or,
    // with a team archive, in this PC's own archive, where it waits to be forwarded.
    QStringList waitingRawLines() const
    {
        // On SQLite the download waits in its journal, so exactly one journal must exist.
        if (!onPostgres()) {
            if (pendingJournals().size() != 1)
                return {};
            return readJournal(pendingJournals().constFirst()).record.rawLines;
        }
        // With a team archive, no journal may be left: the download must be the one download of
        // this PC's own archive not yet forwarded; anything else gives an empty list, so a size
        // comparison fails.
        const Archive local(m_archive.local());
        const QList<qint64> waiting = local.unforwarded();
        if (!pendingJournals().isEmpty() || waiting.size() != 1)
            return {};
        return local.download(waiting.constFirst())->record.rawLines;
    }

    // With the team archive stopped, the browser and lmrk-cli read this PC's own archive
    // in its place: the download just made is listed as not yet in the team archive, and
    // opens and exports as it came.
    void readsThisPcsDownloadsOffline(WindowRig &rig, const lmrk::store::LogStore &received)
    {
        // Called only with the team archive stopped; this PC's own archive must hold exactly the
        // download just made.
        const Archive local(m_archive.local());
        const QList<DownloadSummary> kept = local.downloads();
        QCOMPARE(kept.size(), 1);
        const qint64 id = kept.constFirst().id;

        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        // Pending layout requests are processed first, so the measured height is the laid-out one
        // beside the "Reading the archive..." text.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int listHeight = browser->downloadList->height(); // beside "Reading the archive..."
        QVERIFY(settled(browser));
        // The message ends with where this PC's archive is and which actions need the team
        // archive; it is shown in full in its tooltip as well.
        QVERIFY2(browser->problem->text().endsWith(QStringLiteral("; showing this PC's own downloads from %1. Delete, Restore... and "
                                                                  "History... need the team archive")
                                                       .arg(local.where())),
                 qPrintable(browser->problem->text()));
        QCOMPARE(browser->problem->toolTip(), browser->problem->text());
        // However long the message, the lists keep their room.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The same layout pass again: a long message must not take height from the download list.
        QCOMPARE(browser->downloadList->height(), listHeight);
        QCOMPARE(browser->downloadList->topLevelItemCount(), 1);
        QTreeWidgetItem *row = browser->downloadList->topLevelItem(0);
        QCOMPARE(row->text(0), QString::number(id));
        // Column 8 says whether the download is in the team archive yet; offline it reads "Not
        // yet" and the column is shown.
        QCOMPARE(row->text(8), QStringLiteral("Not yet"));
        QVERIFY(!browser->downloadList->isColumnHidden(8));
        browser->downloadList->setCurrentItem(row);
        QVERIFY(settled(browser));
        QCOMPARE(browser->fileList->topLevelItemCount(), 2);
        // Delete needs the team archive, so it stays disabled for this PC's own copy.
        QVERIFY(!browser->deleteButton->isEnabled());
        // History needs the team archive: disabled, and says so.
        QVERIFY(!browser->historyButton->isEnabled());
        QCOMPARE(browser->historyButton->toolTip(), QStringLiteral("History needs the team archive, which cannot be reached now"));

        // The window's store is emptied first, so the comparison after Open proves the browser
        // loaded the download rather than left the old one.
        rig->store() = lmrk::store::LogStore();
        browser->openButton->click();
        QVERIFY(settled(browser));
        QCOMPARE(storeDifference(rig->store(), received), QString());

        QTemporaryDir out;
        // The save dialog is answered with a name without suffix and filter 0, a comma CSV, so the
        // browser adds ".csv".
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("offline"));
        rig.dialogs.saveFilterAnswer = 0;
        browser->exportButton->click();
        QVERIFY(settled(browser));
        QCOMPARE(browser->problem->text(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(rig.dialogs.saveAnswer + QStringLiteral(".csv")));

        // lmrk-cli: the list says whose downloads it shows and exits as the archive failed;
        // --local shows and exports them by their own IDs.
        const auto cli = [](const QStringList &arguments) {
            // A pointer is returned because a QProcess can be neither copied nor moved out of the
            // lambda.
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
            process->waitForFinished(60000);
            return process;
        };
        const auto listed = cli({QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")});
        const QByteArray listedErr = listed->readAllStandardError();
        // The list still prints what this PC holds, but exits with 5, and its error says whose
        // downloads it shows.
        QCOMPARE(listed->exitCode(), 5);
        QVERIFY2(listedErr.contains("listing this PC's own downloads from " + local.where().toUtf8()), listedErr.constData());
        const QJsonArray array = QJsonDocument::fromJson(listed->readAllStandardOutput()).array();
        QCOMPARE(array.size(), 1);
        const QJsonObject listedOne = array.first().toObject();
        QCOMPARE(listedOne.value(QStringLiteral("id")).toInteger(), id);
        // In JSON the download is marked as this PC's own, waiting, and with no team id yet.
        QCOMPARE(listedOne.value(QStringLiteral("local")).toBool(), true);
        QCOMPARE(listedOne.value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        QVERIFY(listedOne.value(QStringLiteral("teamId")).isNull());
        const auto shown = cli({QStringLiteral("archive"), QStringLiteral("show"), QStringLiteral("--local"), QString::number(id)});
        QVERIFY2(shown->exitCode() == 0, shown->readAllStandardError().constData());
        QVERIFY(shown->readAllStandardOutput().contains("Team archive:  not yet (waiting on this PC)"));
        const QString byCli = out.filePath(QStringLiteral("by-cli.csv"));
        // --local reads this PC's archive by its own ids; the export must match the browser's
        // export byte for byte.
        const auto exported = cli({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--local"), QString::number(id),
                                   QStringLiteral("--csv"), byCli});
        QVERIFY2(exported->exitCode() == 0, exported->readAllStandardError().constData());
        QVERIFY(!fileBytes(byCli).isEmpty());
        QCOMPARE(fileBytes(byCli), fileBytes(rig.dialogs.saveAnswer + QStringLiteral(".csv")));
    }

private slots:
    void initTestCase_data()
    {
        // The driver of the row; init() reads it with QFETCH_GLOBAL for every test.
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("pcRole"); // as a PC's own role with the rights archive grant gives, not the owner
        // LMRK_ARCHIVE_ROWS picks one (sqlite, postgres, postgres-role), so that the
        // test run can take the three side by side.
        const QByteArray rows = qgetenv("LMRK_ARCHIVE_ROWS");
        // An empty variable runs all three rows; a value picks one, so three runs can take one row
        // each side by side.
        if (rows.isEmpty() || rows == "sqlite")
            QTest::newRow("SQLite") << kSqlite << false;
        if (rows.isEmpty() || rows == "postgres")
            QTest::newRow("PostgreSQL") << kPostgres << false;
        if (rows.isEmpty() || rows == "postgres-role")
            QTest::newRow("PostgreSQL, a PC's own role") << kPostgres << true;
    }

    void initTestCase()
    {
        // Every case's SQLite file lives under this folder, so without it no test can run.
        QVERIFY(m_dir.isValid());
        // The server is set up once for all rows; an error text from setUp() fails the run with
        // its reason.
        m_postgres = std::make_unique<PostgresServer>();
        const QString error = m_postgres->setUp();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Letting the server object go ends the server after the last test.
    void cleanupTestCase() { m_postgres.reset(); }

    void init()
    {
        // Tests that another part of the suite runs are skipped before anything is set up.
        if (!inThisSuitePart(*this))
            QSKIP("run by another part of this suite");
        QFETCH_GLOBAL(QString, driver);
        // Clears the settings and the archive settings, so nothing from the previous test is
        // carried over.
        m_settings.clear();
        m_archive = ArchiveSettings();
        m_archive.driver = driver;
        // One number per test and row, used in role names, database work and file paths.
        ++m_case;
        if (driver == kPostgres) {
            QString error;
            // The server is reached through its socket folder and fixed port, as the owner, in a
            // database created for this case alone.
            m_archive.host = m_postgres->socketDir();
            m_archive.port = PostgresServer::kPort;
            m_archive.user = PostgresServer::kUser;
            m_archive.database = m_postgres->createDatabase(error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QFETCH_GLOBAL(bool, pcRole);
            // For the PC-role row, the owner creates a login role named with this case's number
            // (with a space, hence the quotes), grant() sets the tables up and gives the role its
            // rights, and the archive then connects as that role.
            if (pcRole) {
                // As a team sets it up: the owner makes the tables and gives the PC's role its rights.
                const QString role = QStringLiteral("writer %1").arg(m_case);
                QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role)));
                Archive(m_archive).grant(role);
                m_archive.user = role;
            }
        } else {
            // A file of this case's own, under a folder named after the case number.
            m_archive.path = m_dir.filePath(QStringLiteral("case-%1/archive.sqlite").arg(m_case));
        }
        // Writes the archive into the user's settings, so that code which reads them, such as the
        // windows and the command-line program, uses this same archive.
        useArchive(m_archive);
    }

    void storesAndLoadsBack_data()
    {
        // Each row names a sample of namedSample and the file and entry counts the archive must
        // report for it.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("entries");
        QTest::newRow("two files") << "two files" << 2 << 6;
        QTest::newRow("entries before the first header") << "entries before the first header" << 1 << 3;
        QTest::newRow("a file without entries") << "a file without entries" << 2 << 2;
        QTest::newRow("cut short") << "cut short" << 1 << 2;
        QTest::newRow("ended by Exit") << "ended by Exit" << 1 << 1;
        // A debug listing has no files; its 2 are the records that arrived, counted as entries.
        QTest::newRow("debug listing") << "debug listing" << 0 << 2;
        QTest::newRow("readings of -0") << "readings of -0" << 1 << 2;
        QTest::newRow("an unreadable reading") << "an unreadable reading" << 1 << 2;
    }
    void storesAndLoadsBack()
    {
        QFETCH(QString, sample);
        QFETCH(int, files);
        QFETCH(int, entries);
        // Stores through keepDownload, then opens a separate Archive, so everything checked below
        // comes from the database and not from the store call.
        const SampleDownload d = namedSample(sample);
        const qint64 id = keep(d);
        QVERIFY(id > 0);

        Archive archive(m_archive);
        const QList<DownloadSummary> listed = archive.downloads();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().id, id);
        QCOMPARE(listed.first().files, files);
        // A first download brings only new files, so its new-file count equals its file count.
        QCOMPARE(listed.first().newFiles, files);
        QCOMPARE(listed.first().entries, entries);
        // The listing summary leaves out the raw lines; the rest of the record must match the
        // sample with its lines cleared.
        QVERIFY(listed.first().record.rawLines.isEmpty());
        DownloadRecord withoutLines = d.record;
        withoutLines.rawLines.clear();
        QCOMPARE(recordDifference(listed.first().record, withoutLines), QString());

        LogStore loaded;
        // load() fills the store and returns the record with its raw lines; both must match the
        // sample exactly, and so must the report made from them.
        const DownloadSummary summary = archive.load(id, loaded);
        QCOMPARE(recordDifference(summary.record, d.record), QString());
        QCOMPARE(storeDifference(loaded, d.store), QString());
        QCOMPARE(lmrk::reports::allLogsReport(loaded), lmrk::reports::allLogsReport(d.store));
    }

    void instrumentTextRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Each row's text is used as serial, date, stamp, raw line and outcome message, so every
        // place the archive keeps text is tried.
        QTest::newRow("quotes") << QStringLiteral("He said \"it's 5' high\"");
        QTest::newRow("semicolons and SQL") << QStringLiteral("x'); DROP TABLE downloads; --");
        QTest::newRow("backslashes") << QStringLiteral("C:\\temp\\n\\0\\\\x");
        QString upper;
        // Every character from 0x80 to 0xFF, each of which fits one byte, so the archive must not
        // recode them.
        for (int c = 0x80; c <= 0xFF; ++c)
            upper += QChar(c);
        QTest::newRow("Latin-1 bytes 0x80-0xFF") << upper;
        QString control;
        // Every control character except a line feed, which the archive refuses inside a line
        // (textFromElsewhereIsRefused), plus the DEL character.
        for (int c = 0x00; c < 0x20; ++c)
            if (c != '\n')
                control += QChar(c);
        QTest::newRow("NUL and control bytes") << control + QChar(0x7F);
    }
    void instrumentTextRoundTrip()
    {
        QFETCH(QString, text);
        // The text serves as the serial number, so it is also what serials() and the serial filter
        // must return.
        SampleDownload d = sampleDatalog(text);
        // The first ten characters become the file's date and the last fifteen an entry's stamp.
        d.addFile(3, text.left(10), 2, 1);
        d.store.LogFiles[1].entry(2).Stamp = text.right(15);
        d.record.rawLines << text << text + text;
        QString message = text;
        // The message is a copy, since remove() changes it in place; the NUL is taken out of it
        // alone.
        d.record.ended = {Outcome::CutShort, QStringLiteral("Lost at \"") + message.remove(QChar(0)) + QLatin1Char('"')}; // program text never holds NUL
        d.finish(kSampleTime);
        const qint64 id = keep(d);
        QVERIFY(id > 0);

        Archive archive(m_archive);
        LogStore loaded;
        const DownloadSummary summary = archive.load(id, loaded);
        QCOMPARE(summary.record.serial, d.record.serial);
        // The raw lines and the outcome must come back exactly, NUL and control characters
        // included.
        QCOMPARE(summary.record.rawLines, d.record.rawLines);
        QCOMPARE(summary.record.ended, d.record.ended);
        QCOMPARE(loaded.LogFiles[1].LoggedOn.text(), d.store.LogFiles[1].LoggedOn.text());
        QCOMPARE(loaded.LogFiles[1].entry(2).Stamp.text(), d.store.LogFiles[1].entry(2).Stamp.text());
        // The file listing drops trailing spaces from the date: the first ten characters of "x');
        // DROP TABLE downloads; --" end in a space, and the listing shows them without it.
        QString unpadded = text.left(10);
        while (unpadded.endsWith(QLatin1Char(' ')))
            unpadded.chop(1);
        QCOMPARE(archive.files(id).first().loggedOn, unpadded);
        QCOMPARE(archive.serials(), QStringList{d.record.serial});
        DownloadFilter filter;
        filter.serial = d.record.serial;
        QCOMPARE(archive.downloads(filter).size(), 1);
        // The filter matches the serial exactly: the stored text with a carriage return added
        // matches no download.
        filter.serial = text + QLatin1Char('\r'); // a serial number is matched exactly
        QCOMPARE(archive.downloads(filter).size(), 0);
    }

    void sameFilesAreStoredOnce()
    {
        // Every download here starts at kSampleTime, so they differ only in serial, files, seed
        // and date.
        const auto withFiles = [](const QString &serial, QList<int> numbers, int seedOffset, const QString &date) {
            return filesOf(serial, numbers, seedOffset, date);
        };
        const QString date = QStringLiteral("05.03.2006");
        const QString serial = QStringLiteral("LR-04711");
        const SampleDownload first = withFiles(serial, {3, 4}, 0, date);
        const qint64 a = keep(first);
        const qint64 again = keep(first);
        // The same instrument with file 5 added, which alone is new.
        const qint64 more = keep(withFiles(serial, {3, 4, 5}, 0, date));
        // Files of the same numbers and content under another serial number count as new, since
        // files belong to their instrument.
        const qint64 otherInstrument = keep(withFiles(QStringLiteral("LR-09999"), {3, 4}, 0, date));
        // File 3 again, with readings seeded one higher, which makes it another file.
        const qint64 otherReadings = keep(withFiles(serial, {3}, 1, date));
        // File 3 again with the same readings but another date, which also makes it another file.
        const qint64 otherDate = keep(withFiles(serial, {3}, 0, QStringLiteral("06.03.2006")));

        Archive archive(m_archive);
        QMap<qint64, int> newFiles;
        for (const DownloadSummary &s : archive.downloads())
            newFiles[s.id] = s.newFiles;
        // Expected new files per download: the first 2, the same download again 0, the one with
        // file 5 added 1, the other instrument 2, the other readings 1, the other date 1.
        QCOMPARE(newFiles, (QMap<qint64, int>{{a, 2}, {again, 0}, {more, 1}, {otherInstrument, 2}, {otherReadings, 1}, {otherDate, 1}}));
        QList<bool> moreIsNew;
        for (const ArchivedFile &file : archive.files(more))
            moreIsNew << file.isNew;
        // Of the third download's files, only file 5 is new to it.
        QCOMPARE(moreIsNew, (QList<bool>{false, false, true}));

        const RawDatabase raw(m_archive);
        // Distinct files: 2 + 1 + 2 + 1 + 1 = 7 rows, and with three entries each, 21 entry rows,
        // since each file's entries are stored once.
        QCOMPARE(raw.rows(QStringLiteral("files")), 2 + 1 + 2 + 1 + 1);
        QCOMPARE(raw.rows(QStringLiteral("entries")), 3 * 7);
        LogStore loaded;
        // The repeated download stored no new file, yet it loads whole from the files it shares.
        archive.load(again, loaded);
        QCOMPARE(storeDifference(loaded, first.store), QString());
    }

    // Three downloads of one instrument that overlap, and one of another instrument with
    // a file of the same content: each file once, in the order it was logged, with the
    // download that first brought it.
    void historyHasEachFileOnceInOrder()
    {
        const QString serial = QStringLiteral("LR-04711");
        // The dates are in the day/month/year form; the second entry passes midnight, so the
        // history gives it the next day's time.
        const HistoryFile acrossMidnight{1, QStringLiteral("01/03/2026"), {{QStringLiteral("23:50"), 1.5f}, {QStringLiteral("00:10"), 2.25f}}};
        const HistoryFile lateMorning{2, QStringLiteral("02/03/2026"), {{QStringLiteral("09:00"), 3.0f}}};
        const HistoryFile earlyMorning{3, QStringLiteral("02/03/2026"), {{QStringLiteral("08:30"), 4.0f}}};
        const HistoryFile tenLater{4, QStringLiteral("03/03/2026"), {{QStringLiteral("10:00"), 5.0f}}};
        // A placeholder date, which the history can give no date to; it sorts last and a date
        // range leaves it out.
        const HistoryFile undated{5, QStringLiteral("--/--/----"), {{QStringLiteral("11:00"), 6.0f}}};
        const HistoryFile tenFirst{6, QStringLiteral("03/03/2026"), {{QStringLiteral("10:00"), 7.0f}}};
        // Stored out of their order of start: the order is the downloads' own.
        const qint64 c = keep(downloadOf(serial, {earlyMorning, tenLater, undated}, QStringLiteral("2026-03-04T12:00:00Z")));
        const qint64 a = keep(downloadOf(serial, {acrossMidnight, lateMorning}, QStringLiteral("2026-03-02T12:00:00Z")));
        const qint64 b = keep(downloadOf(serial, {acrossMidnight, lateMorning, earlyMorning, tenFirst}, QStringLiteral("2026-03-03T12:00:00Z")));
        const qint64 other = keep(downloadOf(QStringLiteral("LR-09999"), {acrossMidnight, lateMorning}, QStringLiteral("2026-03-03T13:00:00Z")));
        QVERIFY(a > 0 && b > 0 && c > 0 && other > 0);

        // Each row of the expected CSV starts with the serial number and ends with an empty note.
        const QString row = QStringLiteral("LR-04711,%1,\r\n");
        // Expected order: by date, then by the time of the first entry, and on a tie (files 6 and
        // 4 at the same time) by the download that started first; each file is credited to the
        // earliest download that brought it, so file 3 comes from b, not c.
        const QString expected = QStringLiteral("serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index,download_id,note\r\n")
            + row.arg(QStringLiteral("1,01/03/2026,2026-03-01,1,23:50,2026-03-01T23:50:00,1.5,1,%1").arg(a))
            + row.arg(QStringLiteral("1,01/03/2026,2026-03-01,2,00:10,2026-03-02T00:10:00,2.25,1,%1").arg(a))
            + row.arg(QStringLiteral("3,02/03/2026,2026-03-02,1,08:30,2026-03-02T08:30:00,4,2,%1").arg(b))
            + row.arg(QStringLiteral("2,02/03/2026,2026-03-02,1,09:00,2026-03-02T09:00:00,3,3,%1").arg(a))
            + row.arg(QStringLiteral("6,03/03/2026,2026-03-03,1,10:00,2026-03-03T10:00:00,7,4,%1").arg(b))
            + row.arg(QStringLiteral("4,03/03/2026,2026-03-03,1,10:00,2026-03-03T10:00:00,5,5,%1").arg(c))
            + row.arg(QStringLiteral("5,--/--/----,,1,11:00,,6,6,%1").arg(c));
        QProcess cli;
        // The CSV goes to standard output ("-") and must match the expected text exactly, line
        // ends included.
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial,
                                                    QStringLiteral("--csv"), QStringLiteral("-")});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), expected);

        // Failures are only warned about; the output is returned anyway, so the comparisons after
        // it report what went wrong.
        const auto runCli = [](const QStringList &arguments) {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                qWarning("%s", process.readAllStandardError().constData());
            return process.readAllStandardOutput();
        };
        // A range of one day picks file 1 only, since the range goes by the file's date, although
        // its last entry falls on the next day.
        const QJsonObject json = QJsonDocument::fromJson(runCli({QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial,
                                                                 QStringLiteral("--from"), QStringLiteral("2026-03-01"), QStringLiteral("--to"),
                                                                 QStringLiteral("2026-03-01"), QStringLiteral("--json")}))
                                     .object();
        // broughtBy splits the file into the parts each download first brought; here download a
        // brought it up to entry 2, that is whole.
        const QJsonObject firstFile{{QStringLiteral("file"), 1},
                                    {QStringLiteral("number"), 1},
                                    {QStringLiteral("loggedOn"), QStringLiteral("01/03/2026")},
                                    {QStringLiteral("date"), QStringLiteral("2026-03-01")},
                                    {QStringLiteral("entries"), 2},
                                    {QStringLiteral("first"), QStringLiteral("2026-03-01T23:50:00")},
                                    {QStringLiteral("last"), QStringLiteral("2026-03-02T00:10:00")},
                                    {QStringLiteral("downloadId"), a},
                                    {QStringLiteral("broughtBy"), QJsonArray{QJsonObject{{QStringLiteral("lastEntry"), 2}, {QStringLiteral("downloadId"), a}}}},
                                    {QStringLiteral("partial"), false},
                                    {QStringLiteral("conflicts"), QJsonArray()}};
        QCOMPARE(json, (QJsonObject{{QStringLiteral("serial"), serial},
                                    {QStringLiteral("from"), QStringLiteral("2026-03-01")},
                                    {QStringLiteral("to"), QStringLiteral("2026-03-01")},
                                    {QStringLiteral("entries"), 2},
                                    {QStringLiteral("files"), QJsonArray{firstFile}}}));

        // Its report says where each log came from.
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("history.pdf"));
        runCli({QStringLiteral("archive"), QStringLiteral("report"), QStringLiteral("--serial"), serial, QStringLiteral("--pdf"), pdf});
        // The report is read back through pdftotext; without that tool the test fails and names
        // the package to install.
        const QString missing = missingTools({QStringLiteral("pdftotext")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        const QString report = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(report.contains(QStringLiteral("History of LR-04711")), qPrintable(report));
        // Logs are numbered in history order, not by file number: log 6 is file 5, the undated
        // one.
        QVERIFY(report.contains(QStringLiteral("Log 1: file 1, logged on 01/03/2026 (2026-03-01), 2 entries, from download %1").arg(a)));
        QVERIFY(report.contains(QStringLiteral("Log 6: file 5, logged on --/--/----, 1 entry, from download %1").arg(c)));
        // Six files (1, 3, 2, 6, 4, 5) from the three downloads of this instrument, with 2 + 1 + 1
        // + 1 + 1 + 1 = 7 entries.
        QVERIFY(report.contains(QRegularExpression(QStringLiteral("Files: +6 from 3 downloads, 7 entries"))));
        // The statistics of each of its six logs, and the plot before them.
        const qsizetype statistics = report.indexOf(QStringLiteral("Statistics"));
        QVERIFY(statistics > 0);
        // The statistics print a line that names only logs 5 and 6, and the report runs to two
        // pages.
        QVERIFY2(report.contains(QRegularExpression(QStringLiteral("\\n *File +5 +6\\n"))), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Page 1 of 2")) && report.contains(QStringLiteral("Page 2 of 2")));

        // A download's report names it and says where it ran.
        runCli({QStringLiteral("archive"), QStringLiteral("report"), QString::number(b), QStringLiteral("--pdf"), pdf});
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        const QString ofDownload = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(ofDownload.contains(QStringLiteral("download %1 of LR-04711").arg(b)), qPrintable(ofDownload));
        QVERIFY(ofDownload.contains(QRegularExpression(QStringLiteral("Port: +/dev/ttyUSB0"))));
        // A single download's report numbers its logs in the order that download received them: b
        // brought files 1, 2, 3 and 6, so log 4 is file 6.
        QVERIFY(ofDownload.contains(QStringLiteral("Log 4: file 6, logged on 03/03/2026 (2026-03-03), 1 entry")));
        // One download's report names no other download as the source of a log.
        QVERIFY(!ofDownload.contains(QStringLiteral("from download")));

        // A range keeps the files of its days, both ends included, and leaves out those without a date.
        const Archive archive(m_archive);
        // Both ends of the range are included, the undated file and file 1 are left out, and the
        // files come in history order: 3, 2, 6, 4.
        const lmrk::archive::History days = archive.history(serial, {QDate(2026, 3, 2), QDate(2026, 3, 3)});
        QList<qint16> numbers;
        for (const lmrk::store::LogFile &file : days.store.files())
            numbers << file.FileNr;
        QCOMPARE(numbers, (QList<qint16>{3, 2, 6, 4}));
        QList<qint64> broughtBy;
        for (const lmrk::exchange_formats::LogOrigin &origin : days.origins)
            broughtBy << origin.downloadId();
        // The origins hold one more item than the files: the first names no download (0), then
        // each file's first bringer in turn.
        QCOMPARE(broughtBy, (QList<qint64>{0, b, a, b, c}));
        QCOMPARE(archive.history(QStringLiteral("LR-09999")).store.FilesDownloaded, 2);
        // An instrument the archive has never seen gives an empty history.
        QCOMPARE(archive.history(QStringLiteral("LR-00000")).store.FilesDownloaded, 0);

        // A download marked deleted leaves the history: the files only it brought go.
        QVERIFY(Archive(m_archive).markDeleted(c, kReason));
        numbers.clear();
        const lmrk::archive::History left = archive.history(serial);
        for (const lmrk::store::LogFile &file : left.store.files())
            numbers << file.FileNr;
        QCOMPARE(numbers, (QList<qint16>{1, 3, 2, 6}));
    }

    // Copies of one file across downloads: one cut short and a later one whole, one
    // taken while the instrument still logged and a longer one, one that disagrees. The
    // history holds each reading once, says which download first brought each entry,
    // marks what stays partial and shows a conflict without merging it.
    void historyKeepsEachReadingOnce_data()
    {
        // Each row lists downloads in the order they are stored; each starts one day after the one
        // before.
        QTest::addColumn<QList<HistoryDownload>>("downloads");
        QTest::addColumn<QString>("csv");  // {A}, {B}: the downloads' ids, in order
        QTest::addColumn<QString>("json");

        // The same file number and date throughout, with two entries, three entries, or a second
        // reading that differs.
        const HistoryFile first{1, QStringLiteral("05/03/2026"), {{QStringLiteral("10:00"), 1.5f}, {QStringLiteral("10:01"), 2.5f}}};
        const HistoryFile whole{1, QStringLiteral("05/03/2026"),
                                {{QStringLiteral("10:00"), 1.5f}, {QStringLiteral("10:01"), 2.5f}, {QStringLiteral("10:02"), 3.5f}}};
        const HistoryFile differing{1, QStringLiteral("05/03/2026"), {{QStringLiteral("10:00"), 1.5f}, {QStringLiteral("10:01"), 9.5f}}};
        const HistoryFile later{2, QStringLiteral("05/03/2026"), {{QStringLiteral("11:00"), 4.5f}}};
        const QString header = QStringLiteral("serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index,download_id,note\r\n");
        const QString e1 = QStringLiteral("LR-1001,1,05/03/2026,2026-03-05,1,10:00,2026-03-05T10:00:00,1.5,1,");
        const QString e2 = QStringLiteral("LR-1001,1,05/03/2026,2026-03-05,2,10:01,2026-03-05T10:01:00,2.5,1,");
        const QString e3 = QStringLiteral("LR-1001,1,05/03/2026,2026-03-05,3,10:02,2026-03-05T10:02:00,3.5,1,");
        // The whole file as the history gives it once both downloads are in: entries up to 2 from
        // {A}, entry 3 from {B}, not partial.
        const QString wholeJson = QStringLiteral(
            R"({"file":1,"number":1,"loggedOn":"05/03/2026","date":"2026-03-05","entries":3,"first":"2026-03-05T10:00:00",)"
            R"("last":"2026-03-05T10:02:00","downloadId":{A},"broughtBy":[{"lastEntry":2,"downloadId":{A}},{"lastEntry":3,"downloadId":{B}}],)"
            R"("partial":false,"conflicts":[]})");

        // The first download was cut short after two entries, and the second brings the file whole
        // plus file 2, so the file is complete and nothing is partial.
        QTest::newRow("cut short, then whole")
            << QList<HistoryDownload>{{{first}, true}, {{whole, later}, false}}
            << header + e1 + QStringLiteral("{A},\r\n") + e2 + QStringLiteral("{A},\r\n") + e3 + QStringLiteral("{B},\r\n")
                   + QStringLiteral("LR-1001,2,05/03/2026,2026-03-05,1,11:00,2026-03-05T11:00:00,4.5,2,{B},\r\n")
            << QStringLiteral(R"({"serial":"LR-1001","from":null,"to":null,"entries":4,"files":[%1,)"
                              R"({"file":2,"number":2,"loggedOn":"05/03/2026","date":"2026-03-05","entries":1,"first":"2026-03-05T11:00:00",)"
                              R"("last":"2026-03-05T11:00:00","downloadId":{B},"broughtBy":[{"lastEntry":1,"downloadId":{B}}],)"
                              R"("partial":false,"conflicts":[]}]})")
                   .arg(wholeJson);
        // Neither was cut short: the instrument kept logging between the downloads, and the
        // history merges the longer copy the same way.
        QTest::newRow("grown while the instrument logged")
            << QList<HistoryDownload>{{{first}, false}, {{whole}, false}}
            << header + e1 + QStringLiteral("{A},\r\n") + e2 + QStringLiteral("{A},\r\n") + e3 + QStringLiteral("{B},\r\n")
            << QStringLiteral(R"({"serial":"LR-1001","from":null,"to":null,"entries":3,"files":[%1]})").arg(wholeJson);
        // A cut-short download brings file 2 and then file 1, so file 1, the last it received,
        // stays partial; file 2, complete, is not, and the history still orders them by time.
        QTest::newRow("cut short, never whole")
            << QList<HistoryDownload>{{{later, first}, true}}
            << header + e1 + QStringLiteral("{A},partial\r\n") + e2 + QStringLiteral("{A},partial\r\n")
                   + QStringLiteral("LR-1001,2,05/03/2026,2026-03-05,1,11:00,2026-03-05T11:00:00,4.5,2,{A},\r\n")
            << QStringLiteral(R"({"serial":"LR-1001","from":null,"to":null,"entries":3,"files":[)"
                              R"({"file":1,"number":1,"loggedOn":"05/03/2026","date":"2026-03-05","entries":2,"first":"2026-03-05T10:00:00",)"
                              R"("last":"2026-03-05T10:01:00","downloadId":{A},"broughtBy":[{"lastEntry":2,"downloadId":{A}}],)"
                              R"("partial":true,"conflicts":[]},)"
                              R"({"file":2,"number":2,"loggedOn":"05/03/2026","date":"2026-03-05","entries":1,"first":"2026-03-05T11:00:00",)"
                              R"("last":"2026-03-05T11:00:00","downloadId":{A},"broughtBy":[{"lastEntry":1,"downloadId":{A}}],)"
                              R"("partial":false,"conflicts":[]}]})");
        // The two copies disagree at entry 2: the history keeps {B}'s 2.5 for that entry, credits
        // it to {B}, and shows {A}'s 9.5 as a conflict instead of merging it.
        QTest::newRow("a copy in conflict")
            << QList<HistoryDownload>{{{differing}, false}, {{whole}, false}}
            << header + e1 + QStringLiteral("{A},\r\n") + e2 + QStringLiteral("{B},conflict: download {A} has 10:01 9.5\r\n") + e3
                   + QStringLiteral("{B},\r\n")
            << QStringLiteral(R"({"serial":"LR-1001","from":null,"to":null,"entries":3,"files":[)"
                              R"({"file":1,"number":1,"loggedOn":"05/03/2026","date":"2026-03-05","entries":3,"first":"2026-03-05T10:00:00",)"
                              R"("last":"2026-03-05T10:02:00","downloadId":{A},"broughtBy":[{"lastEntry":1,"downloadId":{A}},{"lastEntry":3,"downloadId":{B}}],)"
                              R"("partial":false,"conflicts":[{"entry":2,"downloadId":{A},"stamp":"10:01","reading":9.5,"held":2.5}]}]})");
    }
    void historyKeepsEachReadingOnce()
    {
        QFETCH(QList<HistoryDownload>, downloads);
        QFETCH(QString, csv);
        QFETCH(QString, json);
        const QString serial = QStringLiteral("LR-1001");
        // The placeholders are replaced in storing order: the first download's id stands in for
        // {A}, the second's for {B}.
        QStringList names{QStringLiteral("{A}"), QStringLiteral("{B}")};
        for (qsizetype d = 0; d < downloads.size(); ++d) {
            // Start times one day apart in list order, so the first listed download always started
            // first.
            SampleDownload sample = downloadOf(serial, downloads.at(d).files, QStringLiteral("2026-03-0%1T12:00:00Z").arg(5 + d));
            if (downloads.at(d).cutShort)
                sample.record.ended = {Outcome::CutShort, QStringLiteral("Cancelled")};
            const qint64 id = keep(sample);
            QVERIFY(id > 0);
            // Both the expected CSV and JSON get the real ids before they are compared.
            csv.replace(names.at(d), QString::number(id));
            json.replace(names.at(d), QString::number(id));
        }
        const auto runCli = [](const QStringList &arguments) {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                qWarning("%s", process.readAllStandardError().constData());
            return process.readAllStandardOutput();
        };
        QCOMPARE(QString::fromUtf8(runCli({QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial,
                                           QStringLiteral("--csv"), QStringLiteral("-")})),
                 csv);
        // The JSON is compared as a parsed document, so the order of keys in the expected text
        // does not matter.
        const QJsonDocument expected = QJsonDocument::fromJson(json.toUtf8());
        QVERIFY2(expected.isObject(), qPrintable(json));
        QCOMPARE(QJsonDocument::fromJson(runCli({QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial,
                                                 QStringLiteral("--json")})),
                 expected);
    }

    // History... in the browser: the instrument chosen, its history in a window of its
    // own, whose Export CSV... writes what lmrk-cli archive history writes.
    void browserShowsAnInstrumentsHistory()
    {
        // On PostgreSQL the history itself is read by the tests above; the window is the same on
        // either driver.
        if (onPostgres())
            QSKIP("the history is read on PostgreSQL above; the window is the same on either");
        const QString serial = QStringLiteral("LR-04711");
        // Two downloads that share file 2, the second a day later, and one of another instrument
        // that must not show.
        const qint64 first = keep(filesOf(serial, {1, 2}));
        const qint64 second = keep(filesOf(serial, {2, 3}, 0, QStringLiteral("05.03.2006"), kSampleTime.addDays(1)));
        keep(filesOf(QStringLiteral("LR-09999"), {1}));
        QTemporaryDir out;
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        // With all instruments in the filter there is no one history to show.
        QVERIFY(!browser->historyButton->isEnabled()); // all instruments
        browser->serialFilter->setCurrentIndex(browser->serialFilter->findText(serial));
        // setCurrentIndex alone does not emit activated, which only a user's choice emits, so the
        // test emits it as a choice would.
        emit browser->serialFilter->activated(browser->serialFilter->currentIndex());
        QVERIFY(settled(browser));
        QVERIFY(browser->historyButton->isEnabled());
        QSignalSpy shown(browser, &ArchiveBrowser::historyShown);
        browser->historyButton->click();
        QVERIFY(shown.wait(20000));
        // The window comes as the signal's argument and is a child of the browser.
        auto *window = shown.constFirst().constFirst().value<lmrk::window::HistoryWindow *>();
        QCOMPARE(window->parentWidget(), browser);
        // Files 1, 2 and 3 from the two downloads, at three entries each.
        QCOMPARE(window->summary->text(), QStringLiteral("3 files from 2 downloads, 9 entries"));
        QCOMPARE(window->fileList->topLevelItemCount(), 3);
        // Column 4 is the download that first brought the file; file 1 came with the first
        // download.
        QCOMPARE(window->fileList->topLevelItem(0)->text(4), QString::number(first));

        // The save dialog is answered without suffix, and CSV is chosen.
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("history")); // the suffix is added
        rig.dialogs.saveFilterAnswer = 0;
        window->exportCsvButton->click();
        // The suggested name is the serial number and today's date.
        QCOMPARE(QFileInfo(rig.dialogs.saveSuggested).fileName(),
                 QStringLiteral("%1_%2.csv").arg(serial, QDate::currentDate().toString(Qt::ISODate)));
        // The save dialog comes over the history window, not over the browser or the main window.
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{window});
        const QString written = rig.dialogs.saveAnswer + QStringLiteral(".csv");
        QCOMPARE(window->problem->text(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(written));
        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial,
                                                    QStringLiteral("--csv"), QStringLiteral("-")});
        QVERIFY(cli.waitForFinished(60000));
        // The window's CSV must be byte for byte what the command-line history writes.
        QCOMPARE(fileBytes(written), cli.readAllStandardOutput());

        rig.dialogs.over.clear();
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("history"));
        window->exportPdfButton->click();
        // The report reads the instrument's limits first, on the archive's thread, so the test
        // waits for that work before it checks the file.
        WindowRig::awaitArchiveWork(); // the report reads the limits first
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{window});
        QVERIFY(fileBytes(out.filePath(QStringLiteral("history.pdf"))).startsWith("%PDF-"));

        window->plotButton->click();
        WindowRig::awaitArchiveWork();
        // The plot window is found as a child of the history window.
        auto *plot = window->findChild<lmrk::window::PlotWindow *>();
        QVERIFY(plot != nullptr);
        // One series for each file, named with the download that first brought it.
        QCOMPARE(plot->chart()->logCount(), 3);
        QCOMPARE(plot->chart()->log(0).title, QStringLiteral("File 1, 05.03.2006, download %1").arg(first));
        QCOMPARE(plot->chart()->log(2).title, QStringLiteral("File 3, 05.03.2006, download %1").arg(second));
        for (qsizetype log = 0; log < 3; ++log) {
            QCOMPARE(plot->chart()->log(log).points.size(), 3);
            QVERIFY(plot->chart()->isShown(log));
        }
    }


    // File, Export PDF... of a download opened from the archive, and the browser's
    // Export... as a PDF report, write what lmrk-cli archive report writes of it: the same
    // provenance, limits, signatures and foot. Logs opened from a file say that no archive
    // holds them.
    void windowAndCliReportTheSameDownload()
    {
        // The report's text comes from the same rows on either driver, and the window is the same.
        if (onPostgres())
            QSKIP("the report's text is read from the same rows on either; the window is the same on either");
        const QString missing = missingTools({QStringLiteral("pdftotext")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QString serial = QStringLiteral("LR-04711");
        // Limits set before the download is stored, so both reports have limits and a reason to
        // print.
        Archive(m_archive).setLimits(serial, {0.5, 2.5}, false, QStringLiteral("from the calibration sheet"));
        const qint64 id = keep(filesOf(serial, {1, 2}));
        // Turns a PDF into text with its layout kept, so reports written by different paths can be
        // compared as text.
        const auto pdfText = [](const QString &path) {
            QProcess pdftotext;
            pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
            pdftotext.waitForFinished(30000);
            return QString::fromUtf8(pdftotext.readAllStandardOutput());
        };
        QTemporaryDir out;
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        // The browser lists one download; choosing it and clicking Open loads it into the main
        // window, whose File, Export PDF... then writes the report.
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        browser->openButton->click();
        QVERIFY(settled(browser));
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("window"));
        rig->exportPdfAction()->trigger();
        WindowRig::awaitArchiveWork();
        const QString fromWindow = pdfText(out.filePath(QStringLiteral("window.pdf")));

        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("report"), QString::number(id), QStringLiteral("--pdf"),
                                                    out.filePath(QStringLiteral("cli.pdf"))});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QString fromCli = pdfText(out.filePath(QStringLiteral("cli.pdf")));
        // Each line is a regular expression the command line's report must contain: the download
        // id, port, a 64-digit digest, the limits and their reason, no signatures, and the foot of
        // the page with the digest.
        for (const QString &line : {QStringLiteral("Download: +%1\\n").arg(id), QStringLiteral("Port: +/dev/ttyUSB0"), QStringLiteral("Digest: +[0-9a-f]{64}"),
                                    QStringLiteral("Limits: +lower 0.5, upper 2.5 \\(the instrument's own\\)"),
                                    QStringLiteral("Limits reason: +from the calibration sheet"), QStringLiteral("Signatures: +not signed"),
                                    QStringLiteral("LMRK report of LR-04711: download %1, digest +Page 1 of \\d+\\n[0-9a-f]{64}").arg(id)})
            QVERIFY2(fromCli.contains(QRegularExpression(line)), qPrintable(line + QStringLiteral(" is not in:\n") + fromCli.right(600)));
        // The window's report and the command line's must be the same text in full.
        QCOMPARE(fromWindow, fromCli);
        // The browser's Export... as a PDF report writes the same.
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("browser"));
        // Filter 3 of the browser's save dialog is the PDF report.
        rig.dialogs.saveFilterAnswer = 3;
        browser->exportButton->click();
        QVERIFY(settled(browser));
        QCOMPARE(browser->problem->text(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(out.filePath(QStringLiteral("browser.pdf"))));
        QCOMPARE(pdfText(out.filePath(QStringLiteral("browser.pdf"))), fromCli);

        // The same logs opened from a file were never stored.
        const QString csv = out.filePath(QStringLiteral("logs.csv"));
        rig.dialogs.saveAnswer = csv;
        rig->exportCsvAction()->trigger();
        rig.dialogs.openAnswer = csv;
        rig->openAction()->trigger();
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("opened"));
        rig->exportPdfAction()->trigger();
        WindowRig::awaitArchiveWork();
        const QString opened = pdfText(out.filePath(QStringLiteral("opened.pdf")));
        // The source names the file they came from and the report says they were never stored; no
        // digest or signature lines are printed.
        QVERIFY2(opened.contains(QRegularExpression(QStringLiteral("Source: +opened from the file ") + QRegularExpression::escape(csv))), qPrintable(opened));
        QVERIFY(opened.contains(QRegularExpression(QStringLiteral("Stored: +never"))));
        QVERIFY2(opened.contains(QStringLiteral("LMRK report of LR-04711: not stored: opened from the file")), qPrintable(opened.right(600)));
        QVERIFY(!opened.contains(QStringLiteral("Digest:")) && !opened.contains(QStringLiteral("Signatures:")));
    }

    // Delete marks a download deleted, with who and when: it leaves the lists and the
    // instruments, is listed among the deleted, and comes back whole when restored. Only
    // the owner purges; that removes it and the files no other download has.
    void deletionsLeaveATraceAndOnlyTheOwnerPurges()
    {
        // Two files of 3 and 2 entries for one instrument.
        SampleDownload small = sampleDatalog(QStringLiteral("LR-0001"));
        small.addFile(3, QStringLiteral("05.03.2006"), 3, 1);
        small.addFile(4, QStringLiteral("06.03.2006"), 2, 2);
        small.finish(kSampleTime);
        // The large download copies the small one, then takes another serial number and adds a
        // third file of 4 entries.
        SampleDownload large = small;
        large.record.serial = QStringLiteral("LR-0002");
        large.addFile(5, QStringLiteral("07.03.2006"), 4, 3);
        // An identical second download of the small instrument, which shares all its files.
        SampleDownload same = small;
        const qint64 a = keep(small);
        const qint64 b = keep(large);
        const qint64 c = keep(same);

        Archive archive(m_archive);
        const RawDatabase raw(m_archive);
        // The change stamp is what a browser's look compares; deleting and restoring must each
        // change it.
        const QString before = archive.changeStamp();
        // One second back, so a deletion time stored in whole seconds is not earlier than the
        // mark.
        const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(archive.markDeleted(b, kReason));
        QVERIFY(archive.changeStamp() != before); // a browser's look sees it
        // Deleting again, or deleting an id the archive has not, returns false.
        QVERIFY(!archive.markDeleted(b, kReason));
        QVERIFY(!archive.markDeleted(9999, kReason));
        // The ids of the downloads a filter lists, in the archive's order.
        const auto ids = [&](const DownloadFilter &filter) {
            QList<qint64> out;
            for (const DownloadSummary &d : archive.downloads(filter))
                out << d.id;
            return out;
        };
        // The deleted download leaves the plain list, and since it was its instrument's only
        // download, the instrument leaves serials() too.
        QCOMPARE(ids({}), (QList<qint64>{a, c}));
        QCOMPARE(archive.serials(), QStringList{QStringLiteral("LR-0001")});
        DownloadFilter deleted;
        deleted.deleted = true;
        // The deleted filter lists it alone.
        QCOMPARE(ids(deleted), QList<qint64>{b});
        const DownloadSummary marked = *archive.download(b);
        // Who deleted it: the role on PostgreSQL, the system account on SQLite.
        QCOMPARE(marked.deletedBy, onPostgres() ? m_archive.user : accountName());
        QVERIFY2(marked.deletedUtc >= asked && marked.deletedUtc <= QDateTime::currentDateTimeUtc(), qPrintable(marked.deletedUtc.toString()));
        // Marking deleted erases no row.
        QCOMPARE(raw.rows(QStringLiteral("downloads")), 3); // nothing erased

        const QString deletedStamp = archive.changeStamp();
        QVERIFY(archive.restore(b, kReason));
        QVERIFY(archive.changeStamp() != deletedStamp);
        // Restoring again returns false; once restored it has no deletion time and loads whole.
        QVERIFY(!archive.restore(b, kReason));
        QCOMPARE(ids({}), (QList<qint64>{a, b, c}));
        QVERIFY(!archive.download(b)->deletedUtc.isValid());
        LogStore loaded;
        archive.load(b, loaded);
        QCOMPARE(storeDifference(loaded, large.store), QString());

        QVERIFY(archive.markDeleted(b, kReason));
        QVERIFY(archive.markDeleted(c, kReason));
        // A PC's own role may not purge: the call must throw, naming the owner's role.
        if (onPostgres() && m_archive.user != owner().user) {
            try {
                archive.purge(QDateTime::currentDateTimeUtc().addDays(1));
                QFAIL("a PC's own role purged");
            } catch (const Failure &failure) {
                QCOMPARE(failure.message(), QStringLiteral("cannot remove deleted downloads from %1: only the owner of its tables (the "
                                                           "role %2) can remove downloads for good")
                                                .arg(m_archive.where(), owner().user));
            }
        }
        Archive byTheOwner(owner());
        // A cutoff an hour before the deletions purges nothing.
        QCOMPARE(byTheOwner.purge(marked.deletedUtc.addSecs(-3600)), 0); // none deleted that long ago
        // LR-0001's two files, shared by a and c, plus LR-0002's three.
        QCOMPARE(raw.rows(QStringLiteral("files")), 2 + 3);
        // A cutoff just after now removes both deleted downloads.
        QCOMPARE(byTheOwner.purge(QDateTime::currentDateTimeUtc().addSecs(1)), 2);
        QCOMPARE(raw.rows(QStringLiteral("downloads")), 1);
        // LR-0002's three files and their entries go; the two files c shared with a stay, since a
        // still has them, leaving 3 + 2 = 5 entries.
        QCOMPARE(raw.rows(QStringLiteral("files")), 2); // those of the other instrument went, those a still has stay
        QCOMPARE(raw.rows(QStringLiteral("entries")), 5);
        QVERIFY(!archive.download(b));
        // A purged download cannot be found or restored, and the one kept still loads whole with a
        // clean check.
        QVERIFY(!archive.restore(b, kReason));
        archive.load(a, loaded);
        QCOMPARE(storeDifference(loaded, small.store), QString());
        QCOMPARE(archive.check(), QStringList());
    }

    void listsInTheOrderStoredAndFilters()
    {
        const QString x = QStringLiteral("LR-0001");
        const QString y = QStringLiteral("LR-0002");
        QList<qint64> ids;
        // The last one started first, and is stored last (a long download).
        for (const auto &[serial, hours] : QList<std::pair<QString, int>>{{x, 0}, {y, 24}, {x, 48}, {y, 48}, {x, -24}}) {
            SampleDownload d = sampleDatalog(serial);
            // The offset also seeds the readings, so each download brings a file of its own.
            d.addFile(1, QStringLiteral("05.03.2006"), 1, hours);
            d.finish(kSampleTime.addSecs(3600 * hours));
            ids << keep(d);
        }
        Archive archive(m_archive);
        const auto listed = [&](const DownloadFilter &filter) {
            QList<qint64> out;
            for (const DownloadSummary &s : archive.downloads(filter))
                out << s.id;
            return out;
        };
        // The archive lists in the order of storing, not of starting.
        QCOMPARE(listed({}), (QList<qint64>{ids[0], ids[1], ids[2], ids[3], ids[4]}));
        DownloadFilter filter;
        filter.serial = x;
        // The serial filter keeps the first, third and fifth.
        QCOMPARE(listed(filter), (QList<qint64>{ids[0], ids[2], ids[4]}));
        filter.serial.reset();
        // Only the download started at +24 h falls in the range; the two started at exactly +48 h
        // are left out, so the end of the range is excluded.
        filter.from = kSampleTime.addSecs(3600 * 24);
        filter.until = kSampleTime.addSecs(3600 * 48);
        QCOMPARE(listed(filter), QList<qint64>{ids[1]});
        filter.serial = y;
        // An invalid until means no end: from +24 h, only LR-0002's two downloads.
        filter.until = QDateTime();
        QCOMPARE(listed(filter), (QList<qint64>{ids[1], ids[3]}));
        // One entry per instrument.
        QCOMPARE(archive.serials(), (QStringList{x, y}));
    }

    // An archive of the version before outcomes were a value: each download's outcome is
    // read from how it was kept (interrupted, cut by, or neither).
    void olderArchiveGetsItsOutcomes()
    {
        // One complete download, one cut short, one interrupted, a day apart.
        SampleDownload whole = sampleDatalog();
        whole.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        whole.finish(kSampleTime);
        SampleDownload cut = sampleDatalog();
        cut.addFile(4, QStringLiteral("06.03.2006"), 2, 2);
        cut.finish(kSampleTime.addDays(1));
        cut.record.ended = {Outcome::CutShort, QStringLiteral("The LoftReader stopped answering")};
        SampleDownload stopped = sampleDatalog();
        stopped.addFile(5, QStringLiteral("07.03.2006"), 2, 3);
        stopped.finish(kSampleTime.addDays(2));
        stopped.record.ended = {Outcome::Interrupted, QStringLiteral("Stopped by SIGINT")};
        const qint64 ids[] = {keep(whole), keep(cut), keep(stopped)};
        {
            // In a scope of its own, so the raw connection is closed before an Archive opens the
            // database.
            const RawDatabase raw(m_archive);
            // From version 5, the outcome, the id column with its index (the index first) and the
            // transcript go, and the version row says 1.
            QVERIFY(asVersion5(raw));
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN outcome")));
            QVERIFY(raw.exec(QStringLiteral("DROP INDEX downloads_by_uuid")));
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN download_uuid")));
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN transcript")));
            QVERIFY(raw.exec(QStringLiteral("UPDATE archive_version SET version = 1")));
        }
        // For a PC's role, opening the old archive must throw without changing it; the owner then
        // opens it once, which migrates it.
        if (m_archive.user != owner().user) {
            // A PC's own role may not change the tables: it says who can, and changes nothing.
            try {
                const Archive refused(m_archive);
                QFAIL("a PC's own role changed the tables");
            } catch (const Failure &failure) {
                // The message names where the archive is, the two versions, and the owner's role,
                // and says how to bring it up to date.
                QCOMPARE(failure.message(), QStringLiteral("%1 is at archive version 1 and this LMRK uses version %2; only the owner of its "
                                                           "tables (the role %3) can bring it up to date, by opening it once with this "
                                                           "LMRK (lmrk-cli archive list); it is left unchanged")
                                                .arg(m_archive.where())
                                                .arg(lmrk::archive::schema::kVersion)
                                                .arg(owner().user));
            }
            // The refused open left the version at 1.
            QCOMPARE(RawDatabase(m_archive).value(QStringLiteral("SELECT version FROM archive_version")), QStringLiteral("1"));
            const Archive byTheOwner(owner());
        }
        const Archive migrated(m_archive);
        // Opened as this row's archive, it is at the current version, and each outcome is read
        // back from how the old rows kept it.
        QCOMPARE(RawDatabase(m_archive).value(QStringLiteral("SELECT version FROM archive_version")), QString::number(lmrk::archive::schema::kVersion));
        QCOMPARE(migrated.download(ids[0])->record.ended, whole.record.ended);
        QCOMPARE(migrated.download(ids[1])->record.ended, cut.record.ended);
        QCOMPARE(migrated.download(ids[2])->record.ended, stopped.record.ended);
    }

    // An archive of version 3 kept the serial number as the reply brought it: one
    // instrument under several spellings, each with its own copy of the same files.
    // Opened now, it has one serial number per instrument, each file once, and every
    // download still opens whole; a file is new only to the download that stored it first.
    void olderArchiveGetsOneSerialPerInstrument()
    {
        // A serial number with spaces around it and a NUL after, one of the ways an old archive
        // may have kept a reply.
        const QString padded = QStringLiteral(" LR-04711 ") + QChar(0);
        const QList<SampleDownload> old{filesOf(QStringLiteral("LR-04711\r"), {3, 4}),
                                        filesOf(QStringLiteral("LR-04711"), {3, 4, 5}),
                                        filesOf(QStringLiteral("LR-04711\r"), {3, 4}),
                                        filesOf(QStringLiteral("LR-09999\r"), {3}),
                                        filesOf(padded, {5, 6})};
        QList<qint64> ids;
        {
            Archive archive(m_archive);
            // Stored directly under each spelling, not through keepDownload.
            for (const SampleDownload &d : old)
                ids << archive.store(d.record, d.store);
            const RawDatabase raw(m_archive);
            // Each spelling keeps its own copy: 2 + 3 + 0 + 1 + 2 = 8 file rows, the third
            // download repeating the first.
            QCOMPARE(raw.rows(QStringLiteral("files")), 2 + 3 + 1 + 2);
            // From version 5 the transcript column also goes, and the version row says 3.
            QVERIFY(asVersion5(raw));
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN transcript")));
            QVERIFY(raw.exec(QStringLiteral("UPDATE archive_version SET version = 3")));
        }
        // For a PC's role the owner opens it once first, since only the owner may migrate.
        if (m_archive.user != owner().user)
            const Archive byTheOwner(owner()); // only the owner of the tables brings them up to date

        Archive migrated(m_archive);
        const RawDatabase raw(m_archive);
        QCOMPARE(raw.value(QStringLiteral("SELECT version FROM archive_version")), QString::number(lmrk::archive::schema::kVersion));
        // After migration one serial number per instrument, without the line end or padding.
        QCOMPARE(migrated.serials(), (QStringList{QStringLiteral("LR-04711"), QStringLiteral("LR-09999")}));
        // LR-04711's files 3, 4, 5 and 6 and LR-09999's file 3, each once with three entries.
        QCOMPARE(raw.rows(QStringLiteral("files")), 4 + 1);
        QCOMPARE(raw.rows(QStringLiteral("entries")), 3 * (4 + 1));
        QMap<qint64, int> newFiles;
        for (const DownloadSummary &s : migrated.downloads())
            newFiles[s.id] = s.newFiles;
        // A file is new only to the download that stored it first: 2, 1 (file 5), 0, 1, and 1
        // (file 6, since 5 was there already).
        QCOMPARE(newFiles, (QMap<qint64, int>{{ids[0], 2}, {ids[1], 1}, {ids[2], 0}, {ids[3], 1}, {ids[4], 1}}));
        QList<bool> secondIsNew;
        for (const ArchivedFile &file : migrated.files(ids[1]))
            secondIsNew << file.isNew;
        QCOMPARE(secondIsNew, (QList<bool>{false, false, true}));
        for (qsizetype i = 0; i < old.size(); ++i) {
            LogStore loaded;
            const DownloadSummary summary = migrated.load(ids[i], loaded);
            QCOMPARE(storeDifference(loaded, old[i].store), QString());
            // Each download's serial is the normalised one, while its raw lines stay as they came.
            QCOMPARE(summary.record.serial, lmrk::exchanges::serialNumber(old[i].record.serial));
            QCOMPARE(summary.record.rawLines, old[i].record.rawLines); // the replies as they came
        }
        QCOMPARE(migrated.check(), QStringList());

        // The same instrument downloaded again brings nothing new.
        const SampleDownload again = filesOf(QStringLiteral("LR-04711"), {3, 4, 5, 6});
        // The instrument again with files 3 to 6 brings no new file.
        migrated.store(again.record, again.store);
        QCOMPARE(migrated.downloads().last().newFiles, 0);
    }

    // Two programs opening an archive of version 3 at once: one migrates it while the
    // other waits, and both then store what they brought.
    void olderArchiveOpenedByTwoProgramsAtOnce()
    {
        // Only the owner migrates, so the PC-role row has nothing to show here.
        if (m_archive.user != owner().user)
            QSKIP("only the owner of the tables brings them up to date (olderArchiveGetsOneSerialPerInstrument)");
        SampleDownload first = concurrentSample(1, 0);
        // The instrument's serial with its line end, as version 3 kept it.
        first.record.serial = QStringLiteral("LR-04711\r");
        {
            Archive archive(m_archive);
            archive.store(first.record, first.store);
            // Each statement opens and closes its own raw connection.
            QVERIFY(asVersion5(RawDatabase(m_archive)));
            QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN transcript")));
            QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("UPDATE archive_version SET version = 3")));
        }
        constexpr int kPerWriter = 5;
        // Both writers open the version-3 archive at the same moment, so one migrates while the
        // other waits.
        runConcurrentWriters(kPerWriter);
        if (QTest::currentTestFailed())
            return;

        Archive archive(m_archive);
        QCOMPARE(RawDatabase(m_archive).value(QStringLiteral("SELECT version FROM archive_version")), QString::number(lmrk::archive::schema::kVersion));
        QCOMPARE(archive.serials(), QStringList{QStringLiteral("LR-04711")});
        const QList<DownloadSummary> listed = archive.downloads();
        // The old download plus five of each writer.
        QCOMPARE(listed.size(), 1 + 2 * kPerWriter);
        int newFiles = 0;
        for (const DownloadSummary &s : listed) {
            newFiles += s.newFiles;
            LogStore loaded;
            archive.load(s.id, loaded);
            QCOMPARE(loaded.FilesDownloaded, 2);
        }
        // Three distinct files per pair of writer downloads, 15 in all, each counted new once,
        // though 11 downloads brought them.
        QCOMPARE(newFiles, 3 * kPerWriter); // each writer's own files, and the shared ones once
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("files")), 3 * kPerWriter);
        QCOMPARE(archive.check(), QStringList());
    }

    void refusesWhatIsNotItsOwn_data()
    {
        // Each row spoils the archive in one way and names a fragment the refusal must contain.
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer archive version") << "newer" << "was written by a newer LMRK (archive version 99";
        QTest::newRow("tables of something else") << "foreign" << "holds tables of something else, not an LMRK archive";
        QTest::newRow("a file that is not a database") << "not a database" << "is not a database";
        QTest::newRow("a damaged archive") << "damaged" << "the archive is damaged (database disk image is malformed)";
    }
    void refusesWhatIsNotItsOwn()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, message);
        // A PostgreSQL database is no file to overwrite, so those two rows are skipped there.
        if (onPostgres() && (spoil == QLatin1String("not a database") || spoil == QLatin1String("damaged")))
            QSKIP("a PostgreSQL database is no file of LMRK's to check");
        // On SQLite the case's folder must exist before a file is written into it; on PostgreSQL
        // the path is empty and the result does not matter.
        QVERIFY(QDir().mkpath(QFileInfo(m_archive.path).absolutePath()) || onPostgres());
        QString check; // what shows the database as it was
        if (spoil == QLatin1String("newer")) {
            { const Archive created(m_archive); }
            QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("UPDATE archive_version SET version = 99")));
            check = QStringLiteral("SELECT version FROM archive_version");
        } else if (spoil == QLatin1String("foreign")) {
            // For a PC's role, init() already set the archive up in its database, so a fresh one
            // is made and named in the settings.
            if (m_archive.user != owner().user) {
                // The owner has set the archive up in this one: a PC's role meets another.
                QString error;
                m_archive.database = m_postgres->createDatabase(error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                useArchive(m_archive);
            }
            // A table of something else in a database with no archive of this program.
            QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
            check = QStringLiteral("SELECT COUNT(*) FROM notes");
        } else if (spoil == QLatin1String("not a database")) {
            QFile notes(m_archive.path);
            QVERIFY(notes.open(QIODevice::WriteOnly));
            // A file of plain text, long enough not to look empty.
            notes.write(QByteArray("Field notes, not a database.\n").repeated(200));
        } else {
            // A real archive with a download, then every byte after the first page overwritten
            // with one fixed byte.
            QVERIFY(keep(namedSample(QStringLiteral("two files"))) > 0);
            // Every page after the first, where the tables list their roots, overwritten.
            QFile file(m_archive.path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.size() > 4096 && file.seek(4096));
            file.write(QByteArray(file.size() - 4096, '\xA5'));
        }
        // What the database holds before the attempt, to compare after it: the file's bytes, or
        // the value the check statement reads.
        const QByteArray before = onPostgres() ? QByteArray() : fileBytes(m_archive.path);
        const QString checked = check.isEmpty() ? QString() : RawDatabase(m_archive).value(check);

        StatusRecorder status;
        const SampleDownload d = namedSample(QStringLiteral("two files"));
        // The store must fail and give exactly one status line, which starts with "Archive: ",
        // says where the archive is, and contains the row's fragment.
        QVERIFY(!lmrk::session::runToEnd(keepDownload(d.record, d.store, status)));
        QCOMPARE(status.lines.size(), 1);
        const QString line = status.lines.first();
        QVERIFY2(line.startsWith(QStringLiteral("Archive: ")) && line.contains(m_archive.where()), qPrintable(line));
        QVERIFY2(line.contains(message), qPrintable(line));
        // A team archive it cannot use leaves the download on this PC, waiting for it.
        const QString waits = onPostgres() ? QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")
                                           : QString();
        // The line ends with the promise to leave the archive unchanged; on PostgreSQL it adds
        // that the download waits to be stored.
        QVERIFY2(line.endsWith(QStringLiteral("it is left unchanged") + waits), qPrintable(line));
        if (onPostgres())
            QCOMPARE(Archive(m_archive.local()).unforwarded().size(), 1);
        else
            QCOMPARE(fileBytes(m_archive.path), before);
        if (!check.isEmpty())
            QCOMPARE(RawDatabase(m_archive).value(check), checked);
    }

    void downloadsAreKeptWhenTheyEnd_data()
    {
        // The listing the simulator sends, and after how many of its lines it hangs up; 0 means
        // never.
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<int>("hangUpAfterLine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("entries"); // or debug records that arrived
        QTest::addColumn<int>("announced");
        const QByteArray debug = scenarioFile(QStringLiteral("debug-two-records.txt"));
        // A whole datalog announces 8 lines and brings 2 files of 3 entries each.
        QTest::newRow("whole datalog") << kTwoFiles << 0 << int(DownloadRecord::Kind::Datalog) << "Complete" << 2 << 6 << 8;
        // Hung up after 6 lines: the first file's 3 entries, and an outcome that starts with the
        // cut.
        QTest::newRow("hang-up mid-listing") << kTwoFiles << 6 << int(DownloadRecord::Kind::Datalog)
                                             << QStringLiteral("Cut short: The COM port was lost") << 1 << 3 << 8;
        // A whole debug listing announces and brings 2 records.
        QTest::newRow("debug listing") << debug << 0 << int(DownloadRecord::Kind::Debug) << "Complete" << 0 << 2 << 2;
        QTest::newRow("debug listing cut after its first record")
            << debug << 6 << int(DownloadRecord::Kind::Debug) << QStringLiteral("Cut short: The COM port was lost") << 0 << 1 << 2;
    }
    void downloadsAreKeptWhenTheyEnd()
    {
        QFETCH(QByteArray, listing);
        QFETCH(int, hangUpAfterLine);
        QFETCH(int, kind);
        QFETCH(QString, outcome);
        QFETCH(int, files);
        QFETCH(int, entries);
        QFETCH(int, announced);
        // Unpaced, so the simulator sends without delay.
        SimScenario scenario = unpaced(listing);
        scenario.hangUpAfterLine = hangUpAfterLine;
        DownloadRig d(m_settings, scenario);
        // A status list without an "Archive:" line means the download was stored.
        const QStringList status = d.download();
        QVERIFY2(status.filter(QStringLiteral("Archive:")).isEmpty(), qPrintable(status.join(QLatin1Char('|'))));

        Archive archive(m_archive);
        const QList<DownloadSummary> listed = archive.downloads();
        QCOMPARE(listed.size(), 1);
        LogStore loaded;
        const DownloadSummary kept = archive.load(listed.first().id, loaded);
        QCOMPARE(int(kept.record.kind), kind);
        QCOMPARE(kept.files, files);
        QCOMPARE(kept.entries, entries);
        QCOMPARE(listed.first().entries, entries);
        QCOMPARE(kept.record.announced, announced);
        QCOMPARE(kept.record.serial, QStringLiteral("LR-04711"));
        // The port is the simulator's device path.
        QCOMPARE(kept.record.port, d.sim->devicePath());
        QVERIFY(kept.record.startedUtc.isValid() && kept.record.startedUtc <= kept.record.endedUtc);
        QVERIFY2(outcomeText(kept.record.ended).startsWith(outcome), qPrintable(outcomeText(kept.record.ended)));
        // every reply as the link returned it: the serial, then the listing up to where it stopped
        QStringList expected{QStringLiteral("LR-04711\r")};
        // Expected raw lines: the serial reply with its CR, then each listing line as sent with
        // only its LF taken off, up to the hang-up; mid(0, -1) takes all.
        for (const QByteArray &line : listing::lines(listing).mid(0, hangUpAfterLine > 0 ? hangUpAfterLine : -1))
            expected << QString::fromLatin1(line).chopped(1);
        QCOMPARE(kept.record.rawLines, expected);
        QCOMPARE(storeDifference(loaded, d.rig->store()), QString());

        // The hash of the bytes exactly as the simulator sent them, and where it was made.
        QByteArray sent = "LR-04711\r\n";
        for (const QByteArray &line : listing::lines(listing).mid(0, hangUpAfterLine > 0 ? hangUpAfterLine : -1))
            sent += line;
        QCOMPARE(kept.rawSha256, sha256Hex(sent));
        // A role is recorded only on PostgreSQL; the provenance is this machine's host, account,
        // program, time zone and its UTC offset at the start.
        QCOMPARE(kept.role, onPostgres() ? m_archive.user : QString());
        const Provenance &made = kept.record.provenance;
        QCOMPARE(made.host, QSysInfo::machineHostName());
        QCOMPARE(made.user, accountName());
        QVERIFY2(made.program.startsWith(QStringLiteral("tst_archive")), qPrintable(made.program));
        QCOMPARE(made.timeZone, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        QCOMPARE(made.utcOffsetSeconds, QTimeZone::systemTimeZone().offsetFromUtc(kept.record.startedUtc));
        // The listing summary carries the same provenance as the loaded download.
        QCOMPARE(listed.first().record.provenance, made);
        QCOMPARE(archive.check(), QStringList());
    }

    // archive check hashes every download's raw lines again: one whose lines were
    // changed behind the archive's back (by SQL) is named, the others are not.
    void checkFindsRawLinesChangedBehindItsBack()
    {
        const SampleDownload d = namedSample(QStringLiteral("two files"));
        const qint64 untouched = keep(d);
        const qint64 changed = keep(namedSample(QStringLiteral("cut short")));
        // The raw lines keep their CR, so adding an LF to each rebuilds the CR LF bytes the hash
        // covers.
        QByteArray sent;
        for (const QString &line : d.record.rawLines)
            sent += line.toLatin1() + '\n';
        QCOMPARE(Archive(m_archive).download(untouched)->rawSha256, sha256Hex(sent));
        // Overwrites the first byte of one download's raw lines with 'X', using each database's
        // way of editing bytes.
        QVERIFY(RawDatabase(m_archive).exec(
            (onPostgres() ? QStringLiteral("UPDATE downloads SET raw_lines = overlay(raw_lines placing 'X'::bytea from 1 for 1) WHERE id = %1")
                          : QStringLiteral("UPDATE downloads SET raw_lines = CAST('X' AS BLOB) || substr(raw_lines, 2) WHERE id = %1"))
                .arg(changed)));
        const QString problem = QStringLiteral("download %1: its raw lines are not the ones it stored (their SHA-256 differs)").arg(changed);
        // Only the changed download is named, with the raw-lines fault.
        QCOMPARE(Archive(m_archive).check(), QStringList{problem});

        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("check")});
        QVERIFY(cli.waitForFinished(60000));
        // The command line exits with 5 and prints the same line.
        QCOMPARE(cli.exitCode(), 5);
        QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardOutput()), problem + QLatin1Char('\n'));
    }

    // archive check holds every value a reader uses against what was received: each one
    // changed behind the archive's back (by SQL, as the owner of its tables) is named with
    // the download and the first value that differs, by the archive and by lmrk-cli, which
    // exits 5; the archive untouched checks clean. %A is the datalog, %B the debug
    // listing, %F1 and %F2 the datalog's files; a statement for one database only starts
    // with its name.
    void checkNamesEveryValueChangedBehindItsBack_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("fault");
        // Times, port, outcome and provenance are covered by the digest only, so changing any of
        // them gives this one message.
        const QString digest = QStringLiteral("download %A: its times, port, outcome or provenance are not the ones it stored (its digest differs)");
        const auto row = [](const char *name, const QStringList &statements, const QString &fault) {
            QTest::newRow(name) << statements << fault;
        };
        // One reading raised by 5 (13.75 to 18.75): the message names the download, file, entry
        // and both values.
        row("a reading", {"UPDATE entries SET reading = reading + 5 WHERE file_id = %F2 AND slot = 2"},
            "download %A, file 2, entry 2: reading 18.75 stored, 13.75 received");
        row("every reading", {"UPDATE entries SET reading = reading + 5"}, "download %A, file 1, entry 1: reading 17.5 stored, 12.5 received");
        // NaN stored as a reading reads as unreadable; SQLite takes it as a blob, PostgreSQL as
        // text.
        row("a reading made unreadable",
            {"sqlite:UPDATE entries SET reading = CAST('NaN' AS BLOB) WHERE file_id = %F2 AND slot = 1",
             "postgres:UPDATE entries SET reading = 'NaN' WHERE file_id = %F2 AND slot = 1"},
            "download %A, file 2, entry 1: reading unreadable stored, 13.375 received");
        // bytes(...) is rewritten by RawDatabase::change into each database's byte string.
        row("a stamp", {"UPDATE entries SET stamp = bytes('08:09') WHERE file_id = %F1 AND slot = 3"},
            "download %A, file 1, entry 3: stamp \"08:09\" stored, \"08:03\" received");
        row("an entry number", {"UPDATE entries SET nr = 7 WHERE file_id = %F1 AND slot = 1"},
            "download %A, file 1, entry 1: number 7 stored, 1 received");
        row("a file's date", {"UPDATE files SET logged_on = bytes('07.03.2006') WHERE id = %F2"},
            "download %A, file 2: date \"07.03.2006\" stored, \"06.03.2006\" received");
        row("a file's number", {"UPDATE files SET file_nr = 9 WHERE id = %F1"}, "download %A, file 1: number 9 stored, 3 received");
        row("a file's entry count", {"UPDATE files SET entry_count = 4 WHERE id = %F1"}, "download %A, file 1: entry count 4 stored, 3 received");
        // With the file's count adjusted to match, the check still compares against what was
        // received and names the count first.
        row("an entry deleted, its file's count adjusted",
            {"DELETE FROM entries WHERE file_id = %F2 AND slot = 3", "UPDATE files SET entry_count = 2 WHERE id = %F2"},
            "download %A, file 2: entry count 2 stored, 3 received");
        // With every count adjusted, the first difference found is the download's own count, 5
        // against 6.
        row("an entry deleted, every count adjusted",
            {"DELETE FROM entries WHERE file_id = %F2 AND slot = 3", "UPDATE files SET entry_count = 2 WHERE id = %F2",
             "UPDATE downloads SET entry_count = 5 WHERE id = %A"},
            "download %A: entry count 5 stored, 6 received");
        // Left unadjusted, the missing entry is named as received but not stored.
        row("an entry deleted, no count adjusted", {"DELETE FROM entries WHERE file_id = %F1 AND slot = 2"},
            "download %A, file 1, entry 2: received, not stored");
        // A copy of entry 3 put in as entry 4 is named as stored but not received.
        row("an entry inserted",
            {"INSERT INTO entries (file_id, slot, nr, stamp, reading) SELECT file_id, 4, 4, stamp, reading FROM entries WHERE file_id = %F2 AND slot = 3"},
            "download %A, file 2, entry 4: stored, not received");
        row("a file taken from the download", {"DELETE FROM download_files WHERE download_id = %A AND slot = 2"},
            "download %A, file 2: received, not stored");
        row("a debug value", {"UPDATE debug_records SET x2 = 7.5 WHERE download_id = %B AND slot = 1"},
            "download %B, debug record 2: X2 7.5 stored, 1.25 received");
        row("a debug record deleted", {"DELETE FROM debug_records WHERE download_id = %B AND slot = 0"},
            "download %B, debug record 1: received, not stored");
        row("serial", {"UPDATE downloads SET serial = bytes('LR-04712') WHERE id = %A"},
            "download %A: serial \"LR-04712\" stored, \"LR-04711\" received");
        row("kind", {"UPDATE downloads SET kind = 'debug' WHERE id = %A"}, "download %A: kind debug stored, datalog received");
        row("announced count", {"UPDATE downloads SET announced = 9 WHERE id = %A"}, "download %A: announced count 9 stored, 8 received");
        row("outcome", {"UPDATE downloads SET outcome = 'cut short' WHERE id = %A"},
            "download %A: outcome \"cut short\" stored, \"complete\" received");
        row("outcome message", {"UPDATE downloads SET cut_by = 'the line was lost' WHERE id = %A"},
            "download %A: outcome message \"the line was lost\" stored, \"\" received");
        row("start", {"UPDATE downloads SET started_utc = '2026-12-12T12:03:07.250Z' WHERE id = %A"}, digest);
        row("end", {"UPDATE downloads SET ended_utc = '2026-12-12T14:03:49.250Z' WHERE id = %A"}, digest);
        row("port", {"UPDATE downloads SET port = '/dev/ttyUSB1' WHERE id = %A"}, digest);
        row("host", {"UPDATE downloads SET host = 'another-pc' WHERE id = %A"}, digest);
        row("user", {"UPDATE downloads SET os_user = 'someone-else' WHERE id = %A"}, digest);
        row("time zone", {"UPDATE downloads SET time_zone = 'Pacific/Auckland' WHERE id = %A"}, digest);
        row("UTC offset", {"UPDATE downloads SET utc_offset_seconds = utc_offset_seconds + 3600 WHERE id = %A"}, digest);
        row("program", {"UPDATE downloads SET program = 'lmrk-cli 0.9' WHERE id = %A"}, digest);
        // A digest set to NULL is reported as missing, not as differing.
        row("the digest itself", {"UPDATE downloads SET digest = NULL WHERE id = %A"}, "download %A: its digest is missing");
        row("raw lines",
            {"sqlite:UPDATE downloads SET raw_lines = CAST('X' AS BLOB) || substr(raw_lines, 2) WHERE id = %A",
             "postgres:UPDATE downloads SET raw_lines = overlay(raw_lines placing 'X'::bytea from 1 for 1) WHERE id = %A"},
            "download %A: its raw lines are not the ones it stored (their SHA-256 differs)");
        // The hash of the raw lines replaced by another value is reported like a change to the
        // lines themselves.
        row("the SHA-256 of the raw lines", {"UPDATE downloads SET raw_sha256 = digest WHERE id = %A"},
            "download %A: its raw lines are not the ones it stored (their SHA-256 differs)");
        // Changing the transcript names the raw line and both forms of it, with the carriage
        // return inside the quotes.
        row("the record of the line",
            {"sqlite:UPDATE downloads SET transcript = replace(transcript, 'Entry  2', 'Entry  9') WHERE id = %A",
             "postgres:UPDATE downloads SET transcript = convert_to(replace(convert_from(transcript, 'LATIN1'), 'Entry  2', 'Entry  9'), 'LATIN1') WHERE id = %A"},
            "download %A: raw line 6 \"Entry  208:02 12.875\r\" stored, \"Entry  908:02 12.875\r\" received");
    }
    void checkNamesEveryValueChangedBehindItsBack()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, fault);
        // Both as they were received: stored from their journals, with the record of the line.
        makePending(namedSample(QStringLiteral("two files")));
        makePending(namedSample(QStringLiteral("debug listing")));
        const SyncResult synced = storePending(ArchiveSettings::fromUserSettings());
        QCOMPARE(synced.failure, QString());
        QCOMPARE(synced.stored, 2);
        QMap<QString, QString> ids;
        // Each download's id is kept under %A for the datalog and %B for the debug listing.
        for (const DownloadSummary &d : Archive(m_archive).downloads())
            ids.insert(d.record.kind == DownloadRecord::Kind::Debug ? QStringLiteral("%B") : QStringLiteral("%A"), QString::number(d.id));
        QCOMPARE(ids.size(), 2);
        // Untouched, the archive checks clean, which makes the one fault found later the
        // statement's doing.
        QCOMPARE(Archive(m_archive).check().join(QLatin1Char('\n')), QString());

        const RawDatabase raw(m_archive);
        // The file ids of the datalog's two files, in slots 1 and 2, kept as %F1 and %F2.
        for (const QString &slot : {QStringLiteral("1"), QStringLiteral("2")})
            ids.insert(QStringLiteral("%F") + slot,
                       raw.value(QStringLiteral("SELECT file_id FROM download_files WHERE download_id = %1 AND slot = %2").arg(ids.value("%A"), slot)));
        // Replaces every placeholder with its id; no key is the start of another, so the order of
        // replacement does not matter.
        const auto filled = [&ids](QString text) {
            for (auto it = ids.cbegin(); it != ids.cend(); ++it)
                text.replace(it.key(), it.value());
            return text;
        };
        const QString driver = onPostgres() ? QStringLiteral("postgres:") : QStringLiteral("sqlite:");
        // A statement prefixed with a driver runs only on that driver, its prefix taken off; one
        // without a prefix runs on both.
        for (QString statement : statements) {
            if (statement.startsWith(QLatin1String("sqlite:")) || statement.startsWith(QLatin1String("postgres:"))) {
                if (!statement.startsWith(driver))
                    continue;
                statement = statement.mid(driver.size());
            }
            QCOMPARE(raw.change(filled(statement)), QString());
        }
        const QString expected = filled(fault);
        // The archive must name exactly the one expected fault.
        QCOMPARE(Archive(m_archive).check(), QStringList{expected});

        // The command line says the same, and the check changed nothing: a second one finds it again.
        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("check")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 5);
        // The terminal gets a line end of the instrument's written out.
        QCOMPARE(QString::fromLatin1(cli.readAllStandardOutput()), QString(expected).replace(QLatin1Char('\r'), QStringLiteral("\\x0d")) + QLatin1Char('\n'));
        // Standard error gives the count of faults and where the archive is.
        QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardError()),
                 QStringLiteral("lmrk-cli: archive: %1 has 1 fault\n").arg(m_archive.where()));
    }

    // A team archive that refuses this PC's role (it may only read, or a right is missing):
    // lmrk-cli download keeps the download in this PC's archive, says so in the program's
    // own words with the role and who can change it, exits 4 and gives "refused" in its
    // JSON; archive sync tries again and says the same, until the owner gives the right.
    void aRefusedDownloadStaysOnThisPc_data()
    {
        // A role given read access only, or one given full rights with INSERT on the files table
        // taken back.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("may");
        QTest::newRow("a read-only role") << true << QStringLiteral("may only read");
        QTest::newRow("a grant missing on one table") << false << QStringLiteral("may not store downloads there (permission denied for table files)");
    }
    void aRefusedDownloadStaysOnThisPc()
    {
        QFETCH_GLOBAL(bool, pcRole);
        QFETCH(bool, readOnly);
        QFETCH(QString, may);
        // Runs once, on the owner's PostgreSQL row.
        if (!onPostgres() || pcRole)
            QSKIP("roles are PostgreSQL's, given by the owner; once is enough");
        // The role name has no space, so the SQL needs no quotes.
        const QString role = QStringLiteral("reviewer_%1").arg(m_case);
        const RawDatabase raw(m_archive);
        QVERIFY(raw.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)));
        Archive(m_archive).grant(role, readOnly ? Archive::Access::ReadOnly : Archive::Access::StoreAndMarkDeleted);
        if (!readOnly)
            QCOMPARE(raw.change(QStringLiteral("REVOKE INSERT ON files FROM %1").arg(role)), QString());
        ArchiveSettings asRole = m_archive;
        asRole.user = role;
        // The settings now connect as the refused role, so the command line uses it.
        useArchive(asRole);
        const QString sentence = QStringLiteral("the team archive refused it: the role %1 %2; it stays on this PC; the archive's "
                                                "owner can run lmrk-cli archive grant %1")
                                     .arg(role, may);

        SimulatedInstrument sim(unpaced(kTwoFiles));
        QProcess download;
        // A real download from the simulator through the command line, with JSON output.
        download.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("download"), QStringLiteral("--json"), QStringLiteral("--port"), sim.devicePath()});
        QVERIFY(download.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(download.readAllStandardError());
        // Exit code 4, the program's sentence on its own line after "Archive: ", and a last line
        // saying the download is kept here.
        QCOMPARE(download.exitCode(), 4);
        QVERIFY2(err.contains(QStringLiteral("\nArchive: ") + sentence + QLatin1Char('\n')), qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("\nlmrk-cli: the team archive refused this download (see \"Archive:\" above); it is kept in "
                                             "this PC's archive, and lmrk-cli archive sync tries again once the role may store\n")),
                 qPrintable(err));
        // No driver text of its own: the server's words only after the program's sentence.
        QVERIFY2(!err.contains(QStringLiteral("Unable to")) && err.count(QStringLiteral("permission denied")) == (readOnly ? 0 : 1), qPrintable(err));
        const QJsonObject json = QJsonDocument::fromJson(download.readAllStandardOutput()).object();
        // In JSON the archive state is "refused" and there is no archive id.
        QCOMPARE(json.value(QStringLiteral("archive")).toString(), QStringLiteral("refused"));
        QVERIFY(json.value(QStringLiteral("archiveId")).isNull());
        // This PC's own archive holds the download, with both files, waiting to be forwarded; the
        // team archive holds nothing.
        const Archive local(asRole.local());
        QCOMPARE(local.unforwarded().size(), 1);
        LogStore kept;
        local.load(local.unforwarded().constFirst(), kept);
        QCOMPARE(kept.FilesDownloaded, 2);
        QCOMPARE(Archive(m_archive).downloads().size(), 0);

        // Runs a sync and returns its exit code with both output streams, so one comparison covers
        // all three.
        const auto sync = [] {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("sync")});
            process.waitForFinished(60000);
            return std::tuple{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                              QString::fromLocal8Bit(process.readAllStandardError())};
        };
        // Each retry says the same and changes nothing while the right is still missing.
        for (int again = 0; again < 2; ++again)
            QCOMPARE(sync(), std::tuple(4, QStringLiteral("0 stored, 1 waiting\n"), QStringLiteral("lmrk-cli: archive: ") + sentence + QLatin1Char('\n')));

        const qint64 localId = local.unforwarded().constFirst();
        // With full rights given, the next sync stores it and nothing waits.
        Archive(m_archive).grant(role);
        QCOMPARE(sync(), std::tuple(0, QStringLiteral("1 stored, 0 waiting\n"), QString()));
        const QList<DownloadSummary> team = Archive(m_archive).downloads();
        QCOMPARE(team.size(), 1);
        QCOMPARE(local.unforwarded().size(), 0);
        // Forwarded, it keeps its digest: the same value in both archives.
        QCOMPARE(team.constFirst().digest, local.download(localId)->digest);
        QCOMPARE(team.constFirst().digest.size(), 64);
        QCOMPARE(Archive(m_archive).check(), QStringList());
    }

    // A deleted, changed or inserted event breaks the chain, and archive check names the
    // event and exits 5; an untouched trail checks clean. {last} is the newest event's
    // number, {last-1} the one before it, {last+1} the one after.
    void checkNamesABrokenTrail_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("problems");
        // The fault names one event and says it no longer matches its hash.
        const QString changed = QStringLiteral("audit trail: event %1 was changed (it no longer matches its hash)");
        const QString notFollowing = QStringLiteral("audit trail: event %1 does not follow event %2 (an event was inserted or replaced)");
        // Inserts a copy of event %3 under the number %1 with reason %2, selecting the columns in
        // the table's order, since the INSERT gives no column list.
        const QString copyOf = QStringLiteral("INSERT INTO events SELECT %1, utc, role, host, os_user, action, download_id, serial, %2,"
                                              " details, previous_hash, hash FROM events WHERE seq = %3");
        QTest::newRow("untouched") << QStringList{} << QStringList{};
        const QString unrecorded = QStringLiteral("audit trail: download {b} has no stored event (it was put in behind the program's "
                                                  "back, or its event was taken away)");
        // Deleting one event leaves a gap the check names.
        QTest::newRow("an event deleted") << QStringList{QStringLiteral("DELETE FROM events WHERE seq = {last-1}")}
                                          << QStringList{QStringLiteral("audit trail: event {last-1} is missing (deleted)")};
        // Two events in a row deleted are named as one range.
        QTest::newRow("two events deleted") << QStringList{QStringLiteral("DELETE FROM events WHERE seq IN ({last-2}, {last-1})")}
                                            << QStringList{QStringLiteral("audit trail: events {last-2} to {last-1} are missing (deleted)")};
        // Event {last-3} is b's stored event, so deleting it also leaves b with no stored event.
        QTest::newRow("a stored event deleted") << QStringList{QStringLiteral("DELETE FROM events WHERE seq = {last-3}")}
                                                << QStringList{QStringLiteral("audit trail: event {last-3} is missing (deleted)"), unrecorded};
        // Nothing follows them to break the chain, but the download has lost its store.
        QTest::newRow("the newest events deleted") << QStringList{QStringLiteral("DELETE FROM events WHERE seq >= {last-3}")}
                                                   << QStringList{unrecorded};
        QTest::newRow("a reason changed") << QStringList{QStringLiteral("UPDATE events SET reason = 'tidying up' WHERE seq = {last}")}
                                          << QStringList{changed.arg(QStringLiteral("{last}"))};
        QTest::newRow("a role changed") << QStringList{QStringLiteral("UPDATE events SET role = 'someone_else' WHERE seq = {last-1}")}
                                        << QStringList{changed.arg(QStringLiteral("{last-1}"))};
        // Event 1 is the oldest in the trail, whatever its action.
        QTest::newRow("a time changed") << QStringList{QStringLiteral("UPDATE events SET utc = '2020-01-01T00:00:00.000Z' WHERE seq = 1")}
                                        << QStringList{changed.arg(1)};
        QTest::newRow("an action changed") << QStringList{QStringLiteral("UPDATE events SET action = 'restored' WHERE seq = {last}")}
                                           << QStringList{changed.arg(QStringLiteral("{last}"))};
        QTest::newRow("the download of an event changed")
            << QStringList{QStringLiteral("UPDATE events SET download_id = download_id + 1 WHERE seq = {last}")}
            << QStringList{changed.arg(QStringLiteral("{last}"))};
        // A copy of the newest event appended with its own reason: it does not follow, and it no
        // longer matches its hash.
        QTest::newRow("an event inserted at the end")
            << QStringList{copyOf.arg(QStringLiteral("{last+1}"), QStringLiteral("'forged'"), QStringLiteral("{last}"))}
            << QStringList{notFollowing.arg(QStringLiteral("{last+1}"), QStringLiteral("{last}")), changed.arg(QStringLiteral("{last+1}"))};
        // Room made by numbering the newest event one up, then a copy of the one before it
        // put in its place.
        QTest::newRow("an event inserted in the middle")
            << QStringList{QStringLiteral("UPDATE events SET seq = seq + 1000 WHERE seq = {last}"),
                           QStringLiteral("UPDATE events SET seq = {last+1} WHERE seq > 1000"),
                           copyOf.arg(QStringLiteral("{last}"), QStringLiteral("reason"), QStringLiteral("{last-1}"))}
            << QStringList{notFollowing.arg(QStringLiteral("{last}"), QStringLiteral("{last-1}")), changed.arg(QStringLiteral("{last}")),
                           changed.arg(QStringLiteral("{last+1}"))};
    }
    void checkNamesABrokenTrail()
    {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, problems);
        // Two downloads, then b deleted, restored and deleted again, so the newest four events are
        // b's store and its three changes.
        keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const qint64 b = keep(filesOf(QStringLiteral("LR-0002"), {4}));
        QVERIFY(Archive(m_archive).markDeleted(b, kReason));
        QVERIFY(Archive(m_archive).restore(b, kReason));
        QVERIFY(Archive(m_archive).markDeleted(b, kReason));
        const RawDatabase raw(m_archive);
        // The newest event's number; every relative number in the rows is taken from it.
        const int last = raw.value(QStringLiteral("SELECT MAX(seq) FROM events")).toInt();
        // Confirms that {last-3} is the stored event, which the rows rely on.
        QCOMPARE(raw.value(QStringLiteral("SELECT action FROM events WHERE seq = %1").arg(last - 3)), QStringLiteral("stored"));
        // Replaces {last}, {last+1} or {last-N} (one digit) with the number and {b} with b's id:
        // with last 5, "{last-1}" becomes "4".
        const auto numbered = [last, b](QString text) {
            static const QRegularExpression relative(QStringLiteral("\\{last([+-]\\d)?\\}"));
            QString out;
            qsizetype from = 0;
            for (const QRegularExpressionMatch &match : relative.globalMatch(text)) {
                out += text.mid(from, match.capturedStart() - from) + QString::number(last + match.captured(1).toInt());
                from = match.capturedEnd();
            }
            out += text.mid(from);
            return out.replace(QStringLiteral("{b}"), QString::number(b));
        };
        for (const QString &statement : statements)
            QVERIFY2(raw.refusal(numbered(statement)).isEmpty(), qPrintable(raw.refusal(numbered(statement))));
        QStringList expected;
        for (const QString &problem : problems)
            expected << numbered(problem);
        // The faults must come in the expected order.
        QCOMPARE(Archive(m_archive).check(), expected);

        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("check")});
        QVERIFY(cli.waitForFinished(60000));
        // The command line exits 0 on a clean trail and 5 with faults, printing each on its line.
        QCOMPARE(cli.exitCode(), expected.isEmpty() ? 0 : 5);
        if (!expected.isEmpty())
            QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardOutput()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // An archive of the version before provenance was kept: its downloads get no host, no
    // user, no hash (unknown, never guessed), none is deleted, and they check clean.
    void olderArchiveGetsUnknownProvenance()
    {
        const SampleDownload d = namedSample(QStringLiteral("two files"));
        const qint64 id = keep(d);
        // Version 5 kept no host, user, role, program, time zone or hash.
        QVERIFY(asVersion5(RawDatabase(m_archive)));
        {
            // The owner opens it once to bring it up to date, and gives the PC's role its rights
            // on the new tables.
            Archive byTheOwner(owner()); // only the owner of the tables brings them up to date
            if (m_archive.user != owner().user)
                byTheOwner.grant(m_archive.user); // and gives the PC's role its rights on what is new
        }
        Archive migrated(m_archive);
        QCOMPARE(RawDatabase(m_archive).value(QStringLiteral("SELECT version FROM archive_version")), QString::number(schema::kVersion));
        const DownloadSummary old = *migrated.download(id);
        // The migrated download has empty provenance, no role and no hash, each shown as
        // "unknown", and no deletion.
        QCOMPARE(old.record.provenance, Provenance());
        QCOMPARE(old.role, QString());
        QCOMPARE(old.rawSha256, QString());
        QVERIFY(!old.deletedUtc.isValid());
        QCOMPARE(provenanceFields(old), (QList<std::pair<QString, QString>>{{QStringLiteral("Host"), QStringLiteral("unknown")},
                                                                            {QStringLiteral("User"), QStringLiteral("unknown")},
                                                                            {QStringLiteral("Role"), QStringLiteral("unknown")},
                                                                            {QStringLiteral("Program"), QStringLiteral("unknown")},
                                                                            {QStringLiteral("Time zone"), QStringLiteral("unknown")},
                                                                            {QStringLiteral("Raw lines SHA-256"), QStringLiteral("unknown")}}));
        QCOMPARE(migrated.downloads().size(), 1);
        QCOMPARE(migrated.check(), QStringList());
        // It can still be deleted, and then leaves the list.
        QVERIFY(migrated.markDeleted(id, kReason));
        QCOMPARE(migrated.downloads().size(), 0);
    }

    // Downloads stored before digests were kept get the digest of their rows as they stand
    // when the archive is brought up to date: the very one a download is given when it is
    // stored. They check clean, and a value changed after that is found.
    void olderArchiveGetsTheDigestsOfItsRows()
    {
        const qint64 id = keep(namedSample(QStringLiteral("two files")));
        // The digest the download got when it was stored: 64 hex digits.
        const QString given = Archive(m_archive).download(id)->digest;
        QCOMPARE(given.size(), 64);
        // The owner takes the archive back, since on PostgreSQL the functions belong to it.
        QVERIFY(asVersion7(RawDatabase(owner()), onPostgres()));
        {
            Archive byTheOwner(owner());
            if (m_archive.user != owner().user)
                byTheOwner.grant(m_archive.user);
        }
        Archive migrated(m_archive);
        const RawDatabase raw(m_archive);
        QCOMPARE(raw.value(QStringLiteral("SELECT version FROM archive_version")), QString::number(schema::kVersion));
        // The digest computed during migration equals the one given at store time, so the rows
        // check clean.
        QCOMPARE(migrated.download(id)->digest, given);
        QCOMPARE(migrated.check(), QStringList());
        // Changing the time zone of every download afterwards makes the check name the digest
        // fault.
        QCOMPARE(raw.change(QStringLiteral("UPDATE downloads SET time_zone = 'Pacific/Auckland'")), QString());
        QCOMPARE(migrated.check(), QStringList{QStringLiteral("download %1: its times, port, outcome or provenance are not the ones it "
                                                              "stored (its digest differs)").arg(id)});
    }

    // Before version 9 a reading field with no number in it was kept as a readable 0, and
    // the same file downloaded again since was stored anew beside it. Brought up to date,
    // such readings are unreadable, the two copies are one file again (new for the first
    // download only), and the trail says what changed; a reading made 0 behind the
    // program's back is no such reading, and stays for check to name.
    void readingsWithoutANumberKeptAsZeroBecomeUnreadable_data()
    {
        // The text of entry 2's reading field as the instrument sent it.
        QTest::addColumn<QString>("received"); // the reading field of entry 2
        QTest::addColumn<bool>("mended");
        // With no number in the field the reading is mended to unreadable; a real number made 0
        // behind the program's back is not.
        QTest::newRow("no number in the field") << QStringLiteral("abc") << true;
        QTest::newRow("a number made 0 behind its back") << QStringLiteral("92.5") << false;
    }
    void readingsWithoutANumberKeptAsZeroBecomeUnreadable()
    {
        QFETCH(QString, received);
        QFETCH(bool, mended);
        // One file of three entries; its second entry is the one changed.
        SampleDownload d = filesOf(QStringLiteral("LR-0009"), {3});
        LogEntry &second = d.store.LogFiles[1].entry(2);
        // The raw line of entry 2 is found by its start, "Entry  2".
        const qsizetype line = d.record.rawLines.indexOf(QRegularExpression(QStringLiteral("^Entry  2.*")));
        QVERIFY(line > 0);
        // The line is rewritten with the entry's stamp (first five characters) and the chosen
        // field.
        d.record.rawLines[line] = QStringLiteral("Entry  2%1 %2\r").arg(second.Stamp.text().left(5), received);
        // What the program would read from that field today: unreadable 0 for text, 92.5 for the
        // number.
        second.readingUnreadable = mended;
        second.Reading = mended ? 0.0f : 92.5f;
        const qint64 first = keep(d);

        // As an older LMRK kept it: a readable 0, hashed as such.
        const RawDatabase raw(owner());
        const QString file = raw.value(QStringLiteral("SELECT file_id FROM download_files WHERE download_id = %1 AND slot = 1").arg(first));
        // The file as an older version kept it: a readable 0, and the content hash of that form.
        LogFile asKept = d.store.LogFiles[1];
        asKept.entry(2).readingUnreadable = false;
        asKept.entry(2).Reading = 0.0f;
        const QString keptHash = StoredFile("LR-0009", 1, asKept).hash;
        // The stored reading and the file's hash are set to that older form, so the rows agree
        // with each other.
        QVERIFY(raw.exec(QStringLiteral("UPDATE entries SET reading = 0 WHERE file_id = %1 AND slot = 2").arg(file)));
        QVERIFY(raw.exec(QStringLiteral("UPDATE files SET content_hash = '%1' WHERE id = %2").arg(keptHash, file)));
        // A day later the same file is downloaded again; the program reads it as it does today,
        // which no longer matches the stored file, so a second file row appears.
        d.record.startedUtc = d.record.startedUtc.addDays(1);
        const qint64 again = keep(d);
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM files")), QStringLiteral("2"));
        // Back to version 8 with both copies beside each other.
        QVERIFY(raw.exec(QStringLiteral("UPDATE archive_version SET version = 8")));

        // The owner's first read brings the archive up to date.
        Archive(owner()).downloads(); // the owner brings it up to date
        Archive migrated(m_archive);
        QCOMPARE(raw.value(QStringLiteral("SELECT version FROM archive_version")), QString::number(schema::kVersion));
        // Only upgrade events tied to a download record a mending.
        QList<audit::Event> mendings;
        for (const audit::Event &event : migrated.auditTrail())
            if (event.action == QLatin1String("upgraded") && event.downloadId)
                mendings << event;
        // Mended: the two copies are one file, new for the first download only, and one event says
        // one reading became unreadable.
        if (mended) {
            QCOMPARE(migrated.check(), QStringList());
            QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM files")), QStringLiteral("1"));
            QCOMPARE(raw.value(QStringLiteral("SELECT new_file_count FROM downloads WHERE id = %1").arg(first)), QStringLiteral("1"));
            QCOMPARE(raw.value(QStringLiteral("SELECT new_file_count FROM downloads WHERE id = %1").arg(again)), QStringLiteral("0"));
            QCOMPARE(mendings.size(), 1);
            QCOMPARE(mendings.constFirst().downloadId, std::optional<qint64>(first));
            QCOMPARE(mendings.constFirst().serial, std::optional<QString>(QStringLiteral("LR-0009")));
            QCOMPARE(mendings.constFirst().details, QStringLiteral("1 of its readings had no number in them and was kept as 0; it is now unreadable"));
        } else {
            // Not mended: the stored 0 does not match its raw line, check names the content hash,
            // both copies stay and no event is written.
            QCOMPARE(migrated.check(), QStringList{QStringLiteral("download %1, file 1: its content hash is not that of what was received").arg(first)});
            QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM files")), QStringLiteral("2"));
            QCOMPARE(mendings.size(), 0);
        }
    }

    // Version 7 kept who deleted a download and when in its row. Brought up to date by the
    // owner, each deletion is an event marked as migrated, in the order they were made, the
    // upgrade is one too, the chain checks clean, and the PC's role keeps its rights.
    void version7DeletionsBecomeEvents()
    {
        // Three downloads, two of the same instrument.
        const qint64 a = keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const qint64 b = keep(filesOf(QStringLiteral("LR-0002"), {4}));
        const qint64 c = keep(filesOf(QStringLiteral("LR-0001"), {5}));
        const RawDatabase raw(owner());
        // Back to version 7 as the owner, then two deletions written into the rows: c's later in
        // time than a's, though written first.
        QVERIFY(asVersion7(raw, onPostgres()));
        QVERIFY(raw.exec(QStringLiteral("UPDATE downloads SET deleted_utc = '2026-03-02T10:00:00.000Z', deleted_by = 'pc_anna' WHERE id = %1").arg(c)));
        QVERIFY(raw.exec(QStringLiteral("UPDATE downloads SET deleted_utc = '2026-03-01T09:30:00.000Z', deleted_by = 'pc_ben' WHERE id = %1").arg(a)));
        // One second back, for the time the upgrade event must not be earlier than.
        const QDateTime upgradedAfter = QDateTime::currentDateTimeUtc().addSecs(-1);
        Archive(owner()).downloads(); // the owner brings it up to date

        Archive migrated(m_archive);
        const QList<audit::Event> trail = migrated.auditTrail();
        // Six events: three stored, two deleted, one upgraded.
        QCOMPARE(trail.size(), 6);
        // Each download's store first, as its PC recorded it, at the end of the download.
        const RawDatabase asStored(owner());
        // The stored events come first, numbered 1 to 3 in id order, each timed at its download's
        // end.
        for (const qint64 id : {a, b, c}) {
            const audit::Event &stored = trail.at(id == a ? 0 : id == b ? 1 : 2);
            QCOMPARE(stored.seq, (id == a ? 1 : id == b ? 2 : 3));
            QCOMPARE(stored.action, QStringLiteral("stored"));
            QCOMPARE(stored.downloadId, std::optional<qint64>(id));
            QCOMPARE(stored.utc, asStored.value(QStringLiteral("SELECT ended_utc FROM downloads WHERE id = %1").arg(id)));
            // The stored event's role is the one the archive recorded at store time: the role on
            // PostgreSQL, none on SQLite.
            QCOMPARE(stored.role, onPostgres() ? m_archive.user : QString());
            QCOMPARE(stored.details, QStringLiteral("migrated from archive version 7: the end of the download"));
        }
        const QString fromSeven = QStringLiteral("migrated from archive version 7");
        // Checks that an event is a migrated deletion of the given download, at the given time and
        // by the given role.
        const auto expectDeleted = [&](const audit::Event &event, qint64 seq, qint64 id, const QString &utc, const QString &role) {
            QCOMPARE(event.seq, seq);
            QCOMPARE(event.action, QStringLiteral("deleted"));
            QCOMPARE(event.downloadId, std::optional<qint64>(id));
            QCOMPARE(event.serial, std::optional<QString>(QStringLiteral("LR-0001")));
            QCOMPARE(event.utc, utc);
            QCOMPARE(event.role, role);
            QCOMPARE(event.details, fromSeven);
        };
        // The deletions follow their times, not the order they were written: a's first as event 4,
        // c's as 5.
        expectDeleted(trail.at(3), 4, a, QStringLiteral("2026-03-01T09:30:00.000Z"), QStringLiteral("pc_ben"));
        expectDeleted(trail.at(4), 5, c, QStringLiteral("2026-03-02T10:00:00.000Z"), QStringLiteral("pc_anna"));
        const audit::Event &upgraded = trail.at(5);
        QCOMPARE(upgraded.action, QStringLiteral("upgraded"));
        QCOMPARE(upgraded.details, QStringLiteral("archive version 7 to %1").arg(schema::kVersion));
        // The upgrade is done by the owner on PostgreSQL and by the system account on SQLite, and
        // chains to the hash of the event before it.
        QCOMPARE(upgraded.role, onPostgres() ? PostgresServer::kUser : accountName());
        QVERIFY2(QDateTime::fromString(upgraded.utc, Qt::ISODateWithMs) >= upgradedAfter, qPrintable(upgraded.utc));
        QCOMPARE(upgraded.previousHash, trail.at(4).hash);

        // Only b is listed; a's deletion keeps its role and its time, read as UTC.
        QCOMPARE(migrated.downloads().size(), 1);
        QCOMPARE(migrated.downloads().constFirst().id, b);
        const DownloadSummary gone = *migrated.download(a);
        QCOMPARE(gone.deletedBy, QStringLiteral("pc_ben"));
        QCOMPARE(gone.deletedUtc, QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
        QCOMPARE(migrated.check(), QStringList());
        // A PC's role given its rights before keeps them: it restores and stores.
        QVERIFY(migrated.restore(a, kReason));
        QCOMPARE(migrated.auditTrail({a, {}}).size(), 3);
        QCOMPARE(migrated.downloads().size(), 2);
        const qint64 d = keep(filesOf(QStringLiteral("LR-0003"), {6}));
        // A new download stored afterwards has its stored event under this row's role.
        QCOMPARE(migrated.auditTrail({d, {}}).constFirst().role, onPostgres() ? m_archive.user : accountName());
    }

    // A role given reading only lists and opens downloads, but may not delete one nor
    // store: it is told who can, and the browser disables Delete saying why. Given what
    // a PC needs, it marks deleted, but erases or changes no row itself.
    void aReadOnlyRoleMayOnlyRead()
    {
        QFETCH_GLOBAL(bool, pcRole);
        // Runs once, on the owner's PostgreSQL row.
        if (!onPostgres() || pcRole)
            QSKIP("roles are PostgreSQL's, given by the owner; once is enough");
        const qint64 id = keep(namedSample(QStringLiteral("two files")));
        // A role name with a space, hence the quotes.
        const QString role = QStringLiteral("reader %1").arg(m_case);
        QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role)));
        Archive(m_archive).grant(role, Archive::Access::ReadOnly);
        ArchiveSettings asReader = m_archive;
        asReader.user = role;
        // The full reason a read-only role may not delete, naming the owner's role and the grant
        // command.
        const QString why = QStringLiteral("the role %1 may only read downloads; the owner of the archive's tables (the role %2) can "
                                           "delete and restore them, or give this role the right with lmrk-cli archive grant %1")
                                .arg(role, PostgresServer::kUser);
        {
            Archive reader(asReader);
            QCOMPARE(reader.downloads().size(), 1);
            LogStore loaded;
            reader.load(id, loaded);
            // whyNotDelete() gives the reason before any attempt; markDeleted then throws with it.
            QCOMPARE(reader.whyNotDelete(), why);
            try {
                reader.markDeleted(id, kReason);
                QFAIL("a read-only role deleted a download");
            } catch (const Failure &failure) {
                QCOMPARE(failure.message(), QStringLiteral("cannot delete download %1 from %2: %3").arg(id).arg(asReader.where(), why));
            }
            const SampleDownload other = namedSample(QStringLiteral("cut short"));
            // Storing throws as well.
            QVERIFY_THROWS_EXCEPTION(Failure, reader.store(other.record, other.store));
        }
        // The refused delete left the download as it was.
        QVERIFY(!Archive(m_archive).download(id)->deletedUtc.isValid());

        useArchive(asReader);
        QProcess cli;
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("delete"), QString::number(id),
                                                     QStringLiteral("--reason"), kReason});
        QVERIFY(cli.waitForFinished(60000));
        // The command line exits 5 with the same reason.
        QCOMPARE(cli.exitCode(), 5);
        QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardError()),
                 QStringLiteral("lmrk-cli: cannot delete download %1 from %2: %3\n").arg(id).arg(asReader.where(), why));

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        QVERIFY(browser->openButton->isEnabled());
        // In the browser, Open works and Delete is disabled, with the reason as its tooltip.
        QVERIFY(!browser->deleteButton->isEnabled());
        QCOMPARE(browser->deleteButton->toolTip(), QStringLiteral("Cannot delete: ") + why);

        // With full rights given, a refresh and a new choice enable Delete, and a deletion records
        // the role.
        Archive(m_archive).grant(role);
        browser->refreshButton->click();
        QVERIFY(settled(browser));
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(browser->deleteButton->isEnabled());
        QVERIFY(Archive(asReader).markDeleted(id, kReason));
        QCOMPARE(Archive(m_archive).download(id)->deletedBy, role);
        {
            // A connection of its own as the role, so the refusals below come from the server, not
            // from the program.
            QSqlDatabase db = QSqlDatabase::addDatabase(kPostgres, QStringLiteral("as the PC's role"));
            db.setHostName(asReader.host);
            db.setPort(asReader.port);
            db.setUserName(role);
            db.setDatabaseName(asReader.database);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(!query.exec(QStringLiteral("DELETE FROM downloads")));
            QVERIFY(!query.exec(QStringLiteral("UPDATE downloads SET serial = serial")));
        }
        // Removed after the block, once its handles are gone.
        QSqlDatabase::removeDatabase(QStringLiteral("as the PC's role"));
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("downloads")), 1);
    }

    // As a PC's own role the server refuses every change but the INSERT of what it stores:
    // no UPDATE or DELETE on any table, no event written or rewritten by hand, none of
    // the owner's inner functions, no other role taken on.
    void aPcRoleChangesNoRow_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("refusal");
        const QString denied = QStringLiteral("permission denied");
        // One column of each table, for an UPDATE that sets it to itself.
        const QList<std::pair<QString, QString>> columns{
            {QStringLiteral("downloads"), QStringLiteral("serial")},         {QStringLiteral("files"), QStringLiteral("entry_count")},
            {QStringLiteral("entries"), QStringLiteral("reading")},          {QStringLiteral("download_files"), QStringLiteral("is_new")},
            {QStringLiteral("debug_records"), QStringLiteral("b1")},         {QStringLiteral("events"), QStringLiteral("role")},
            {QStringLiteral("archive_version"), QStringLiteral("version")}, {QStringLiteral("forwarded"), QStringLiteral("team_id")}};
        for (const auto &[table, column] : columns) {
            // Each table gets an UPDATE, a DELETE and a TRUNCATE, all of which must be denied.
            QTest::addRow("UPDATE %s", qPrintable(table)) << QStringLiteral("UPDATE %1 SET %2 = %2").arg(table, column) << denied;
            QTest::addRow("DELETE FROM %s", qPrintable(table)) << QStringLiteral("DELETE FROM %1").arg(table) << denied;
            QTest::addRow("TRUNCATE %s", qPrintable(table)) << QStringLiteral("TRUNCATE %1 CASCADE").arg(table) << denied;
        }
        QTest::newRow("DELETE FROM deleted_downloads") << QStringLiteral("DELETE FROM deleted_downloads") << denied;
        // An event written by hand, with the owner's role, refused.
        QTest::newRow("an event inserted by hand")
            << QStringLiteral("INSERT INTO events (seq, utc, role, host, os_user, action, download_id, serial, reason, details, previous_hash, hash)"
                              " VALUES (1000, '2026-01-01T00:00:00.000Z', '%1', '', '', 'deleted', 1, NULL, 'forged', '', '', '')")
                   .arg(PostgresServer::kUser)
            << denied;
        // A download claiming the owner's role, refused.
        QTest::newRow("a download stored under another role")
            << QStringLiteral("INSERT INTO downloads (kind, serial, port, started_utc, ended_utc, announced, cut_by, interrupted, file_count,"
                              " new_file_count, entry_count, store_entry_counter, store_announced_lines, raw_line_count, raw_lines,"
                              " archive_role) VALUES ('datalog', 'LR-1', '', '', '', 0, '', 0, 0, 0, 0, 0, 0, 0, '', '%1')")
                   .arg(PostgresServer::kUser)
            << denied;
        QTest::newRow("the version inserted by hand") << QStringLiteral("INSERT INTO archive_version (version) VALUES (99)") << denied;
        // The owner's inner functions cannot be called by the role.
        QTest::newRow("an event of its own choosing")
            << QStringLiteral("SELECT lmrk_append_event('deleted', (SELECT MIN(id) FROM downloads), NULL, 'forged', '', 'h', 'u')") << denied;
        QTest::newRow("a deletion's inner function")
            << QStringLiteral("SELECT lmrk_change_deletion((SELECT MIN(id) FROM downloads), 'purged', 'forged', 'h', 'u')") << denied;
        // Dropping a table is refused with "must be owner", not "permission denied".
        QTest::newRow("the trail dropped") << QStringLiteral("DROP TABLE events") << QStringLiteral("must be owner");
        // Replacing one of the owner's functions is refused.
        QTest::newRow("a function replaced")
            << QStringLiteral("CREATE OR REPLACE FUNCTION lmrk_delete(bigint, text, text, text) RETURNS boolean LANGUAGE sql AS 'SELECT true'")
            << denied;
        // Taking on the owner's role or session is refused.
        QTest::newRow("the owner's role taken on") << QStringLiteral("SET ROLE %1").arg(PostgresServer::kUser) << denied;
        QTest::newRow("the owner's session taken on") << QStringLiteral("SET SESSION AUTHORIZATION %1").arg(PostgresServer::kUser) << denied;
    }
    void aPcRoleChangesNoRow()
    {
        QFETCH_GLOBAL(bool, pcRole);
        // Only the PostgreSQL row with a PC's role.
        if (!onPostgres() || !pcRole)
            QSKIP("a PC's own role on PostgreSQL; on SQLite the file's user may do anything");
        QFETCH(QString, statement);
        QFETCH(QString, refusal);
        keep(filesOf(QStringLiteral("LR-0001"), {3}));
        // Connects as the owner, the default role, in spite of the name of the row's archive.
        const RawDatabase owner(m_archive);
        // The trail's hashes in order, to show it is unchanged after the attempt.
        const QString trail = owner.value(QStringLiteral("SELECT string_agg(hash, ',' ORDER BY seq) FROM events"));
        // The statement runs as the PC's role.
        const QString refused = RawDatabase(m_archive, m_archive.user).refusal(statement);
        // "done" in the message means the statement was not refused at all.
        QVERIFY2(refused.contains(refusal), qPrintable(refused.isEmpty() ? QStringLiteral("done") : refused));
        QCOMPARE(owner.value(QStringLiteral("SELECT string_agg(hash, ',' ORDER BY seq) FROM events")), trail);
        QCOMPARE(owner.rows(QStringLiteral("downloads")), 1);
        // The trail, the download count and the check are all as before.
        QCOMPARE(Archive(m_archive).check(), QStringList());
    }

    // What a PC's role may call stamps its own role and the server's clock, whatever it
    // passes and whatever its session sets: a time zone of its own, a table of the
    // trail's name in its own temporary schema.
    void forgingWhoOrWhenIsImpossible()
    {
        QFETCH_GLOBAL(bool, pcRole);
        // Only the PostgreSQL row with a PC's role.
        if (!onPostgres() || !pcRole)
            QSKIP("a PC's own role on PostgreSQL");
        const qint64 id = keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const RawDatabase pc(m_archive, m_archive.user);
        // The session sets its own time zone, and a temporary table and view named like the
        // archive's, which a function that looked up names in the session's path could take
        // instead.
        QVERIFY(pc.exec(QStringLiteral("SET TIME ZONE 'Pacific/Kiritimati'")));
        QVERIFY(pc.exec(QStringLiteral("CREATE TEMPORARY TABLE events (LIKE public.events)")));
        QVERIFY(pc.exec(QStringLiteral("CREATE TEMPORARY VIEW deleted_downloads AS SELECT %1::bigint AS download_id").arg(id)));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The call passes a forged reason, host and user, with the owner's role as the user.
        QCOMPARE(pc.value(QStringLiteral("SELECT lmrk_delete(%1, 'forged', 'the owner''s PC', '%2')").arg(id).arg(PostgresServer::kUser)),
                 QStringLiteral("true"));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        // The temporary table stayed empty, so the deletion went to the real trail.
        QCOMPARE(pc.rows(QStringLiteral("pg_temp.events")), 0);
        const audit::Event deleted = Archive(m_archive).auditTrail({id, {}}).constLast();
        QCOMPARE(deleted.action, QStringLiteral("deleted"));
        // The role recorded is the connection's, while the user field keeps what was passed.
        QCOMPARE(deleted.role, m_archive.user); // the PC may say which PC, never which role
        QCOMPARE(deleted.user, PostgresServer::kUser);
        const QDateTime when = QDateTime::fromString(deleted.utc, Qt::ISODateWithMs);
        // The time is the server's, within a second of the test's clock, whatever the session's
        // zone.
        QVERIFY2(when >= before && when <= after, qPrintable(deleted.utc));
        QCOMPARE(Archive(m_archive).download(id)->deletedBy, m_archive.user);
        // A stored event is written once per download, and a deletion needs a reason.
        QVERIFY(pc.refusal(QStringLiteral("SELECT lmrk_stored(%1, 'h', 'u')").arg(id)).contains(QStringLiteral("already stored")));
        QVERIFY(pc.refusal(QStringLiteral("SELECT lmrk_restore(%1, ' ', 'h', 'u')").arg(id)).contains(QStringLiteral("a reason is needed")));
        QCOMPARE(Archive(m_archive).check(), QStringList());
    }

    // Delete, list --deleted, restore and purge from the command line: who deleted and
    // when, the download back whole, and a purge only by the owner.
    void deletionsFromTheCommandLine()
    {
        const qint64 a = keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const qint64 b = keep(filesOf(QStringLiteral("LR-0002"), {4}));
        // A command's exit code and output; -1 means it did not finish normally within a minute.
        struct Run
        {
            int exitCode = -1;
            QString out;
            QString err;
        };
        const auto run = [](const QStringList &arguments) {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), QStringList{QStringLiteral("archive")} + arguments);
            // Standard input is closed, so the program asks nothing.
            process.closeWriteChannel(); // standard input is no terminal: nothing is asked
            Run out;
            if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
                out.exitCode = process.exitCode();
            out.out = QString::fromLocal8Bit(process.readAllStandardOutput());
            out.err = QString::fromLocal8Bit(process.readAllStandardError());
            return out;
        };
        // The ids the command line lists in JSON with the given options.
        const auto listedIds = [&run](const QStringList &options) {
            const Run list = run(QStringList{QStringLiteral("list"), QStringLiteral("--json")} + options);
            QList<qint64> ids;
            for (const QJsonValue &d : QJsonDocument::fromJson(list.out.toUtf8()).array())
                ids << d.toObject().value(QStringLiteral("id")).toInteger();
            return ids;
        };
        const QString idB = QString::number(b);
        // Who deletion records: the role on PostgreSQL, the system account on SQLite.
        const QString who = onPostgres() ? m_archive.user : accountName();

        const QString reason = QStringLiteral("--reason=") + kReason;
        const Run deleted = run({QStringLiteral("delete"), idB, reason});
        QCOMPARE(deleted.exitCode, 0);
        // Deleting prints how to bring it back.
        QCOMPARE(deleted.out, QStringLiteral("Download %1 is marked deleted; 'lmrk-cli archive restore %1' brings it back\n").arg(b));
        QCOMPARE(listedIds({}), QList<qint64>{a});
        const Run shown = run({QStringLiteral("show"), idB});
        // Showing a deleted download exits 5 with who deleted it and the restore command.
        QCOMPARE(shown.exitCode, 5);
        QVERIFY2(shown.err.startsWith(QStringLiteral("lmrk-cli: download %1 was deleted by %2 on ").arg(idB, who))
                     && shown.err.endsWith(QStringLiteral("; 'lmrk-cli archive restore %1' brings it back\n").arg(b)),
                 qPrintable(shown.err));
        // Deleting it again exits 5.
        QCOMPARE(run({QStringLiteral("delete"), idB, reason}).exitCode, 5);

        const Run listDeleted = run({QStringLiteral("list"), QStringLiteral("--deleted"), QStringLiteral("--json")});
        QCOMPARE(listDeleted.exitCode, 0);
        const QJsonArray gone = QJsonDocument::fromJson(listDeleted.out.toUtf8()).array();
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.at(0).toObject().value(QStringLiteral("id")).toInteger(), b);
        QCOMPARE(gone.at(0).toObject().value(QStringLiteral("deletedBy")).toString(), who);
        const QDateTime when = QDateTime::fromString(gone.at(0).toObject().value(QStringLiteral("deleted")).toString(), Qt::ISODate);
        // The deletion time is within ten minutes of now.
        QVERIFY(when.isValid() && qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        const Run table = run({QStringLiteral("list"), QStringLiteral("--deleted")});
        // The table has a header and one row, so two line ends.
        QVERIFY2(table.out.startsWith(QStringLiteral("ID")) && table.out.contains(QStringLiteral(" LR-0002 ")) && table.out.contains(who)
                     && table.out.count(QLatin1Char('\n')) == 2,
                 qPrintable(table.out));

        const Run restored = run({QStringLiteral("restore"), idB, reason});
        QCOMPARE(restored.exitCode, 0);
        QCOMPARE(listedIds({}), (QList<qint64>{a, b}));
        QCOMPARE(listedIds({QStringLiteral("--deleted")}), QList<qint64>{});
        // Restoring twice exits 5 the second time.
        QCOMPARE(run({QStringLiteral("restore"), idB, reason}).exitCode, 5);

        QCOMPARE(run({QStringLiteral("delete"), idB, reason}).exitCode, 0);
        const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        // A PC's role cannot purge; the settings then switch to the owner for the purge that
        // follows.
        if (m_archive.user != owner().user) {
            const Run refused = run({QStringLiteral("purge"), QStringLiteral("--before"), tomorrow});
            QCOMPARE(refused.exitCode, 5);
            QCOMPARE(refused.err, QStringLiteral("lmrk-cli: cannot remove deleted downloads from %1: only the owner of its tables (the role "
                                                 "%2) can remove downloads for good\n")
                                      .arg(m_archive.where(), owner().user));
            QCOMPARE(listedIds({QStringLiteral("--deleted")}), QList<qint64>{b});
            useArchive(owner());
        }
        const Run purged = run({QStringLiteral("purge"), QStringLiteral("--before"), tomorrow});
        QCOMPARE(purged.exitCode, 0);
        // The purge removes the one deleted download and its file; a's file is left.
        QCOMPARE(purged.out, QStringLiteral("1 deleted downloads removed for good\n"));
        QCOMPARE(listedIds({QStringLiteral("--deleted")}), QList<qint64>{});
        QCOMPARE(listedIds({}), QList<qint64>{a});
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("files")), 1);
        const Run gonePurged = run({QStringLiteral("restore"), idB, reason});
        QCOMPARE(gonePurged.exitCode, 5);
        // A purged download is no longer found.
        QCOMPARE(gonePurged.err, QStringLiteral("lmrk-cli: the archive has no download %1; 'lmrk-cli archive list' shows the IDs it has\n").arg(b));
        // "yesterday" is no date the option takes, so the command exits with 1.
        QCOMPARE(run({QStringLiteral("purge"), QStringLiteral("--before"), QStringLiteral("yesterday")}).exitCode, 1);
    }

    // Delete, restore and delete again, each with its reason, from the command line: the
    // audit trail shows all three after the store, with the role, the PC and the server's
    // time, and the download's state and who follow the last of them.
    void deleteRestoreDeleteLeavesEveryEvent()
    {
        const qint64 a = keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const qint64 b = keep(filesOf(QStringLiteral("LR-0002"), {4}));
        // Returns the exit code, or -1 when it did not finish normally; the output is copied when
        // asked for.
        const auto run = [](const QStringList &arguments, QByteArray *out = nullptr) {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), QStringList{QStringLiteral("archive")} + arguments);
            process.closeWriteChannel();
            if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
                return -1;
            if (out)
                *out = process.readAllStandardOutput();
            return process.exitCode();
        };
        const QString idB = QString::number(b);
        // The last reason holds double quotes and a character outside ASCII, which must come back
        // as typed.
        const QStringList reasons{QStringLiteral("entered under batch 12; belongs to 13"), QStringLiteral("batch 13 was wrong, not 12"),
                                  QStringLiteral("duplicate of download 7 \"ß\"")};
        // Bounds one second either side, for the event times to fall between.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCOMPARE(run({QStringLiteral("delete"), idB, QStringLiteral("--reason"), reasons.at(0)}), 0);
        QCOMPARE(run({QStringLiteral("restore"), idB, QStringLiteral("--reason"), reasons.at(1)}), 0);
        QCOMPARE(run({QStringLiteral("delete"), idB, QStringLiteral("--reason"), reasons.at(2)}), 0);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        const QString who = onPostgres() ? m_archive.user : accountName();
        QByteArray json;
        QCOMPARE(run({QStringLiteral("audit"), idB, QStringLiteral("--json")}, &json), 0);
        const QJsonArray events = QJsonDocument::fromJson(json).array();
        // The stored event and the three changes.
        QCOMPARE(events.size(), 4);
        const QStringList actions{QStringLiteral("stored"), QStringLiteral("deleted"), QStringLiteral("restored"), QStringLiteral("deleted")};
        qint64 lastSeq = 0;
        QDateTime lastTime = before;
        for (qsizetype k = 0; k < events.size(); ++k) {
            const QJsonObject event = events.at(k).toObject();
            // Every event has exactly these keys, in the sorted order QJsonObject keys come in.
            QCOMPARE(event.keys(), (QStringList{"action", "details", "downloadId", "host", "reason", "role", "seq", "serial", "user", "utc"}));
            QCOMPARE(event.value(QStringLiteral("action")).toString(), actions.at(k));
            // The stored event has no reason; each change has the reason it was given.
            QCOMPARE(event.value(QStringLiteral("reason")).toString(), k == 0 ? QString() : reasons.at(k - 1));
            QCOMPARE(event.value(QStringLiteral("role")).toString(), who);
            QCOMPARE(event.value(QStringLiteral("host")).toString(), QSysInfo::machineHostName());
            QCOMPARE(event.value(QStringLiteral("user")).toString(), accountName());
            QCOMPARE(event.value(QStringLiteral("downloadId")).toInteger(), b);
            QCOMPARE(event.value(QStringLiteral("serial")).toString(), QStringLiteral("LR-0002"));
            // Numbers increase, and times do not go back and come before the upper bound.
            QVERIFY(event.value(QStringLiteral("seq")).toInteger() > lastSeq);
            lastSeq = event.value(QStringLiteral("seq")).toInteger();
            // One fixed form, to the millisecond, in UTC.
            const QString utc = event.value(QStringLiteral("utc")).toString();
            // The time is always written in one form, with milliseconds and a Z.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")).match(utc).hasMatch(), qPrintable(utc));
            const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
            QVERIFY2((k == 0 || time >= lastTime) && time <= after, qPrintable(utc));
            lastTime = time;
        }

        // The state follows the last event: deleted, by whom, when and why.
        const DownloadSummary gone = *Archive(m_archive).download(b);
        QCOMPARE(gone.deletedBy, who);
        // The download's state follows the last event: deleted, by whom, at that event's time and
        // with its reason.
        QCOMPARE(gone.deletedUtc, lastTime);
        QCOMPARE(gone.deletedReason, reasons.at(2));
        QByteArray listed;
        QCOMPARE(run({QStringLiteral("list"), QStringLiteral("--deleted"), QStringLiteral("--json")}, &listed), 0);
        const QJsonObject deletedEntry = QJsonDocument::fromJson(listed).array().at(0).toObject();
        QCOMPARE(deletedEntry.value(QStringLiteral("deletedBy")).toString(), who);
        QCOMPARE(deletedEntry.value(QStringLiteral("deletedReason")).toString(), reasons.at(2));
        QCOMPARE(Archive(m_archive).downloads().size(), 1);
        QCOMPARE(Archive(m_archive).downloads().constFirst().id, a);

        // The instrument's events are its download's; the whole trail has both downloads'.
        QByteArray ofInstrument;
        QCOMPARE(run({QStringLiteral("audit"), QStringLiteral("--serial"), QStringLiteral("LR-0002"), QStringLiteral("--json")}, &ofInstrument), 0);
        // The instrument's trail is its one download's.
        QCOMPARE(QJsonDocument::fromJson(ofInstrument).array(), events);
        QByteArray all;
        QCOMPARE(run({QStringLiteral("audit"), QStringLiteral("--json")}, &all), 0);
        // Both downloads' stored events plus the three changes, and on the PC-role row one more
        // for the grant made in init().
        QCOMPARE(QJsonDocument::fromJson(all).array().size(), 5 + (onPostgres() && m_archive.user != owner().user ? 1 : 0)); // and the PC role's grant
        QByteArray table;
        QCOMPARE(run({QStringLiteral("audit"), idB}, &table), 0);
        const QStringList lines = QString::fromLocal8Bit(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The table has a header and four rows, the last with the last reason and the role.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("SEQ")) && lines.at(4).contains(reasons.at(2)) && lines.at(4).contains(who), qPrintable(lines.join('\n')));
        // An unknown download id exits 5, and the untouched trail checks clean.
        QCOMPARE(run({QStringLiteral("audit"), QStringLiteral("9999")}), 5);
        QCOMPARE(run({QStringLiteral("check")}), 0);
    }

    // The serial reply with its CR and LF in one read, then in two: one instrument, and
    // the second download brings no new file.
    void oneInstrumentWhateverTheFraming()
    {
        // The same listing downloaded twice, once with the serial reply's CR and LF in one read,
        // once split over two.
        for (const bool splitCrLf : {false, true}) {
            SimScenario scenario = unpaced(kTwoFiles);
            scenario.splitCrLf = splitCrLf;
            DownloadRig d(m_settings, scenario);
            const QStringList status = d.download();
            QVERIFY2(status.filter(QStringLiteral("Archive:")).isEmpty(), qPrintable(status.join(QLatin1Char('|'))));
        }
        Archive archive(m_archive);
        // Both framings give one instrument; the second download brings no new file.
        QCOMPARE(archive.serials(), QStringList{QStringLiteral("LR-04711")});
        const QList<DownloadSummary> listed = archive.downloads();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).newFiles, 2);
        QCOMPARE(listed.at(1).newFiles, 0);
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("files")), 2);
    }

    void exitWhileTheListingWaitsStillKeepsWhatCame()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        bool exited = false;
        // File, Exit at the first time-out, while the listing still waits.
        exitAtTheFirstTimeOut(d, exited);
        d.download();
        QVERIFY(exited);
        const QList<DownloadSummary> listed = Archive(m_archive).downloads();
        QCOMPARE(listed.size(), 1);
        // The download is kept, not complete, with one file and the one entry that came before the
        // silence.
        QVERIFY(!listed.first().record.complete());
        QCOMPARE(listed.first().files, 1);
        QCOMPARE(listed.first().entries, 1);
    }

    // File, Exit from the program's own event loop while the listing waits: what came is
    // kept before the program ends when the archive takes it within the last second, and
    // stays pending, said so, when the archive never answers.
    void exitFromTheEventLoopKeepsWhatCame_data()
    {
        QTest::addColumn<bool>("archiveAnswers");
        QTest::newRow("archive answers") << true;
        QTest::newRow("archive never answers") << false;
    }

    void exitFromTheEventLoopKeepsWhatCame()
    {
        QFETCH(bool, archiveAnswers);
        // The silent server is a PostgreSQL archive of its own, so that row is run once.
        if (onPostgres() && !archiveAnswers)
            QSKIP("the silent server is a PostgreSQL archive of its own; once is enough");
        // Made in both rows; only the row where the archive never answers points the settings at
        // it.
        SilentServer server;
        if (!archiveAnswers)
            useArchive(silentArchive(server));
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        if (!archiveAnswers)
            d.rig->session().setLeavingGrace(Worker::kExitGrace); // the program's own last second
        QStringList status;
        bool exited = false;
        exitAtTheFirstTimeOut(d, exited);
        // The status is read while the window still exists, just before the program ends.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { status = d.status(); });
        // The download starts from inside the program's own event loop, as a user's click would.
        QTimer::singleShot(0, d.rig.window.get(), [&] { d.rig->b_readDatalog->click(); });
        // The loop ends with 0 when Exit quits it.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(exited);
        const QString joined = status.join(QLatin1Char('|'));
        if (archiveAnswers) {
            QVERIFY2(status.filter(QStringLiteral("Archive:")).isEmpty(), qPrintable(joined));
            // When the archive answers, nothing waits, and the kept download is the part that
            // came.
            QVERIFY(pendingJournals().isEmpty());
            const QList<DownloadSummary> listed = Archive(m_archive).downloads();
            QCOMPARE(listed.size(), 1);
            QVERIFY(!listed.first().record.complete());
            QCOMPARE(listed.first().files, 1);
            QCOMPARE(listed.first().entries, 1);
        } else {
            // When it never answers, one status line says the wait was stopped and that the
            // download waits to be stored.
            QVERIFY2(status.filter(QStringLiteral("Archive: stopped while waiting for")).size() == 1, qPrintable(joined));
            QVERIFY2(joined.contains(QStringLiteral("the download waits to be stored")), qPrintable(joined));
            // In its journal, or already in this PC's own archive, waiting for the team archive.
            QCOMPARE(pendingJournals().size() + Archive(ArchiveSettings::fromUserSettings().local()).unforwarded().size(), 1);
        }
    }

    void openedDownloadCopiesTheSameBytes()
    {
        QString copied;
        QStringList fileLines;
        {
            // The listing with an entry in slot 0 and a file without entries is downloaded and
            // copied; the rig goes at the end of the block, as after a restart.
            DownloadRig d(m_settings, unpaced(kUnusualListing));
            d.download();
            d.rig->mnuCopyAll->trigger();
            copied = WindowRig::clipboardText();
            fileLines = WindowRig::lines(d.rig->lHeaders);
        }
        QVERIFY(copied.contains(QStringLiteral("Loftmere Datalog file nr:2")));

        WindowRig rig; // as after a restart
        // Leftovers that opening must clear: other clipboard text and an entry of an earlier file.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        rig->LData->addItem(QStringLiteral("an entry of an earlier file"));
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(browser != nullptr && browser->isVisible());
        QVERIFY(settled(browser));
        QCOMPARE(browser->downloadList->topLevelItemCount(), 1);
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        // The browser lists slot 0 and the two files.
        QCOMPARE(browser->fileList->topLevelItemCount(), 3); // slot 0 and two files
        browser->openButton->click();
        QVERIFY(settled(browser));

        const DownloadSummary kept = Archive(m_archive).downloads().first();
        const QStringList status = WindowRig::lines(rig->List1);
        // The status list holds one line naming what was opened.
        QCOMPARE(status, QStringList{QStringLiteral("Opened ") + downloadTitle(kept)});
        QVERIFY2(QRegularExpression(QStringLiteral("^Opened download \\d+ of LR-04711, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")).match(status.first()).hasMatch(),
                 qPrintable(status.first()));
        QCOMPARE(WindowRig::lines(rig->lHeaders), fileLines);
        // The earlier entry is gone, and the serial number is shown without its line end.
        QCOMPARE(rig->LData->count(), 0);
        QCOMPARE(rig->lSerial->text(), QStringLiteral("LR-04711")); // without the line end the reply came with
        QCOMPARE(rig->serial(), QStringLiteral("LR-04711")); // what a CSV export names
        // The window title carries the download's title.
        QCOMPARE(rig->windowTitle(), downloadTitle(kept) + QStringLiteral(" - Loftmere Handheld v.1.0.24"));
        QCOMPARE(rig->ProgressBar1->value(), 0);
        rig->mnuCopyAll->trigger();
        // Copy All gives exactly the text the live download gave, and says so in one message.
        QCOMPARE(WindowRig::clipboardText(), copied);
        QCOMPARE(rig.dialogs.messages, (QStringList{QStringLiteral("LMRK|Copied to Clipboard")}));
    }

    void openWhileADownloadRunsIsRefused()
    {
        // An archived download to open while another runs.
        keep(namedSample(QStringLiteral("two files")));
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        // The browser read it before the download started; it arrives while it runs.
        LogStore read;
        // The archived download is read before the live one starts, as a browser would have done.
        const DownloadSummary kept = Archive(m_archive).load(Archive(m_archive).downloads().first().id, read);
        const auto arrive = [&] { d.rig->showArchivedDownload(read, kept.record.serial, downloadTitle(kept)); };
        // It arrives mid-download and must be refused with a message.
        QTimer::singleShot(300, d.rig.window.get(), arrive);
        const QStringList status = d.download();
        QCOMPARE(d.rig.dialogs.messages, QStringList{QStringLiteral("LMRK|A download is running. Open the archived one when it has ended.")});
        QVERIFY(!status.join(QLatin1Char('|')).contains(QStringLiteral("Opened")));
        // The live store is untouched: one entry in its first file, as far as it got.
        QCOMPARE(d.rig->store().LogFiles[1].Count(), 1); // what the download read, untouched
        // Once the download has ended, the same arrival is shown: three entries.
        arrive();
        QCOMPARE(d.rig->store().LogFiles[1].Count(), 3);
    }

    void browserListsFiltersAndDeletes()
    {
        // An older download with one file, and a newer one two days later with two files, cut
        // short.
        SampleDownload older = sampleDatalog(QStringLiteral("LR-0001"));
        older.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        older.finish(kSampleTime);
        SampleDownload newer = sampleDatalog(QStringLiteral("LR-0002"));
        newer.addFile(3, QStringLiteral("05.03.2006"), 2, 1);
        newer.addFile(4, QStringLiteral("06.03.2006"), 1, 2);
        newer.finish(kSampleTime.addDays(2));
        newer.record.ended = {Outcome::CutShort, QStringLiteral("The LoftReader stopped answering")};
        const qint64 olderId = keep(older);
        const qint64 newerId = keep(newer);

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        // Each row's visible cells joined with "|", for comparing whole rows.
        const auto rows = [browser] {
            QStringList out;
            for (int i = 0; i < browser->downloadList->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < browser->downloadList->columnCount(); ++c)
                    if (!browser->downloadList->isColumnHidden(c))
                        cells << browser->downloadList->topLevelItem(i)->text(c);
                out << cells.join(QLatin1Char('|'));
            }
            return out;
        };
        const QString olderStart = kSampleTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString newerStart = kSampleTime.addDays(2).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // These samples did not say where they were made.
        QCOMPARE(rows(), (QStringList{QString::number(newerId) + QLatin1Char('|') + newerStart
                                          + QStringLiteral("|LR-0002|Datalog|2|2|3|Cut short: The LoftReader stopped answering|unknown|unknown"),
                                      QString::number(olderId) + QLatin1Char('|') + olderStart
                                          + QStringLiteral("|LR-0001|Datalog|1|1|2|Complete|unknown|unknown")}));
        QCOMPARE(browser->archiveInUse->text(), QStringLiteral("Archive: ") + m_archive.where());

        browser->serialFilter->setCurrentIndex(browser->serialFilter->findText(QStringLiteral("LR-0001")));
        // The serial filter picks LR-0001; activated is emitted as a user's choice would.
        emit browser->serialFilter->activated(browser->serialFilter->currentIndex());
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 1);
        QVERIFY(rows().first().contains(QStringLiteral("LR-0001")));
        browser->serialFilter->setCurrentIndex(0);
        emit browser->serialFilter->activated(0);
        // From the day after the older started, only the newer is listed.
        browser->fromDate->setDate(kSampleTime.addDays(1).toLocalTime().date());
        browser->fromEnabled->setChecked(true);
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 1);
        QVERIFY(rows().first().contains(QStringLiteral("LR-0002")));
        // With until also that day, nothing; with from off again, only the older.
        browser->untilDate->setDate(kSampleTime.addDays(1).toLocalTime().date());
        browser->untilEnabled->setChecked(true);
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 0);
        browser->fromEnabled->setChecked(false);
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 1);
        QVERIFY(rows().first().contains(QStringLiteral("LR-0001")));
        browser->untilEnabled->setChecked(false);
        QVERIFY(settled(browser));

        // The top row is the newer; its second file is listed as new.
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        QCOMPARE(browser->selectedId(), newerId);
        QCOMPARE(browser->fileList->topLevelItemCount(), 2);
        QCOMPARE(browser->fileList->topLevelItem(1)->text(1), QStringLiteral("06.03.2006"));
        QCOMPARE(browser->fileList->topLevelItem(1)->text(3), QStringLiteral("new"));

        // The reason prompt gets no answer, so nothing is deleted.
        browser->deleteButton->click(); // no reason given: nothing is deleted
        const DownloadSummary newerKept = *Archive(m_archive).download(newerId);
        // The question names the download and its id, and says how to restore it.
        const QString asked = QStringLiteral("LMRK|Delete %1? It leaves the lists, marked deleted in the audit trail with your name, "
                                             "the time and this reason; Restore... under Show deleted, or lmrk-cli archive restore %2, "
                                             "brings it back.\n\nReason:|")
                                  .arg(downloadTitle(newerKept))
                                  .arg(newerId);
        QCOMPARE(rig.dialogs.prompts, QStringList{asked});
        // Where the chosen download was made: these samples did not say (unknown).
        QCOMPARE(browser->madeBy->text(), QStringLiteral("Host: unknown\nUser: unknown\nRole: %1\nProgram: unknown\nTime zone: unknown\n"
                                                         "Raw lines SHA-256: %2")
                                              .arg(onPostgres() ? m_archive.user : QStringLiteral("none (an SQLite archive)"), newerKept.rawSha256));
        QCOMPARE(browser->madeBy->textFormat(), Qt::PlainText);
        // The question comes over the browser.
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{browser}); // the question comes over the browser, not the main window
        QCOMPARE(rows().size(), 2);
        // The reason's surrounding spaces are taken off: the archive keeps kReason.
        rig.dialogs.answers = QStringList{QStringLiteral("  ") + kReason + QStringLiteral(" ")};
        browser->deleteButton->click();
        QCOMPARE(rig.dialogs.prompts, (QStringList{asked, asked}));
        // Gone from the list at once, before the archive has answered.
        QCOMPARE(rows().size(), 1);
        QVERIFY(!rows().first().startsWith(QString::number(newerId) + QLatin1Char('|')));
        QCOMPARE(browser->fileList->topLevelItemCount(), 0);
        QCOMPARE(browser->selectedId(), 0);
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 1);
        QCOMPARE(browser->fileList->topLevelItemCount(), 0);
        QVERIFY(!browser->openButton->isEnabled());
        QCOMPARE(Archive(m_archive).downloads().first().id, olderId);
        // Kept, marked deleted: its files stay until the owner purges it.
        QVERIFY(Archive(m_archive).download(newerId)->deletedUtc.isValid());
        QCOMPARE(Archive(m_archive).download(newerId)->deletedReason, kReason);
        // Marked deleted only: all three files stay.
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("files")), 3);
        QCOMPARE(browser->problem->text(), QString());

        // What another program stores shows after Refresh, or F5.
        keep(newer);
        QCOMPARE(rows().size(), 1);
        browser->refreshButton->click();
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 2);
        keep(older);
        // F5 reaches the browser only while it is the active window.
        browser->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(browser));
        QTest::keySequence(browser->windowHandle(), QKeySequence(Qt::Key_F5));
        QVERIFY(settled(browser));
        QCOMPARE(rows().size(), 3);
    }

    // Audit trail... shows the chosen download's events, and once it is deleted (with the
    // reason Delete asked for) the chosen instrument's: role, PC, time and reason each in
    // its cell as plain text, in a dialog of the browser's own.
    void browserShowsTheAuditTrail()
    {
        const QString serial = QStringLiteral("LR-0002");
        // c is stored before b, both of LR-0002; b is then deleted and restored.
        keep(filesOf(QStringLiteral("LR-0001"), {3}));
        const qint64 c = keep(filesOf(serial, {5}));
        const qint64 b = keep(filesOf(serial, {4}));
        const QStringList reasons{QStringLiteral("wrong batch"), QStringLiteral("right batch after all"),
                                  QStringLiteral("<b>not bold</b> & kept as typed")};
        QVERIFY(Archive(m_archive).markDeleted(b, reasons.at(0)));
        QVERIFY(Archive(m_archive).restore(b, reasons.at(1)));
        const QString who = onPostgres() ? m_archive.user : accountName();

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        // With nothing chosen, Audit trail... is disabled; b, the newest, is at the top.
        QVERIFY(!browser->auditButton->isEnabled()); // nothing chosen
        QCOMPARE(listedIds(browser).constFirst(), QString::number(b));
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        QSignalSpy shown(browser, &ArchiveBrowser::auditTrailShown);
        browser->auditButton->click();
        QVERIFY(shown.wait(20000));
        const auto cells = [](const AuditTrailDialog *dialog) {
            QList<QStringList> rows;
            for (int i = 0; i < dialog->eventList->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = dialog->eventList->topLevelItem(i);
                QStringList row;
                for (int column = 0; column < dialog->eventList->columnCount(); ++column)
                    row << item->text(column);
                rows << row;
            }
            return rows;
        };
        const QList<audit::Event> trail = Archive(m_archive).auditTrail({b, {}});
        // Each row: number, local time, role, host, account, action, download, serial, reason, and
        // an empty last cell.
        const auto expectedRow = [&](const audit::Event &event) {
            return QStringList{QString::number(event.seq),
                               QDateTime::fromString(event.utc, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               who, QSysInfo::machineHostName(), accountName(), event.action, QString::number(*event.downloadId), serial,
                               event.reason, QString()};
        };
        // takeFirst() empties the spy, so the next wait is for the next dialog.
        auto *ofDownload = shown.takeFirst().constFirst().value<AuditTrailDialog *>();
        QCOMPARE(ofDownload->parentWidget(), browser);
        QVERIFY(ofDownload->windowTitle().startsWith(QStringLiteral("Audit trail of download %1 of %2").arg(b).arg(serial)));
        // b's three events, the restore with its reason.
        QCOMPARE(cells(ofDownload), (QList<QStringList>{expectedRow(trail.at(0)), expectedRow(trail.at(1)), expectedRow(trail.at(2))}));
        QCOMPARE(cells(ofDownload).at(2).at(8), reasons.at(1));
        ofDownload->close();

        // b is deleted with a reason holding markup.
        rig.dialogs.answers = QStringList{reasons.at(2)};
        browser->deleteButton->click();
        QVERIFY(settled(browser));
        QVERIFY(!listedIds(browser).contains(QString::number(b)));
        // With the instrument chosen and no download, the trail is the instrument's.
        browser->serialFilter->setCurrentIndex(browser->serialFilter->findText(serial));
        emit browser->serialFilter->activated(browser->serialFilter->currentIndex());
        QVERIFY(settled(browser));
        QVERIFY(browser->downloadList->currentItem() == nullptr);
        QVERIFY(browser->auditButton->isEnabled());
        browser->auditButton->click();
        QVERIFY(shown.wait(20000));
        auto *ofInstrument = shown.takeFirst().constFirst().value<AuditTrailDialog *>();
        QCOMPARE(ofInstrument->windowTitle(), QStringLiteral("Audit trail of %1").arg(serial));
        const QList<audit::Event> after = Archive(m_archive).auditTrail({{}, serial});
        // c's store, b's store, b deleted, restored and deleted again: five events.
        QCOMPARE(after.size(), 5);
        QCOMPARE(after.at(0).downloadId, std::optional<qint64>(c));
        QList<QStringList> expected;
        for (const audit::Event &event : after)
            expected << expectedRow(event);
        QCOMPARE(cells(ofInstrument), expected);
        QCOMPARE(expected.constLast().mid(5, 1) + expected.constLast().mid(8, 1), (QStringList{QStringLiteral("deleted"), reasons.at(2)}));
        // Chosen, an event reads in full, its reason as typed.
        ofInstrument->eventList->setCurrentItem(ofInstrument->eventList->topLevelItem(4));
        QVERIFY(ofInstrument->chosenEvent->toPlainText().contains(QStringLiteral("Reason: ") + reasons.at(2)));
        QCOMPARE(Archive(m_archive).download(b)->deletedReason, reasons.at(2));
    }

    // Show deleted lists the downloads marked deleted, where each was made, when it was
    // deleted, by whom and why (as typed, never markup); Restore... asks for a reason (none
    // restores nothing) and brings the chosen one back, an event in its audit trail.
    void browserShowsDeletedAndRestores()
    {
        // A download with a host and a user holding markup.
        SampleDownload made = filesOf(QStringLiteral("LR-0001"), {3});
        made.record.provenance.host = QStringLiteral("bench-pc-7");
        made.record.provenance.user = QStringLiteral("<i>mara</i>");
        const qint64 kept = keep(filesOf(QStringLiteral("LR-0002"), {4}));
        const qint64 gone = keep(made);
        const QString why = QStringLiteral("<b>wrong</b> batch & shelf");
        QVERIFY(Archive(m_archive).markDeleted(gone, why));
        const QString who = onPostgres() ? m_archive.user : accountName();

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        QCOMPARE(listedIds(browser), QStringList{QString::number(kept)});
        // Without Show deleted, the deletion columns are hidden and Restore... is disabled with
        // its tooltip.
        for (ListColumn column : {ListColumn::Deleted, ListColumn::DeletedBy, ListColumn::Reason})
            QVERIFY(browser->downloadList->isColumnHidden(int(column)));
        QVERIFY(!browser->restoreButton->isEnabled());
        QCOMPARE(browser->restoreButton->toolTip(), QStringLiteral("Show deleted lists the downloads that can be restored"));

        // Show deleted lists the one deleted download, with every column shown.
        browser->showDeleted->setChecked(true);
        QVERIFY(settled(browser));
        QCOMPARE(listedIds(browser), QStringList{QString::number(gone)});
        const DownloadSummary deleted = *Archive(m_archive).download(gone);
        QTreeWidgetItem *row = browser->downloadList->topLevelItem(0);
        const auto cell = [row](ListColumn column) { return row->text(int(column)); };
        QCOMPARE(cell(ListColumn::Host), QStringLiteral("bench-pc-7"));
        QCOMPARE(cell(ListColumn::User), QStringLiteral("<i>mara</i>"));
        QCOMPARE(cell(ListColumn::Deleted), deleted.deletedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(cell(ListColumn::DeletedBy), who);
        // The reason, markup included, is shown as plain text and in its tooltip.
        QCOMPARE(cell(ListColumn::Reason), why);
        QCOMPARE(row->toolTip(int(ListColumn::Reason)), why);
        for (ListColumn column : {ListColumn::Host, ListColumn::User, ListColumn::Deleted, ListColumn::DeletedBy, ListColumn::Reason})
            QVERIFY(!browser->downloadList->isColumnHidden(int(column)));
        QCOMPARE(browser->downloadList->headerItem()->text(int(ListColumn::Reason)), QStringLiteral("Reason"));
        // lmrk-cli lists the same cells, and says in JSON where the download was made.
        const auto cli = [](const QStringList &arguments) {
            QProcess process;
            process.start(QStringLiteral(LMRK_CLI_PROGRAM), QStringList{QStringLiteral("archive"), QStringLiteral("list"),
                                                                        QStringLiteral("--deleted")} + arguments);
            process.waitForFinished(60000);
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        QStringList shownCells;
        for (ListColumn column : {ListColumn::Id, ListColumn::Started, ListColumn::Instrument, ListColumn::Listing, ListColumn::Entries,
                                  ListColumn::Deleted, ListColumn::DeletedBy, ListColumn::Reason})
            shownCells << cell(column);
        // The command line's table row, split on runs of two or more spaces, holds the same cells.
        const QStringList table = cli({}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 2);
        QCOMPARE(table.at(1).split(QRegularExpression(QStringLiteral(" {2,}"))), shownCells);
        const QJsonObject json = QJsonDocument::fromJson(cli({QStringLiteral("--json")}).toUtf8()).array().at(0).toObject();
        QCOMPARE(json.value(QStringLiteral("host")).toString(), QStringLiteral("bench-pc-7"));
        QCOMPARE(json.value(QStringLiteral("user")).toString(), QStringLiteral("<i>mara</i>"));

        browser->downloadList->setCurrentItem(row);
        QVERIFY(settled(browser));
        // A deleted download cannot be opened or deleted; Restore... can.
        QVERIFY(!browser->openButton->isEnabled());
        QVERIFY(!browser->deleteButton->isEnabled());
        QVERIFY(browser->restoreButton->isEnabled());
        // No reason given: nothing is restored.
        browser->restoreButton->click(); // no reason given: nothing is restored
        const QString asked = QStringLiteral("LMRK|Restore %1? It comes back into the lists, restored in the audit trail with your "
                                             "name, the time and this reason.\n\nReason:|")
                                  .arg(downloadTitle(deleted));
        QCOMPARE(rig.dialogs.prompts, QStringList{asked});
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{browser});
        QVERIFY(Archive(m_archive).download(gone)->deletedUtc.isValid());
        QCOMPARE(listedIds(browser), QStringList{QString::number(gone)});

        const QString because = QStringLiteral("the batch was right after all");
        // The reason's surrounding spaces are taken off.
        rig.dialogs.answers = QStringList{QStringLiteral(" ") + because + QStringLiteral(" ")};
        browser->restoreButton->click();
        // Gone from the deleted list at once, and the trail's last event is the restore with its
        // reason.
        QCOMPARE(listedIds(browser), QStringList()); // gone from the deleted at once
        QVERIFY(settled(browser));
        QCOMPARE(listedIds(browser), QStringList());
        QCOMPARE(browser->problem->text(), QString());
        QVERIFY(!Archive(m_archive).download(gone)->deletedUtc.isValid());
        const QList<audit::Event> trail = Archive(m_archive).auditTrail({gone, {}});
        QCOMPARE(trail.constLast().action, QStringLiteral("restored"));
        QCOMPARE(trail.constLast().reason, because);

        browser->showDeleted->setChecked(false);
        QVERIFY(settled(browser));
        // Both listed again, the one restored first, stored after the other.
        QCOMPARE(listedIds(browser), (QStringList{QString::number(gone), QString::number(kept)}));
    }

    // History... shows the instrument of the chosen download, else of the one chosen in
    // the filter; with neither, it is disabled and says what to choose.
    void browserHistoryFollowsTheChosenDownload()
    {
        const qint64 other = keep(filesOf(QStringLiteral("LR-0001"), {1, 2}));
        keep(filesOf(QStringLiteral("LR-0002"), {5}));
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        // With neither a download nor an instrument chosen, History... is disabled and says what
        // to choose, in its tooltip and its accessible description.
        QVERIFY(!browser->historyButton->isEnabled());
        QCOMPARE(browser->historyButton->toolTip(), QStringLiteral("Choose a download or an instrument to see the instrument's history"));
        QCOMPARE(browser->historyButton->accessibleDescription(), browser->historyButton->toolTip());

        // The row of the LR-0001 download, found by its id.
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(listedIds(browser).indexOf(QString::number(other))));
        QVERIFY(settled(browser));
        QVERIFY(browser->historyButton->isEnabled());
        QVERIFY2(browser->historyButton->toolTip().startsWith(QStringLiteral("Every file of LR-0001 once")),
                 qPrintable(browser->historyButton->toolTip()));
        QSignalSpy shown(browser, &ArchiveBrowser::historyShown);
        browser->historyButton->click();
        QVERIFY(shown.wait(20000));
        auto *window = shown.constFirst().constFirst().value<lmrk::window::HistoryWindow *>();
        // Its two files, both from that download.
        QCOMPARE(window->fileList->topLevelItemCount(), 2);
        QCOMPARE(window->fileList->topLevelItem(0)->text(4), QString::number(other));

        // With the choice cleared, it is disabled again.
        browser->downloadList->clearSelection();
        QVERIFY(!browser->historyButton->isEnabled());
    }

    // What another program stores or deletes, and a download that starts to wait for the
    // archive, show without Refresh.
    void browserFollowsOtherWriters()
    {
        const qint64 first = keep(namedSample(QStringLiteral("two files")));
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        // Looks every 100 ms, so other writers show quickly.
        browser->setLookInterval(std::chrono::milliseconds(100));
        QVERIFY(settled(browser));
        const auto ids = [browser] {
            QStringList out;
            for (int i = 0; i < browser->downloadList->topLevelItemCount(); ++i)
                out << browser->downloadList->topLevelItem(i)->text(0);
            return out;
        };
        QCOMPARE(ids(), QStringList{QString::number(first)});
        // A wait long enough for many looks on a slow machine.
        constexpr int kPatience = 20000; // many looks, also on a slow machine

        QProcess writer;
        // Another process stores one download.
        writer.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("large"), QStringLiteral("1"), QStringLiteral("5")});
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        const qint64 second = Archive(m_archive).downloads().last().id;
        QVERIFY2(QTest::qWaitFor([&] { return ids().size() == 2; }, kPatience), qPrintable(ids().join(QLatin1Char(' '))));
        // Listed newest first, without Refresh.
        QCOMPARE(ids(), (QStringList{QString::number(second), QString::number(first)}));

        // A deletion by another program leaves the list.
        QVERIFY(Archive(m_archive).markDeleted(first, kReason));
        QVERIFY2(QTest::qWaitFor([&] { return ids() == QStringList{QString::number(second)}; }, kPatience), qPrintable(ids().join(QLatin1Char(' '))));

        // A journal left by another program shows as "pending" at the top.
        makePending(namedSample(QStringLiteral("two files")));
        QVERIFY2(QTest::qWaitFor([&] { return ids() == QStringList{QStringLiteral("pending"), QString::number(second)}; }, kPatience),
                 qPrintable(ids().join(QLatin1Char(' '))));
        QCOMPARE(browser->problem->text(), QString());
    }

    // A download that waits for the archive is listed first as "pending", with its files
    // from its journal; it opens into the window and exports, and cannot be deleted.
    void browserListsAndOpensPendingDownloads()
    {
        // One stored download and one left pending.
        const qint64 stored = keep(namedSample(QStringLiteral("ended by Exit")));
        const SampleDownload waiting = namedSample(QStringLiteral("two files"));
        makePending(waiting);
        QCOMPARE(pendingJournals().size(), 1);
        // As while another program stores it, so that the window's own sync leaves it.
        JournalLock storing;
        QCOMPARE(storing.take(pendingJournals().first()), JournalLock::Taken::Held);
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        QCOMPARE(browser->downloadList->topLevelItemCount(), 2);
        QTreeWidgetItem *pending = browser->downloadList->topLevelItem(0);
        // The pending row shows the time the journal began, "-" for new files, and its outcome.
        const QDateTime journaled = readJournal(pendingJournals().first()).record.startedUtc; // when the journal began
        const QString started = journaled.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(pending->text(0), QStringLiteral("pending"));
        QCOMPARE(pending->text(1), started);
        QCOMPARE(pending->text(5), QStringLiteral("-"));
        QCOMPARE(pending->text(7), QStringLiteral("Complete"));
        QCOMPARE(browser->downloadList->topLevelItem(1)->text(0), QString::number(stored));

        browser->downloadList->setCurrentItem(pending);
        QVERIFY(settled(browser));
        // A pending download has no id; it opens and exports but cannot be deleted.
        QCOMPARE(browser->selectedId(), 0);
        QVERIFY(!browser->deleteButton->isEnabled());
        QVERIFY(browser->openButton->isEnabled());
        QVERIFY(browser->exportButton->isEnabled());
        QStringList files;
        for (int i = 0; i < browser->fileList->topLevelItemCount(); ++i)
            files << browser->fileList->topLevelItem(i)->text(0) + QLatin1Char(' ') + browser->fileList->topLevelItem(i)->text(1);
        // Its files come from the journal.
        QCOMPARE(files, (QStringList{QStringLiteral("3 05.03.2006"), QStringLiteral("4 06.03.2006")}));

        browser->openButton->click();
        QVERIFY(settled(browser));
        const QString title = QStringLiteral("pending download of LR-04711, ") + journaled.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(WindowRig::lines(rig->List1), QStringList{QStringLiteral("Opened ") + title});
        QCOMPARE(rig->windowTitle(), title + QStringLiteral(" - Loftmere Handheld v.1.0.24"));
        // Opened, it fills the window with what the journal holds and stays pending.
        QCOMPARE(storeDifference(rig->store(), waiting.store), QString());
        QCOMPARE(pendingJournals().size(), 1); // opening leaves it waiting
    }

    void browserExportsAsTheCommandLine_data()
    {
        // The sample exported, the save dialog's filter index, the command line's option and the
        // filter's text.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("kind"); // the save dialog's filter
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("filter");
        QTest::newRow("comma CSV") << QStringLiteral("two files") << 0 << QStringLiteral("--csv")
                                   << QStringLiteral("CSV, comma-separated, decimal point (*.csv)");
        // The semicolon CSV uses the locale's decimal separator, named in its filter text.
        QTest::newRow("semicolon CSV") << QStringLiteral("entries before the first header") << 1 << QStringLiteral("--csv-semicolon")
                                       << QStringLiteral("CSV, semicolon-separated, decimal separator \"%1\" (*.csv)").arg(QLocale().decimalPoint());
        QTest::newRow("report") << QStringLiteral("two files") << 2 << QStringLiteral("--report") << QStringLiteral("Report (*.txt)");
        QTest::newRow("debug report") << QStringLiteral("debug listing") << 2 << QStringLiteral("--report")
                                      << QStringLiteral("Debug report (*.txt)");
    }

    // Export... writes what lmrk-cli archive export writes of the same download, byte for
    // byte, under the name and in the folder the window's own save dialogs propose.
    void browserExportsAsTheCommandLine()
    {
        QFETCH(QString, sample);
        QFETCH(int, kind);
        QFETCH(QString, option);
        QFETCH(QString, filter);
        const qint64 id = keep(namedSample(sample));
        QTemporaryDir out;
        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
        QVERIFY(settled(browser));
        // No suffix, so the chosen kind's suffix is added.
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("exported")); // no suffix: the kind's is added
        rig.dialogs.saveFilterAnswer = kind;
        browser->exportButton->click();
        QVERIFY(settled(browser));
        // The filter at the chosen index must have the expected text, the dialog must come over
        // the browser and ask before replacing a file.
        QCOMPARE(rig.dialogs.saveFilters.value(kind), filter);
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{browser});
        QCOMPARE(rig.dialogs.saveReplace, lmrk::window::Dialogs::Replace::Ask);
        // Reports are text files, CSV exports csv.
        const QString suffix = kind == 2 ? QStringLiteral("txt") : QStringLiteral("csv");
        // The suggested name is the serial number and the download's start date, for every kind.
        QCOMPARE(QFileInfo(rig.dialogs.saveSuggested).fileName(),
                 QStringLiteral("LR-04711_%1.csv").arg(kSampleTime.toLocalTime().date().toString(Qt::ISODate)));
        const QString written = rig.dialogs.saveAnswer + QLatin1Char('.') + suffix;
        QCOMPARE(browser->problem->text(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(written));

        QProcess cli;
        const QString expected = out.filePath(QStringLiteral("by-cli"));
        cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("export"), QString::number(id), option, expected});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QVERIFY(!fileBytes(expected).isEmpty());
        // The browser's file is byte for byte the command line's.
        QCOMPARE(fileBytes(written), fileBytes(expected));

        // A file that cannot be written is said so, and nothing else changes.
        rig.dialogs.saveAnswer = out.filePath(QStringLiteral("no-such-folder/exported.") + suffix);
        browser->exportButton->click();
        QVERIFY(settled(browser));
        QVERIFY2(browser->problem->text().startsWith(QStringLiteral("Not Exported: Cannot write ") + rig.dialogs.saveAnswer),
                 qPrintable(browser->problem->text()));
    }

    // The browser asks on threads of its own: an archive that never answers leaves the
    // window's event loop running, says it waits, and then says why it gave up.
    void browserNeverHoldsTheWindow()
    {
        // The silent server is a PostgreSQL archive of its own, so the SQLite row runs it.
        if (onPostgres())
            QSKIP("the silent server is a PostgreSQL archive of its own; once is enough");
        SilentServer server;
        const ArchiveSettings silent = silentArchive(server);
        useArchive(silent);

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        // The window's clock, counted while the browser waits for the archive.
        int ticksWhileReading = 0;
        // Counts ticks of a 50 ms clock on the window's thread while the browser reads.
        QTimer tick;
        tick.setInterval(50);
        connect(&tick, &QTimer::timeout, this, [&] { ticksWhileReading += browser->isReading() ? 1 : 0; });
        tick.start();
        QVERIFY(browser->isVisible());
        QCOMPARE(browser->archiveInUse->text(), QStringLiteral("Archive: ") + silent.where());
        QCOMPARE(browser->problem->text(), QStringLiteral("Reading the archive..."));
        // A refresh while the first read waits still shows that it waits.
        browser->refreshButton->click();
        QCOMPARE(browser->problem->text(), QStringLiteral("Reading the archive..."));
        const QString failure = QStringLiteral("Archive: cannot open ") + silent.where();
        // Every question the browser asked has given up (each waits out its own connect time-out).
        QVERIFY(QTest::qWaitFor([&] { return !browser->isReading(); }, 30000));
        tick.stop();
        QVERIFY2(browser->problem->text().startsWith(failure), qPrintable(browser->problem->text()));
        // A question asked on the window's thread would hold its clock until it gave up.
        QVERIFY2(ticksWhileReading >= 2, qPrintable(QStringLiteral("the window's clock ticked %1 times while the browser waited").arg(ticksWhileReading)));
        QCOMPARE(browser->downloadList->topLevelItemCount(), 0);
    }

    // Settings... shows where the archive is as the user's settings say. Cancel writes
    // nothing, and the dialog opened again shows the settings as they were; OK writes the
    // fields to them, and the browser then lists the archive they name.
    void settingsDialogSavesOnlyOnOk()
    {
        const qint64 stored = keep(namedSample(QStringLiteral("two files")));
        // Another SQLite archive with one download of its own, for the dialog to switch to.
        ArchiveSettings other;
        other.path = m_dir.filePath(QStringLiteral("case-%1/other/archive.sqlite").arg(m_case));
        const SampleDownload elsewhere = namedSample(QStringLiteral("ended by Exit"));
        const qint64 otherId = Archive(other).store(elsewhere.record, elsewhere.store);

        WindowRig rig;
        rig->mnuArchive->trigger();
        ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(settled(browser));
        QCOMPARE(listedIds(browser), QStringList{QString::number(stored)});
        // The settings as they were, for the Cancel pass to compare with.
        const QStringList before = archiveGroup();
        const QByteArray fileBefore = fileBytes(lmrk::settings::UserSettings().fileName());

        // First Cancel, then OK, the same edits both times.
        for (const bool ok : {false, true}) {
            browser->settingsButton->click();
            auto *dialog = browser->findChild<ArchiveSettingsDialog *>();
            QVERIFY(dialog != nullptr);
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->isModal());

            // As the settings file has it, the fields of the other driver disabled.
            QCOMPARE(dialog->driver->currentText(), onPostgres() ? QStringLiteral("Team archive (PostgreSQL)") : QStringLiteral("This PC only"));
            QCOMPARE(dialog->path->text(), onPostgres() ? QString() : m_archive.path);
            QCOMPARE(dialog->path->placeholderText(), defaultPath());
            QCOMPARE(dialog->host->text(), onPostgres() ? m_archive.host : QString());
            QCOMPARE(dialog->port->value(), onPostgres() ? PostgresServer::kPort : 0);
            QCOMPARE(dialog->database->text(), m_archive.database);
            QCOMPARE(dialog->user->text(), m_archive.user);
            for (QWidget *w : std::initializer_list<QWidget *>{dialog->host, dialog->port, dialog->database, dialog->user})
                QCOMPARE(w->isEnabled(), onPostgres());
            QCOMPARE(dialog->path->isEnabled(), !onPostgres());
            QCOMPARE(dialog->browseButton->isEnabled(), !onPostgres());
            // The note says where the PostgreSQL password file goes.
            QVERIFY2(dialog->passwordNote->text().contains(QDir::homePath() + QStringLiteral("/.pgpass")), qPrintable(dialog->passwordNote->text()));

            // A team server typed in, then this PC's other file chosen with Browse...
            dialog->driver->setCurrentIndex(1);
            QVERIFY(dialog->host->isEnabled());
            QVERIFY(!dialog->browseButton->isEnabled());
            dialog->host->setText(QStringLiteral("db.lmrk.example"));
            dialog->port->setValue(5433);
            dialog->database->setText(QStringLiteral("logs"));
            dialog->user->setText(QStringLiteral("field"));
            dialog->driver->setCurrentIndex(0);
            QVERIFY(!dialog->host->isEnabled());
            rig.dialogs.saveAnswer = other.path;
            rig.dialogs.saveReplace = lmrk::window::Dialogs::Replace::Ask;
            dialog->browseButton->click();
            QCOMPARE(rig.dialogs.over.last(), static_cast<QWidget *>(dialog));
            // Browsing to an archive that exists chooses it rather than asking to replace it.
            QCOMPARE(rig.dialogs.saveReplace, lmrk::window::Dialogs::Replace::Silently); // an archive that exists is chosen, not replaced
            QCOMPARE(dialog->path->text(), other.path);

            dialog->buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            // The dialog goes away once closed.
            QVERIFY(QTest::qWaitFor([browser] { return browser->findChild<ArchiveSettingsDialog *>() == nullptr; }, 5000));
            // After Cancel the settings file is unchanged and the browser lists the same archive.
            if (!ok) {
                QCOMPARE(fileBytes(lmrk::settings::UserSettings().fileName()), fileBefore);
                QCOMPARE(archiveGroup(), before);
                QCOMPARE(listedIds(browser), QStringList{QString::number(stored)});
            }
        }
        // Exactly these keys; Enabled as it was, no password.
        QCOMPARE(archiveGroup(), (QStringList{QStringLiteral("Database=logs"), QStringLiteral("Driver=QSQLITE"), QStringLiteral("Enabled=true"),
                                              QStringLiteral("Host=db.lmrk.example"), QStringLiteral("Path=") + other.path,
                                              QStringLiteral("Port=5433"), QStringLiteral("User=field")}));
        const ArchiveSettings saved = ArchiveSettings::fromUserSettings();
        QCOMPARE(saved.where(), other.path);
        QCOMPARE(saved.server(), QStringLiteral("db.lmrk.example:5433"));
        QVERIFY(settled(browser));
        // The browser lists the archive now named.
        QCOMPARE(listedIds(browser), QStringList{QString::number(otherId)});
        QCOMPARE(browser->archiveInUse->text(), QStringLiteral("Archive: ") + other.path);
        QCOMPARE(browser->problem->text(), QString());
    }

    // Test tries the settings as the fields stand, saving nothing and changing nothing in
    // the archive they name, and shows the answer in full: the archive of this row, then
    // what an admin meets (a file that is no database, a database with no archive yet, one
    // that does not exist, the server stopped).
    void settingsDialogTestsWhatItShows()
    {
        keep(namedSample(QStringLiteral("two files")));
        // A browser on its own with scripted dialogs, no main window.
        ScriptedDialogs dialogs;
        ArchiveBrowser browser(dialogs);
        browser.show();
        browser.settingsButton->click();
        auto *dialog = browser.findChild<ArchiveSettingsDialog *>();
        QVERIFY(dialog != nullptr);
        // The settings file's bytes, which no Test may change.
        const QByteArray settingsFile = fileBytes(lmrk::settings::UserSettings().fileName());
        // Empty when the answer is exactly the expected lines; else both texts, for the failure
        // message.
        const auto answerIs = [](const QString &answer, const QStringList &lines) {
            return answer == lines.join(QLatin1Char('\n')) ? QString() : QStringLiteral("answer:\n%1\nexpected:\n%2").arg(answer, lines.join(QLatin1Char('\n')));
        };
        const QString archiveLine = QStringLiteral("It is an LMRK archive of version %1, with 1 download.").arg(schema::kVersion);

        QString answer = testAnswer(dialog);
        if (onPostgres()) {
            // The server's version as the server states it.
            const QString version = RawDatabase(m_archive).value(QStringLiteral("SHOW server_version"));
            const QStringList expected{QStringLiteral("These settings work."),
                                       QStringLiteral("Connected to %1 (server version %2) as the role %3.").arg(m_archive.where(), version, m_archive.user),
                                       archiveLine,
                                       QStringLiteral("Its tables belong to the role %1 (this role may act as it).").arg(PostgresServer::kUser),
                                       QStringLiteral("The role %1 may read and store downloads, and mark them deleted.").arg(m_archive.user)};
            // For a PC's role, the ownership line leaves out that it may act as the owner.
            QStringList forRole = expected;
            forRole[3] = QStringLiteral("Its tables belong to the role %1.").arg(PostgresServer::kUser);
            const QString mismatch = answerIs(answer, m_archive.user == PostgresServer::kUser ? expected : forRole);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

            // An empty database: nothing is made in it by a Test. The owner may set it up; a PC's role may not.
            QString error;
            // An empty database: the owner may set it up; a PC's role may not, and is told who
            // can.
            const QString empty = m_postgres->createDatabase(error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            dialog->database->setText(empty);
            ArchiveSettings emptyArchive = m_archive;
            emptyArchive.database = empty;
            answer = testAnswer(dialog);
            const QString connected = QStringLiteral("Connected to %1 (server version %2) as the role %3.").arg(emptyArchive.where(), version, m_archive.user);
            const QString mismatchEmpty = answerIs(
                answer, m_archive.user == PostgresServer::kUser
                            ? QStringList{QStringLiteral("These settings work."), connected,
                                          QStringLiteral("It holds no archive yet; LMRK sets one up when it first keeps a download.")}
                            : QStringList{QStringLiteral("These settings do not work."), connected,
                                          QStringLiteral("It holds no archive yet, and the role %1 may not create its tables: the role that "
                                                         "owns the database sets it up by opening it once with LMRK (lmrk-cli archive list), "
                                                         "then gives this role its rights (lmrk-cli archive grant %1).")
                                              .arg(m_archive.user)});
            QVERIFY2(mismatchEmpty.isEmpty(), qPrintable(mismatchEmpty));
            // The Test created no table in the empty database.
            QCOMPARE(RawDatabase(emptyArchive).rows(QStringLiteral("pg_tables WHERE schemaname = 'public'")), 0);

            // The server's own words, in full.
            dialog->database->setText(QStringLiteral("no_such_database"));
            answer = testAnswer(dialog);
            ArchiveSettings missing = m_archive;
            missing.database = QStringLiteral("no_such_database");
            QVERIFY2(answer.startsWith(QStringLiteral("These settings do not work.\ncannot open %1: ").arg(missing.where())), qPrintable(answer));
            QVERIFY2(answer.contains(QStringLiteral("database \"no_such_database\" does not exist")), qPrintable(answer));

            // The server stopped; once is enough, on the owner's run.
            dialog->database->setText(m_archive.database);
            // Stopping the server is done once, on the owner's row; the guard restarts it if the
            // test ends early.
            if (m_archive.user == PostgresServer::kUser) {
                bool stopped = false;
                const auto restart = qScopeGuard([&] {
                    if (stopped)
                        m_postgres->start();
                });
                QCOMPARE(m_postgres->stop(), QString());
                stopped = true;
                answer = testAnswer(dialog);
                QVERIFY2(answer.startsWith(QStringLiteral("These settings do not work.\ncannot open %1: ").arg(m_archive.where())), qPrintable(answer));
                // The answer names the missing socket file of the server's port.
                QVERIFY2(answer.contains(QStringLiteral("No such file or directory")) && answer.contains(QStringLiteral(".s.PGSQL.%1").arg(PostgresServer::kPort)),
                         qPrintable(answer));
                QCOMPARE(m_postgres->start(), QString());
                stopped = false;
            }
        } else {
            // On SQLite the file opened and holds the archive with its one download.
            const QString mismatch = answerIs(answer, {QStringLiteral("These settings work."), QStringLiteral("Opened %1.").arg(m_archive.path), archiveLine});
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

            // A file that is no database is said to be one, and left as it was.
            const QString notes = m_dir.filePath(QStringLiteral("case-%1/notes.sqlite").arg(m_case));
            const QByteArray text = QByteArrayLiteral("LR-0001 calibrated 2026-12-01\n").repeated(200);
            {
                QFile file(notes);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write(text), text.size());
            }
            dialog->path->setText(notes);
            answer = testAnswer(dialog);
            const QString mismatchNotes = answerIs(answer, {QStringLiteral("These settings do not work."),
                                                            QStringLiteral("%1 is not a database; it is left unchanged").arg(notes)});
            QVERIFY2(mismatchNotes.isEmpty(), qPrintable(mismatchNotes));
            QCOMPARE(fileBytes(notes), text);

            // A file still to come: nothing is made by a Test. Tested right after another
            // Test, whose answer then never shows.
            const QString future = m_dir.filePath(QStringLiteral("case-%1/new folder/archive.sqlite").arg(m_case));
            // A Test started and at once replaced by another: only the second answers.
            QSignalSpy tested(dialog, &ArchiveSettingsDialog::tested);
            dialog->testButton->click();
            dialog->path->setText(future);
            dialog->testButton->click();
            QVERIFY(tested.wait(20000));
            answer = dialog->answer->toPlainText();
            QCOMPARE(tested.count(), 1);
            QVERIFY(!dialog->isTesting());
            const QString mismatchNew = answerIs(answer, {QStringLiteral("These settings work."),
                                                          QStringLiteral("%1 does not exist yet; LMRK makes it when it first keeps a download.").arg(future)});
            QVERIFY2(mismatchNew.isEmpty(), qPrintable(mismatchNew));
            // The new file's folder was not made by the Test.
            QVERIFY(!QFileInfo::exists(QFileInfo(future).absolutePath()));
        }
        // No Test wrote the settings or changed the archive.
        QCOMPARE(fileBytes(lmrk::settings::UserSettings().fileName()), settingsFile);
        QCOMPARE(Archive(m_archive).downloads().size(), 1);
    }

    void failedArchiveKeepsTheDownloadInTheWindow()
    {
        ArchiveSettings broken = m_archive;
        bool stopped = false;
        // Restarts the server if the test ends before doing so itself.
        const auto restart = qScopeGuard([&] {
            if (stopped)
                m_postgres->start();
        });
        if (onPostgres()) {
            QCOMPARE(m_postgres->stop(), QString());
            stopped = true;
        } else {
            // A folder that cannot be made, even by root: its parent is a file.
            QFile blocker(m_dir.filePath(QStringLiteral("blocker-%1").arg(m_case)));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            broken.path = blocker.fileName() + QStringLiteral("/archive.sqlite");
            useArchive(broken);
        }
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        const QStringList status = d.download();
        // The window reports the download as usual, then one line on the archive's failure.
        QCOMPARE(status.mid(status.size() - 3, 2), (QStringList{QStringLiteral("2 files downloaded."), QStringLiteral("Ready")}));
        const QString expected = onPostgres() ? QStringLiteral("Archive: cannot open %1: ").arg(broken.where())
                                              : QStringLiteral("Archive: cannot create the folder %1 for %2").arg(QFileInfo(broken.path).absolutePath(), broken.where());
        QVERIFY2(status.last().startsWith(expected), qPrintable(status.last()));
        QVERIFY2(status.last().endsWith(QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached")),
                 qPrintable(status.last()));
        // The waiting download holds every line received, serial reply included.
        QCOMPARE(waitingRawLines().size(), kTwoFiles.count('\n') + 1);
        // The window says so in full, not only in the status list.
        QVERIFY(!d.rig->pendingDownloads()->isHidden());
        // The window shows that one download waits.
        QCOMPARE(d.rig->pendingDownloads()->text(), QStringLiteral("1 download waits for the archive"));
        QCOMPARE(d.rig->store().FilesDownloaded, 2);
        QCOMPARE(d.rig->lHeaders->count(), 2);
        d.rig->mnuCopyAll->trigger();
        QVERIFY(WindowRig::clipboardText().contains(QStringLiteral("Loftmere Datalog file nr:4")));

        if (stopped) {
            // The archive is reachable again before the next download.
            QCOMPARE(m_postgres->start(), QString());
            stopped = false;
        }
        // The next download stores the one that waited first, then itself, and says so; the
        // archive's failure goes from the status bar.
        QVERIFY(d.rig->lastFailure()->text().startsWith(expected));
        useArchive(m_archive);
        const QStringList after = d.download();
        const QList<DownloadSummary> stored = Archive(m_archive).downloads();
        QCOMPARE(stored.size(), 2);
        // The waiting download is stored first, so the new one has the higher id; the failure and
        // the pending note go.
        QCOMPARE(after.mid(after.size() - 2), (QStringList{QStringLiteral("Ready"), QStringLiteral("Archived as download %1").arg(stored.at(1).id)}));
        QCOMPARE(d.rig->lastFailure()->text(), QString());
        QVERIFY(d.rig->pendingDownloads()->isHidden());
        QVERIFY(stored.at(0).id < stored.at(1).id);
        QVERIFY(stored.at(0).record.startedUtc <= stored.at(1).record.startedUtc);
        QCOMPARE(pendingJournals(), QStringList());
    }

    void switchedOffStoresNothing()
    {
        // The archive switched off: keeping does nothing and says nothing.
        useArchive(m_archive, false);
        const SampleDownload d = namedSample(QStringLiteral("two files"));
        StatusRecorder status;
        QVERIFY(!lmrk::session::runToEnd(keepDownload(d.record, d.store, status)));
        QCOMPARE(status.lines, QStringList());
        // Switched on again only to read the archive, which holds nothing.
        useArchive(m_archive);
        QCOMPARE(Archive(m_archive).downloads().size(), 0);
    }

    void noListingNothingToKeep()
    {
        SampleDownload d = namedSample(QStringLiteral("two files"));
        // No listing: nothing to keep and nothing said.
        d.record.kind = DownloadRecord::Kind::None;
        StatusRecorder status;
        QVERIFY(!lmrk::session::runToEnd(keepDownload(d.record, d.store, status)));
        QCOMPARE(status.lines, QStringList());
        QCOMPARE(Archive(m_archive).downloads().size(), 0);
    }

    void textFromElsewhereIsRefused_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("line");
        // A character beyond one byte, or a line feed inside a line, is not instrument text.
        QTest::newRow("a character beyond one byte") << QStringLiteral("LR-\u20AC") << QStringLiteral("Datalog ends");
        QTest::newRow("a line feed inside a line") << QStringLiteral("LR-04711") << QStringLiteral("Datalog\nends");
    }
    void textFromElsewhereIsRefused()
    {
        QFETCH(QString, serial);
        QFETCH(QString, line);
        SampleDownload d = namedSample(QStringLiteral("two files"));
        d.record.serial = serial;
        d.record.rawLines << line;
        Archive archive(m_archive);
        // The store throws and leaves nothing.
        QVERIFY_THROWS_EXCEPTION(Failure, archive.store(d.record, d.store));
        QCOMPARE(archive.downloads().size(), 0);
    }

    void writersAtOnceLoseNothing()
    {
        // The tables exist before the writers start.
        Archive created(m_archive); // both writers find the tables there, as on a team's server
        constexpr int kPerWriter = 50;
        runConcurrentWriters(kPerWriter);
        if (QTest::currentTestFailed())
            return;

        // Each sample has its own start time, so downloads are matched by it.
        QMap<QDateTime, DownloadSummary> byStart;
        for (const DownloadSummary &s : created.downloads())
            byStart.insert(s.record.startedUtc, s);
        QCOMPARE(byStart.size(), 2 * kPerWriter);
        for (int k = 0; k < kPerWriter; ++k) {
            int newFiles = 0;
            for (int w = 1; w <= 2; ++w) {
                const SampleDownload expected = concurrentSample(w, k);
                QVERIFY(byStart.contains(expected.record.startedUtc));
                LogStore loaded;
                const DownloadSummary s = created.load(byStart.value(expected.record.startedUtc).id, loaded);
                QCOMPARE(recordDifference(s.record, expected.record), QString());
                QCOMPARE(storeDifference(loaded, expected.store), QString());
                newFiles += s.newFiles;
            }
            // For each pair, three new files: each writer's own, and the shared one once.
            QCOMPARE(newFiles, 3); // each writer's own file, and the shared one once
        }
        // Three distinct files per pair, 150 rows.
        QCOMPARE(RawDatabase(m_archive).rows(QStringLiteral("files")), 3 * kPerWriter);
    }

    void writerKilledWhileStoringLeavesNoPart()
    {
        if (onPostgres())
            QSKIP("the server, not LMRK, recovers from a client that vanished; the SQLite file is the case to prove");
        // Holding the archive open keeps its write-ahead log there to watch.
        Archive created(m_archive); // holds the write-ahead log open, so it can be watched
        QCOMPARE(created.downloads().size(), 0);
        const QString wal = m_archive.path + QStringLiteral("-wal");
        QVERIFY(QFile::exists(wal));
        const qint64 startSize = QFileInfo(wal).size();

        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A writer storing a large download, which prints "storing" as it begins.
        writer.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("large"), QStringLiteral("600"), QStringLiteral("300")});
        QVERIFY(writer.waitForReadyRead(60000) && writer.readLine() == "storing\n");

        // Killed once the uncommitted download has begun to spill into the log.
        QFileSystemWatcher watcher({wal});
        QEventLoop midStore;
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &midStore, [&] {
            if (QFileInfo(wal).size() > startSize + 1024 * 1024)
                midStore.quit();
        });
        QObject::connect(&writer, &QProcess::finished, &midStore, &QEventLoop::quit);
        QTimer::singleShot(120000, &midStore, &QEventLoop::quit);
        midStore.exec();
        // The writer must still be running, or it could not be killed mid-store.
        QVERIFY2(writer.state() == QProcess::Running, "the writer ended before it could be killed in the middle");
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const RawDatabase raw(m_archive);
        // The database is whole, and the uncommitted download left no row.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        for (const QString &table : {QStringLiteral("downloads"), QStringLiteral("files"), QStringLiteral("entries"), QStringLiteral("download_files")})
            QCOMPARE(raw.rows(table), 0);
        // Storing works afterwards.
        QVERIFY(keep(namedSample(QStringLiteral("two files"))) > 0);
        QCOMPARE(created.downloads().size(), 1);
    }

    // With the team archive stopped, archive report, stats and history read this PC's own
    // archive in its place and say so; a download is still named by the team's ID, and
    // one that did not come from this PC is said to be out of reach.
    void reportStatsAndHistoryWorkOffline()
    {
        // An SQLite archive is this PC's own, so only the team rows run this.
        if (!onPostgres())
            QSKIP("an SQLite archive is this PC's own");
        const QString missing = missingTools({QStringLiteral("pdftotext")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QString serial = QStringLiteral("LR-04711");
        const qint64 teamId = keep(filesOf(serial, {1, 2}));
        QVERIFY(teamId > 0);
        const QList<DownloadSummary> local = Archive(m_archive.local()).downloads();
        QCOMPARE(local.size(), 1);
        const qint64 localId = local.constFirst().id;
        // Another PC's download: in the team archive only.
        const SampleDownload other = filesOf(QStringLiteral("LR-09999"), {1});
        // Stored directly in the team archive, so this PC's archive never had it.
        const qint64 elsewhere = Archive(m_archive).store(other.record, other.store);
        // This PC's download is recorded as forwarded under its team id.
        QCOMPARE(Archive(m_archive.local()).forwarded().value(localId), teamId);

        bool stopped = false;
        const auto restart = qScopeGuard([&] {
            if (stopped)
                m_postgres->start();
        });
        QCOMPARE(m_postgres->stop(), QString());
        stopped = true;
        QTemporaryDir out;
        const auto cli = [](const QStringList &arguments) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
            process->waitForFinished(60000);
            return process;
        };
        // The note the command line prints when it reads this PC's archive instead.
        const QString standingIn = QStringLiteral("; reading this PC's own archive %1 instead").arg(m_archive.local().where());
        const QString pdf = out.filePath(QStringLiteral("offline.pdf"));
        const auto report = cli({QStringLiteral("archive"), QStringLiteral("report"), QString::number(teamId), QStringLiteral("--pdf"), pdf});
        const QString reportErr = QString::fromUtf8(report->readAllStandardError());
        QVERIFY2(report->exitCode() == 0 && reportErr.contains(standingIn), qPrintable(reportErr));
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        // The report names the local id of the download it read.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Download: +%1\\n").arg(localId))), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Archive: +") + QRegularExpression::escape(m_archive.local().where()))));

        const auto stats = cli({QStringLiteral("archive"), QStringLiteral("stats"), QString::number(teamId), QStringLiteral("--json")});
        QVERIFY2(stats->exitCode() == 0, stats->readAllStandardError().constData());
        // Stats by the team id find the local copy, with its two files.
        QCOMPARE(QJsonDocument::fromJson(stats->readAllStandardOutput()).object().value(QStringLiteral("files")).toArray().size(), 2);

        const auto history = cli({QStringLiteral("archive"), QStringLiteral("history"), QStringLiteral("--serial"), serial, QStringLiteral("--json")});
        QVERIFY2(history->exitCode() == 0 && QString::fromUtf8(history->readAllStandardError()).contains(standingIn),
                 history->readAllStandardError().constData());
        const QJsonObject files = QJsonDocument::fromJson(history->readAllStandardOutput()).object();
        // The history's six entries come from this PC's copy.
        QCOMPARE(files.value(QStringLiteral("entries")).toInteger(), 6);
        QCOMPARE(files.value(QStringLiteral("files")).toArray().first().toObject().value(QStringLiteral("downloadId")).toInteger(), localId);

        // A download that did not come from this PC is out of reach, with exit 5 and a reason.
        const auto notHere = cli({QStringLiteral("archive"), QStringLiteral("stats"), QString::number(elsewhere)});
        QCOMPARE(notHere->exitCode(), 5);
        QVERIFY2(notHere->readAllStandardError().contains(QStringLiteral("download %1 of the team archive did not come from this PC").arg(elsewhere).toUtf8()),
                 "the reason is not said");
        // --local reads this PC's archive by its own IDs, with or without the team archive.
        const auto byLocalId = cli({QStringLiteral("archive"), QStringLiteral("report"), QStringLiteral("--local"), QString::number(localId),
                                    QStringLiteral("--pdf"), pdf});
        // --local reads this PC's archive without the note.
        QVERIFY2(byLocalId->exitCode() == 0 && !byLocalId->readAllStandardError().contains("instead"), "--local read another archive");
    }

    // A download made while the archive cannot be reached (the server stopped, the file
    // locked by another program) waits; the next window start stores it, once.
    void downloadWhileUnreachableIsStoredAtTheNextStart()
    {
        bool stopped = false;
        const auto restart = qScopeGuard([&] {
            if (stopped)
                m_postgres->start();
        });
        QProcess locker;
        if (onPostgres()) {
            QCOMPARE(m_postgres->stop(), QString());
            stopped = true;
        } else {
            QCOMPARE(Archive(m_archive).downloads().size(), 0);
            // Writes give up after a second while the file is locked.
            shortLockWait(1);
            // A process holds the file locked until told "go".
            locker.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("lock"), m_archive.path});
            QVERIFY(locker.waitForReadyRead(30000) && locker.readLine() == "locked\n");
        }
        QStringList received;
        {
            DownloadRig d(m_settings, unpaced(kTwoFiles));
            const QStringList status = d.download();
            // The last status line says the download waits to be stored.
            QVERIFY2(status.last().startsWith(QStringLiteral("Archive: ")) && status.last().contains(QStringLiteral("waits to be stored")),
                     qPrintable(status.last()));
            received = waitingRawLines();
            QCOMPARE(received.size(), kTwoFiles.count('\n') + 1);
            QCOMPARE(d.rig->pendingDownloads()->text(), QStringLiteral("1 download waits for the archive"));
            if (stopped)
                readsThisPcsDownloadsOffline(d.rig, lmrk::store::LogStore(d.rig->store()));
        }
        if (stopped) {
            QCOMPARE(m_postgres->start(), QString());
            stopped = false;
        } else {
            // The lock is released.
            locker.write("go\n");
            QVERIFY(locker.waitForFinished(30000));
            QCOMPARE(locker.exitCode(), 0);
        }

        // A new window stores what waits when it starts.
        WindowRig started;
        QSignalSpy synced(&started->pendingSync(), &PendingSync::finished);
        QVERIFY(synced.wait(60000));
        // The sync's result comes as the signal's argument: one stored, none left.
        const SyncResult result = synced.constFirst().constFirst().value<SyncResult>();
        QCOMPARE(result.stored, 1);
        QCOMPARE(result.left, 0);
        QCOMPARE(pendingJournals(), QStringList());
        const QList<DownloadSummary> stored = Archive(m_archive).downloads();
        QCOMPARE(stored.size(), 1);
        const DownloadSummary recovered = *Archive(m_archive).download(stored.constFirst().id);
        QCOMPARE(recovered.record.rawLines, received);
        // Stored from its journal, it says where it was made as the live download would.
        QCOMPARE(recovered.record.provenance, Provenance::here(recovered.record.startedUtc));
        // The hash of the serial reply and the listing as sent.
        QCOMPARE(recovered.rawSha256, sha256Hex("LR-04711\r\n" + kTwoFiles));
        QCOMPARE(recovered.role, onPostgres() ? m_archive.user : QString());
        QCOMPARE(outcomeText(stored.constFirst().record.ended), QStringLiteral("Complete"));
        QVERIFY(WindowRig::lines(started->List1).contains(QStringLiteral("Archive: 1 downloads that waited were stored")));
        if (onPostgres()) {
            // This PC's copy records where it went; forwarding again sends nothing.
            const Archive local(m_archive.local());
            const QList<DownloadSummary> kept = local.downloads();
            QCOMPARE(kept.size(), 1);
            // On PostgreSQL this PC's copy records the team id, and a second sync sends nothing.
            QCOMPARE(local.forwarded(), (QHash<qint64, qint64>{{kept.constFirst().id, stored.constFirst().id}}));
            const SyncResult again = storePending(m_archive);
            QCOMPARE(again.stored, 0);
            QCOMPARE(again.left, 0);
            QCOMPARE(Archive(m_archive).downloads().size(), 1);
        }
    }


    // While the archive is slow (a PostgreSQL host whose port accepts and never answers,
    // an SQLite file another program holds locked), the window keeps answering: a clock
    // ticking every 50 ms on its thread never waits long. The download then waits for the
    // archive, which the window says; Cancel ends the wait at once. Once the archive is
    // back, the download is stored, once.
    void windowStaysLiveWhileTheArchiveIsSlow_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("the user waits") << false;
        QTest::newRow("the user cancels the wait") << true;
    }
    void windowStaysLiveWhileTheArchiveIsSlow()
    {
        QFETCH(bool, cancel);
        // A listening socket that is never answered, standing in for a slow PostgreSQL host.
        QTcpServer silent;
        QProcess locker;
        ArchiveSettings slow = m_archive;
        if (onPostgres()) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            slow.host = QStringLiteral("127.0.0.1");
            slow.port = silent.serverPort();
            useArchive(slow);
        } else {
            QCOMPARE(Archive(m_archive).downloads().size(), 0);
            // Longer than the second before the user cancels.
            shortLockWait(3); // longer than the second before the user cancels
            locker.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("lock"), m_archive.path});
            QVERIFY(locker.waitForReadyRead(30000) && locker.readLine() == "locked\n");
        }

        DownloadRig d(m_settings, unpaced(kTwoFiles));
        // The clock, and the user: "Ready" ends the listing, so the archive is being waited
        // for from then on, while the button offers Cancel; a second later the user clicks it.
        QElapsedTimer sinceReady;
        int ticksWhileWaiting = 0;
        QTimer clock;
        clock.setInterval(50);
        // Each tick notes when "Ready" first appears, counts ticks while the button offers Cancel,
        // and after one second of that clicks it if the row cancels.
        QObject::connect(&clock, &QTimer::timeout, d.rig.window.get(), [&] {
            if (!sinceReady.isValid() && WindowRig::lines(d.rig->List1).contains(QStringLiteral("Ready")))
                sinceReady.start();
            const bool waiting = sinceReady.isValid() && d.rig->b_readDatalog->text() == QStringLiteral("Cancel");
            ticksWhileWaiting += waiting ? 1 : 0;
            if (cancel && waiting && sinceReady.elapsed() >= 1000)
                d.rig->b_readDatalog->click();
        });
        clock.start();
        const QStringList status = d.download();
        clock.stop();

        // A wait that held the window's thread would hold its clock until the archive gave up.
        QVERIFY2(ticksWhileWaiting >= 2, qPrintable(QStringLiteral("the window's clock ticked %1 times while the archive was waited for").arg(ticksWhileWaiting)));
        QVERIFY(sinceReady.isValid());
        const QString waits = QStringLiteral("; the download waits to be stored, and is stored once the archive can be reached");
        if (cancel)
            QCOMPARE(status.last(), QStringLiteral("Archive: stopped while waiting for ") + slow.where() + waits);
        QVERIFY2(status.last().startsWith(QStringLiteral("Archive: ")) && status.last().endsWith(waits), qPrintable(status.last()));
        // The failure is shown, the download waits, and the button is back to Read Datalog(s).
        QCOMPARE(d.rig->lastFailure()->text(), status.last());
        QCOMPARE(d.rig->pendingDownloads()->text(), QStringLiteral("1 download waits for the archive"));
        QVERIFY(!d.rig->pendingDownloads()->isHidden());
        QCOMPARE(d.rig->b_readDatalog->text(), QStringLiteral("Read Datalog(s)"));
        QCOMPARE(d.rig->store().FilesDownloaded, 2);
        const QStringList received = waitingRawLines();
        QCOMPARE(received.size(), kTwoFiles.count('\n') + 1);

        // The archive is back: the download is stored, once, as it came. A wait that was
        // cancelled may still hold the journal until its connection gives up.
        if (onPostgres()) {
            useArchive(m_archive);
        } else {
            locker.write("go\n");
            QVERIFY(locker.waitForFinished(30000));
        }
        // A cancelled wait may hold the journal until its connection gives up, so the sync is
        // retried up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(storePending(m_archive).left == 0 && pendingJournals().isEmpty(), 30000);
        QCOMPARE(pendingJournals(), QStringList());
        const QList<DownloadSummary> stored = Archive(m_archive).downloads();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(Archive(m_archive).download(stored.constFirst().id)->record.rawLines, received);
    }

    // Programs that store the same pending downloads at once store each of them once,
    // oldest first.
    void syncsAtOnceStoreEachOnce()
    {
        constexpr int kPending = 12;
        // Twelve journals waiting.
        for (int k = 0; k < kPending; ++k)
            makePending(concurrentSample(1, k));
        QCOMPARE(pendingJournals().size(), kPending);

        std::vector<std::unique_ptr<QProcess>> syncs;
        // Three sync processes, each ready before any starts.
        for (int w = 0; w < 3; ++w) {
            syncs.push_back(std::make_unique<QProcess>());
            syncs.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            syncs.back()->start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("sync")});
            QVERIFY(syncs.back()->waitForReadyRead(30000) && syncs.back()->readLine() == "ready\n");
        }
        for (const auto &sync : syncs)
            sync->write("go\n");
        int stored = 0;
        for (const auto &sync : syncs) {
            QVERIFY(sync->waitForFinished(120000));
            QCOMPARE(sync->exitCode(), 0);
            // Each prints how many it stored as its first word.
            stored += sync->readAll().trimmed().split(' ').value(0).toInt();
        }
        // The counts add up to at least twelve, while exactly twelve downloads with twelve
        // distinct ids are stored.
        QVERIFY2(stored >= kPending, qPrintable(QString::number(stored)));
        QCOMPARE(pendingJournals(), QStringList());
        const RawDatabase raw(m_archive);
        QCOMPARE(raw.rows(QStringLiteral("downloads")), kPending);
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(DISTINCT download_uuid) FROM downloads")).toInt(), kPending);
        if (onPostgres()) {
            // Through this PC's own archive, each forwarded once and recorded with the team archive's id.
            const Archive local(m_archive.local());
            QCOMPARE(local.downloads().size(), kPending);
            const QHash<qint64, qint64> forwarded = local.forwarded();
            QCOMPARE(forwarded.size(), kPending);
            // On PostgreSQL each team download is recorded once among this PC's forwarded ids.
            for (const DownloadSummary &team : Archive(m_archive).downloads())
                QVERIFY(std::ranges::count(forwarded, team.id) == 1);
        }
    }

    // A sync killed while it forwards this PC's downloads: whatever it had done, the next
    // one forwards the rest, and the team archive has each download once.
    void killedWhileForwardingLosesNothing()
    {
        if (!onPostgres())
            QSKIP("only a team archive is forwarded to");
        constexpr int kWaiting = 24;
        {
            // The owner sets up the team archive; twenty-four downloads wait in this PC's archive.
            const Archive setUp(owner()); // the team archive's tables, as its owner made them
            Archive local(m_archive.local());
            for (int k = 0; k < kWaiting; ++k) {
                const SampleDownload d = concurrentSample(1, k);
                // Each with a fixed id, k padded to twelve digits: k 5 ends "000000000005".
                local.store(d.record, d.store, QStringLiteral("0000feed-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0')));
            }
        }
        QProcess sync;
        sync.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sync.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("sync")});
        QVERIFY(sync.waitForReadyRead(30000) && sync.readLine() == "ready\n");
        sync.write("go\n");
        const RawDatabase team(m_archive);
        // Killed once the first team row is there, or when the sync has ended.
        QVERIFY(QTest::qWaitFor([&] { return team.rows(QStringLiteral("downloads")) > 0 || sync.state() == QProcess::NotRunning; }, 60000));
        sync.kill();
        QVERIFY(sync.waitForFinished(30000));
        // This PC's record of forwarded downloads is never ahead of the team archive.
        QVERIFY(Archive(m_archive.local()).forwarded().size() <= team.rows(QStringLiteral("downloads")));

        // The next sync forwards the rest: twenty-four downloads, each once.
        const SyncResult rest = storePending(m_archive);
        QCOMPARE(rest.failure, QString());
        QCOMPARE(rest.left, 0);
        QCOMPARE(team.rows(QStringLiteral("downloads")), kWaiting);
        QCOMPARE(team.value(QStringLiteral("SELECT COUNT(DISTINCT download_uuid) FROM downloads")).toInt(), kWaiting);
        const QHash<qint64, qint64> forwarded = Archive(m_archive.local()).forwarded();
        QCOMPARE(forwarded.size(), kWaiting);
        // No team id is recorded twice.
        QCOMPARE(QSet<qint64>(forwarded.cbegin(), forwarded.cend()).size(), kWaiting);
    }

    // A program killed after the team archive committed a download but before this PC's
    // archive recorded it: the next run finds it there under its id and only records it.
    // A download kept here without an id (by an older LMRK) is given one, and so sent once.
    void forwardingCutShortSendsNothingTwice()
    {
        if (!onPostgres())
            QSKIP("only a team archive is forwarded to");
        const SampleDownload sent = concurrentSample(1, 1);
        const SampleDownload older = concurrentSample(1, 2);
        Archive local(m_archive.local());
        const QString uuid = QStringLiteral("7b0c3f52-0d7e-4f5e-9a64-6f1d2c3b4a59");
        // One download stored here with a known id, one without.
        const qint64 sentHere = local.store(sent.record, sent.store, uuid);
        const qint64 olderHere = local.store(older.record, older.store);
        // The first is already in the team archive under the same id, as if a killed program had
        // sent it.
        const qint64 sentThere = Archive(m_archive).store(sent.record, sent.store, uuid);
        QCOMPARE(local.unforwarded(), (QList<qint64>{sentHere, olderHere}));

        const SyncResult first = storePending(m_archive);
        QCOMPARE(first.failure, QString());
        // Both count as stored: the first is only recorded under its team id, the second is sent.
        QCOMPARE(first.stored, 2);
        QCOMPARE(first.left, 0);
        const QList<DownloadSummary> team = Archive(m_archive).downloads();
        QCOMPARE(team.size(), 2);
        QCOMPARE(local.forwarded().value(sentHere), sentThere);
        QCOMPARE(local.unforwarded(), QList<qint64>());
        // The download without an id is given one.
        QVERIFY(!local.forwardingId(olderHere).isEmpty());
        // A second sync sends nothing.
        QCOMPARE(storePending(m_archive).stored, 0);
        QCOMPARE(Archive(m_archive).downloads().size(), 2);
        lmrk::store::LogStore there;
        Archive(m_archive).load(local.forwarded().value(olderHere), there);
        QCOMPARE(storeDifference(there, older.store), QString());
    }

    // A team's PostgreSQL: the owner sets the tables up and gives each PC's role its
    // rights; such a role stores, reads and deletes every kind of download.
    void aPcsOwnRoleWithItsRights()
    {
        if (!onPostgres())
            QSKIP("an SQLite archive has no roles");
        // A role name with a space and double quotes; the SQL doubles the inner quotes.
        const QString role = QStringLiteral("field pc \"%1\"").arg(m_case);
        QVERIFY(RawDatabase(m_archive).exec(QStringLiteral("CREATE ROLE \"field pc \"\"%1\"\"\" LOGIN").arg(m_case)));
        ArchiveSettings asRole = m_archive;
        asRole.user = role;

        // A new database: the role may not set it up, and is told who does.
        QString error;
        // A new database, which the role may not set up.
        ArchiveSettings empty = asRole;
        empty.database = m_postgres->createDatabase(error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        try {
            const Archive refused(empty);
            QFAIL("a PC's own role set up the tables");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("%1 holds no archive yet, and the role %2 may not create its tables; the role "
                                                       "that owns the database sets it up by opening it once with LMRK (lmrk-cli "
                                                       "archive list), then gives this role its rights (lmrk-cli archive grant "
                                                       "ROLE); it is left unchanged")
                                            .arg(empty.where(), role));
        }
        // No table was made in it.
        QCOMPARE(RawDatabase(empty).value(QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'")), QStringLiteral("0"));

        // The owner opens the row's archive, setting it up.
        Archive owner(this->owner());

        const SampleDownload first = namedSample(QStringLiteral("two files"));
        try {
            // Without its rights the role cannot store.
            Archive(asRole).store(first.record, first.store);
            QFAIL("a role without its rights stored a download");
        } catch (const Failure &failure) {
            QVERIFY2(failure.message().contains(QStringLiteral("permission denied")), qPrintable(failure.message()));
        }

        owner.grant(role);
        Archive pc(asRole);
        // The server would only warn and grant nothing: a PC's role is told it cannot.
        try {
            // A PC's role is told it cannot give rights.
            pc.grant(QStringLiteral("another pc"));
            QFAIL("a PC's role claimed to give rights");
        } catch (const Failure &failure) {
            QVERIFY2(failure.message().endsWith(QStringLiteral(": only the owner of its tables (the role %1) can give rights").arg(PostgresServer::kUser)),
                     qPrintable(failure.message()));
        }
        for (const QString &name : {QStringLiteral("two files"), QStringLiteral("entries before the first header"),
                                    QStringLiteral("cut short"), QStringLiteral("debug listing"), QStringLiteral("readings of -0")}) {
            const SampleDownload d = namedSample(name);
            // Each kind of download stored with a new id and loaded back whole.
            const qint64 id = pc.store(d.record, d.store, QUuid::createUuid().toString(QUuid::WithoutBraces));
            LogStore loaded;
            QCOMPARE(recordDifference(pc.load(id, loaded).record, d.record), QString());
            QCOMPARE(storeDifference(loaded, d.store), QString());
        }
        QCOMPARE(pc.downloads().size(), 5);
        QVERIFY(pc.markDeleted(pc.downloads().constFirst().id, kReason));
        QCOMPARE(pc.check(), QStringList());
        // Granting to an empty role name throws.
        QVERIFY_THROWS_EXCEPTION(Failure, Archive(m_archive).grant(QString()));
    }

    // archive grant says what it gave to which role on which server and database. A role
    // the server does not have is named as such, with a command that makes it, which works
    // as given however the role is spelt, and so does the grant it says to run again. A
    // PC's own role is told that only the owner gives rights, not to check its settings.
    void grantFromTheCommandLine()
    {
        QFETCH_GLOBAL(bool, pcRole);
        // Runs once, on the owner's row.
        if (!onPostgres() || pcRole)
            QSKIP("archive grant runs as the owner of a PostgreSQL archive; once is enough");
        // A role with an apostrophe and double quotes, which a shell and SQL must both read whole.
        const QString role = QStringLiteral("field pc %1's \"laptop\"").arg(m_case); // to be read whole by a shell and by SQL
        { const Archive created(owner()); }
        struct Run
        {
            int exitCode = -1;
            QString out;
            QString err;
        };
        const auto run = [](const QString &program, const QStringList &arguments) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The command line's folder and a PostgreSQL folder are put ahead in PATH, so the
            // printed commands find their programs.
            environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(LMRK_CLI_PROGRAM)).absolutePath()
                                                           + QStringLiteral(":/usr/lib/postgresql/15/bin:") + environment.value(QStringLiteral("PATH")));
            process.setProcessEnvironment(environment);
            process.start(program, arguments);
            Run out;
            if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
                out.exitCode = process.exitCode();
            out.out = QString::fromLocal8Bit(process.readAllStandardOutput());
            out.err = QString::fromLocal8Bit(process.readAllStandardError());
            return out;
        };
        const QStringList grant{QStringLiteral("archive"), QStringLiteral("grant"), role};

        // A role the server does not have: exit 5, one line naming it, with a command that creates
        // it and the grant to run again.
        const Run missing = run(QStringLiteral(LMRK_CLI_PROGRAM), grant);
        QCOMPARE(missing.exitCode, 5);
        QVERIFY2(missing.err.startsWith(QStringLiteral("lmrk-cli: cannot give the role \"%1\" its rights in %2: the server has no such "
                                                       "role; create the role first, as the owner of the archive or another role "
                                                       "that may create roles, for example: psql ")
                                            .arg(role, m_archive.where())),
                 qPrintable(missing.err));
        QCOMPARE(missing.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(!missing.err.contains(QStringLiteral("check the archive settings")), qPrintable(missing.err));
        // The create command lies between "for example: " and "; then run again: ".
        const qsizetype from = missing.err.indexOf(QStringLiteral("for example: ")) + qstrlen("for example: ");
        const qsizetype then = missing.err.indexOf(QStringLiteral("; then run again: "));
        QVERIFY(then > from);
        const QString create = missing.err.mid(from, then - from);
        const QString again = missing.err.mid(then + qstrlen("; then run again: ")).trimmed();
        // Both commands run through a shell as printed.
        const Run created = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), create});
        QVERIFY2(created.exitCode == 0, qPrintable(create + QLatin1Char('\n') + created.err));

        const Run granted = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), again});
        QVERIFY2(granted.exitCode == 0, qPrintable(again + QLatin1Char('\n') + granted.err));
        // The grant says what the role may do, where, and how a PC connects as it.
        QCOMPARE(granted.out, QStringLiteral("The role \"%1\" may now read, store and sign downloads and mark them deleted (but not erase "
                                             "them or change the tables) in the database \"%2\" on the PostgreSQL server %3:%4; a PC "
                                             "connects as it with User=%1 in the group Archive of its settings\n")
                                  .arg(role, m_archive.database, m_archive.host)
                                  .arg(PostgresServer::kPort));
        // With --read-only, reading only.
        const Run readOnly = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), again + QStringLiteral(" --read-only")});
        QVERIFY2(readOnly.exitCode == 0, qPrintable(readOnly.err));
        QCOMPARE(readOnly.out, QStringLiteral("The role \"%1\" may now only read downloads in the database \"%2\" on the PostgreSQL server "
                                              "%3:%4; a PC connects as it with User=%1 in the group Archive of its settings\n")
                                   .arg(role, m_archive.database, m_archive.host)
                                   .arg(PostgresServer::kPort));
        ArchiveSettings asReader = m_archive;
        asReader.user = role;
        // Read-only, the role may not delete; the full grant afterwards lets it store.
        QVERIFY(!Archive(asReader).whyNotDelete().isEmpty());
        QCOMPARE(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), again}).exitCode, 0);
        ArchiveSettings asRole = m_archive;
        asRole.user = role;
        const SampleDownload d = namedSample(QStringLiteral("two files"));
        QVERIFY(Archive(asRole).store(d.record, d.store) > 0);

        // As that role, the grant is refused: only the owner gives rights.
        useArchive(asRole);
        const Run notOwner = run(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("grant"), QStringLiteral("another pc")});
        QCOMPARE(notOwner.exitCode, 5);
        QVERIFY2(notOwner.err.endsWith(QStringLiteral(": only the owner of its tables (the role %1) can give rights\n").arg(PostgresServer::kUser)),
                 qPrintable(notOwner.err));
        QVERIFY2(!notOwner.err.contains(QStringLiteral("cannot be read")), qPrintable(notOwner.err));
    }

    void pathFromTheSettings_data()
    {
        QTest::addColumn<QString>("path");
        // "HOME/" and "SETTINGS/" stand for the home folder and the settings file's folder.
        QTest::addColumn<QString>("expected"); // "HOME/" and "SETTINGS/" stand for those folders
        QTest::newRow("home") << "~/lmrk/a.sqlite" << "HOME/lmrk/a.sqlite";
        QTest::newRow("relative") << "a.sqlite" << "SETTINGS/a.sqlite";
        QTest::newRow("relative upwards") << "../shared/a.sqlite" << "SETTINGS/../shared/a.sqlite";
        QTest::newRow("absolute") << "/srv/lmrk/a.sqlite" << "/srv/lmrk/a.sqlite";
        QTest::newRow("tilde inside a name") << "/srv/~x/a.sqlite" << "/srv/~x/a.sqlite";
    }
    void pathFromTheSettings()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        {
            // The path is written in the settings file as a user might write it.
            QSettings file(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            file.setValue(QStringLiteral("Archive/Path"), path);
        }
        const lmrk::settings::UserSettings settings;
        expected.replace(QStringLiteral("HOME/"), QDir::homePath() + QLatin1Char('/'));
        expected.replace(QStringLiteral("SETTINGS/"), QFileInfo(settings.fileName()).absolutePath() + QLatin1Char('/'));
        // The result is cleaned: "SETTINGS/../shared/a.sqlite" loses the ".." and the folder
        // before it.
        QCOMPARE(ArchiveSettings::load(settings).sqlitePath(), QDir::cleanPath(expected));
    }

    // One 4 KB page in the middle of the file overwritten: nothing is read back wrong and
    // nothing more is written, in this process (which has opened the file before) and in
    // a new one (which checks it when it first opens it).
    void damagedArchiveIsRefused()
    {
        if (onPostgres())
            QSKIP("a page overwritten in the file is the SQLite case; the server guards its own pages");
        // A download large enough for a file of more than twenty pages.
        const SampleDownload large = largeSample(3, 10000);
        const qint64 id = keep(large);
        QVERIFY(id > 0);
        {
            Archive archive(m_archive);
            QCOMPARE(archive.check(), QStringList());
        }
        // Closed, the archive has no write-ahead log, so the overwrite reaches the main file.
        QVERIFY(!QFile::exists(m_archive.path + QStringLiteral("-wal")));
        {
            QFile file(m_archive.path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            constexpr qint64 kPage = 4096;
            QVERIFY(file.size() > 20 * kPage);
            // A page in the middle, aligned to 4096 bytes, overwritten with a fixed byte.
            QVERIFY(file.seek(file.size() / kPage / 2 * kPage));
            QCOMPARE(file.write(QByteArray(kPage, '\xA5')), kPage);
        }
        const QByteArray damaged = fileBytes(m_archive.path);

        StatusRecorder status;
        {
            Archive archive(m_archive); // already checked by this process
            LogStore store;
            // Loading throws Damaged and leaves the store empty.
            QVERIFY_THROWS_EXCEPTION(sql::Damaged, archive.load(id, store));
            QCOMPARE(store.FilesDownloaded, 0);
        }
        const SampleDownload more = namedSample(QStringLiteral("two files"));
        // Keeping a download fails with one line saying the archive is damaged.
        QVERIFY(!lmrk::session::runToEnd(keepDownload(more.record, more.store, status)));
        QCOMPARE(status.lines.size(), 1);
        QVERIFY2(status.lines.constFirst().contains(QStringLiteral("damaged")), qPrintable(status.lines.constFirst()));

        QProcess writer;
        // A new process refuses too, exits 1 and says the file is left unchanged.
        writer.start(QStringLiteral(LMRK_ARCHIVE_WRITER), {QStringLiteral("large"), QStringLiteral("1"), QStringLiteral("5")});
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 1);
        const QString refusal = QString::fromLocal8Bit(writer.readAllStandardError());
        QVERIFY2(refusal.contains(QStringLiteral("is damaged (")) && refusal.contains(QStringLiteral("left unchanged")), qPrintable(refusal));

        // Nothing was written to the file.
        QVERIFY(fileBytes(m_archive.path) == damaged);
    }
};

// Runs the tests with a full application object, which the windows and the clipboard need.
QTEST_MAIN(ArchiveTest)
#include "tst_archive.moc"
