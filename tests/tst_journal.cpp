#include "ArchiveSamples.h"
#include "DownloadRig.h"
#include "ExchangeRig.h"
#include "Listing.h"
#include "PostgresServer.h"
#include "SameLogs.h"
#include "StatusRecorder.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "archive/Journal.h"
#include "archive/JournalLock.h"
#include "archive/PendingDownloads.h"
#include "archive/PendingSync.h"
#include "reports/DownloadReport.h"
#include "reports/LogReports.h"
#include "window/ArchiveBrowser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <sys/resource.h>

using namespace lmrk::archive;
using namespace lmrk::session;
using lmrk::exchanges::DownloadRecord;
using lmrk::exchanges::outcomeText;
using lmrk::store::LogStore;

Q_DECLARE_METATYPE(SimScenario)

namespace {

const QByteArray kTwoFiles = scenarioFile(QStringLiteral("two-files.txt"));

// A download as the user got it, with the journal it left pending.
struct LiveDownload
{
    DownloadRecord record;
    LogStore store;
    QString report; // what Copy All Logs gives, or the debug report the download copied
    QString journal;
};

LiveDownload downloadWithJournal(const SimScenario &scenario)
{
    ExchangeRig rig(scenario);
    Journal journal(rig.link, rig.sim->devicePath());
    LiveDownload live;
    live.record = rig.download();
    EndedJournal ended = journal.finish(live.record);
    ended.release();
    live.store = rig.store;
    live.report = live.record.kind == DownloadRecord::Kind::Debug ? rig.host.clipboard : lmrk::reports::allLogsReport(rig.store);
    live.journal = journal.path();
    return live;
}

// The first way two records of one download differ; empty when they are the same.
QString recordDifference(const DownloadRecord &a, const DownloadRecord &b)
{
    if (a.kind != b.kind)
        return QStringLiteral("kind %1 against %2").arg(int(a.kind)).arg(int(b.kind));
    if (a.serial != b.serial)
        return QStringLiteral("serial \"%1\" against \"%2\"").arg(a.serial, b.serial);
    if (a.announced != b.announced)
        return QStringLiteral("announced %1 against %2").arg(a.announced).arg(b.announced);
    if (a.rawLines != b.rawLines)
        return QStringLiteral("raw lines %1 against %2").arg(a.rawLines.join(QLatin1Char('|')), b.rawLines.join(QLatin1Char('|')));
    if (a.ended != b.ended)
        return QStringLiteral("outcome %1 against %2").arg(outcomeText(a.ended), outcomeText(b.ended));
    if (a.provenance != b.provenance)
        return QStringLiteral("made on %1 by %2 with %3 in %4 against %5 by %6 with %7 in %8")
            .arg(a.provenance.host, a.provenance.user, a.provenance.program, a.provenance.timeZone, b.provenance.host,
                 b.provenance.user, b.provenance.program, b.provenance.timeZone);
    return {};
}

SimScenario scenario(const QByteArray &listing, const std::function<void(SimScenario &)> &change = {})
{
    SimScenario out = unpaced(listing);
    if (change)
        change(out);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// lmrk-cli as a process, in the test's settings.
struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QStringList &arguments, const std::function<void()> &inChild = {})
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Starts `download` as lmrk-cli downloading from `device`, and follows its standard error
// until `line` has come (or it stops coming); what came.
QByteArray startDownloadUntil(QProcess &download, const QString &device, const QByteArray &line)
{
    download.setReadChannel(QProcess::StandardError);
    download.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("download"), QStringLiteral("-v"), QStringLiteral("--port"), device});
    QByteArray err;
    while (!err.contains(line) && download.waitForReadyRead(20000))
        err += download.readAllStandardError();
    return err;
}

int storedDownloads()
{
    return int(Archive(ArchiveSettings::fromUserSettings()).downloads().size());
}

} // namespace

class JournalTest : public QObject
{
    Q_OBJECT

    TempSettings m_settings;

    QString dataFolder() const { return m_settings.path() + QStringLiteral("/data/LMRK"); }

    static void makePending(const SampleDownload &d) { QVERIFY(leavePending(d.record)); }

    std::unique_ptr<PostgresServer> m_postgres;

    // A database of its own on the test's PostgreSQL server.
    ArchiveSettings postgres()
    {
        ArchiveSettings out;
        out.driver = QStringLiteral("QPSQL");
        out.host = m_postgres->socketDir();
        out.port = PostgresServer::kPort;
        out.user = PostgresServer::kUser;
        QString error;
        out.database = m_postgres->createDatabase(error);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        return out;
    }

private slots:
    void initTestCase()
    {
        m_postgres = std::make_unique<PostgresServer>();
        const QString error = m_postgres->setUp();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanupTestCase() { m_postgres.reset(); }

    void init()
    {
        m_settings.clear();
        QDir(dataFolder()).removeRecursively();
    }

    // Whatever the instrument did, the download rebuilt from its journal is the one the
    // user got: the same record, the same logs, the same report; and stored from the
    // journal, the archive gives them back the same and finds no fault in them.
    void recoveredEqualsLive_data()
    {
        QTest::addColumn<SimScenario>("instrument");
        QTest::addColumn<int>("files");
        const QByteArray threeFiles = listing::datalog(3, 4);
        QTest::newRow("two files") << scenario(kTwoFiles) << 2;
        QTest::newRow("nine-character serial") << scenario(threeFiles, [](SimScenario &s) { s.serial = "LR-047110"; }) << 3;
        QTest::newRow("ten-character serial, cut by its read")
            << scenario(threeFiles, [](SimScenario &s) { s.serial = "LR-0471100"; }) << 3;
        QTest::newRow("no answer to the serial number")
            << scenario(threeFiles, [](SimScenario &s) { s.answersSerial = false; }) << 3;
        QTest::newRow("a pause after a file header")
            << scenario(threeFiles, [](SimScenario &s) { s.pauses.insert(8, 450); }) << 3;
        QTest::newRow("CR and LF apart") << scenario(threeFiles, [](SimScenario &s) { s.splitCrLf = true; }) << 3;
        QTest::newRow("hang-up inside the listing") << scenario(threeFiles, [](SimScenario &s) { s.hangUpAfterLine = 9; }) << 2;
        QTest::newRow("a pause inside a debug record")
            << scenario(listing::debug(3), [](SimScenario &s) { s.pauses.insert(8, 450); }) << 0;
        QTest::newRow("a debug listing, CR and LF apart")
            << scenario(listing::debug(2), [](SimScenario &s) { s.splitCrLf = true; }) << 0;
    }
    void recoveredEqualsLive()
    {
        QFETCH(SimScenario, instrument);
        QFETCH(int, files);
        const LiveDownload live = downloadWithJournal(instrument);
        QCOMPARE(live.store.FilesDownloaded, files);
        QVERIFY(QFile::exists(live.journal));

        const PendingDownload recovered = readJournal(live.journal);
        QCOMPARE(recordDifference(recovered.record, live.record), QString());
        QCOMPARE(logsDifference(recovered.store, live.store), QString());
        QCOMPARE(lmrk::reports::downloadReport(recovered.record, recovered.store), live.report);

        // Stored from the journal into this PC's SQLite archive, and into a team's PostgreSQL.
        const QByteArray journal = readAll(live.journal);
        for (const ArchiveSettings &target : {ArchiveSettings::fromUserSettings(), postgres()}) {
            writeFile(live.journal, journal);
            const SyncResult synced = storePending(target);
            QCOMPARE(synced.failure, QString());
            QCOMPARE(synced.stored, 1);
            QCOMPARE(synced.setAside, QStringList());
            QCOMPARE(pendingJournals(), QStringList());
            Archive archive(target);
            const qint64 id = archive.downloads().constFirst().id;
            LogStore loaded;
            archive.load(id, loaded);
            const DownloadRecord stored = archive.download(id)->record;
            QCOMPARE(recordDifference(stored, live.record), QString());
            QCOMPARE(logsDifference(loaded, live.store), QString());
            QCOMPARE(lmrk::reports::downloadReport(stored, loaded), live.report);
            QCOMPARE(archive.check().join(QLatin1Char('\n')), QString());
        }
    }

    // archive check reads every download back as archive show does, and rebuilds its
    // record of the line into the files it keeps: a download whose raw lines or record
    // were changed behind the archive's back is named.
    void checkFindsDownloadsThatDoNotRebuild_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("fault");
        QTest::newRow("raw lines cut") << "UPDATE downloads SET raw_lines = substr(raw_lines, 1, 40)" << "its raw lines are damaged";
        QTest::newRow("record of the line changed") << "UPDATE downloads SET transcript = replace(transcript, 'Entry  2', 'Entry  9')"
                                                    << "stored, \"Entry  9";
        QTest::newRow("record of the line damaged") << "UPDATE downloads SET transcript = replace(transcript, 'sent =', 'sent ?')"
                                                    << "its records do not fit the download";
    }
    void checkFindsDownloadsThatDoNotRebuild()
    {
        QFETCH(QString, statement);
        QFETCH(QString, fault);
        downloadWithJournal(scenario(listing::datalog(2, 3)));
        QCOMPARE(storePending(ArchiveSettings::fromUserSettings()).stored, 1);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind the archive's back"));
            db.setDatabaseName(defaultPath());
            QVERIFY(db.open());
            QSqlQuery change(db);
            QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
            QCOMPARE(change.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("behind the archive's back"));
        const CliRun check = runCli({QStringLiteral("archive"), QStringLiteral("check")});
        QCOMPARE(check.exitCode, 5);
        QVERIFY2(check.out.contains("download 1: ") && check.out.contains(fault.toUtf8()), (check.out + check.err).constData());
    }

    // Raw lines are the bytes as they arrived, wherever the reads cut them: CR and LF in
    // one piece or apart give the same lines.
    void rawLinesDoNotDependOnTheReads()
    {
        const QByteArray listing = listing::datalog(2, 3);
        const QStringList together = downloadWithJournal(scenario(listing)).record.rawLines;
        init();
        const QStringList apart = downloadWithJournal(scenario(listing, [](SimScenario &s) { s.splitCrLf = true; })).record.rawLines;
        QCOMPARE(apart, together);
        QVERIFY(together.constFirst().endsWith(QLatin1Char('\r')));
    }

    // A property: random instrument behaviours (pauses long and short, odd serial
    // numbers, split line ends, a hang-up) through the live download and through its
    // journal give the same record.
    void randomInstrumentsRecoverAsLive()
    {
        QRandomGenerator random(20261213);
        const QList<QByteArray> serials{"LR-04711", "LR-047110", "LR-0471100", "LR-04711-LONG-SERIAL", "", "X"};
        for (int round = 0; round < 12; ++round) {
            init();
            const bool debug = random.bounded(4) == 0;
            const QByteArray listing = debug ? listing::debug(1 + random.bounded(3)) : listing::datalog(1 + random.bounded(3), random.bounded(5));
            SimScenario s = scenario(listing);
            s.serial = serials.at(random.bounded(int(serials.size())));
            s.answersSerial = random.bounded(5) != 0;
            s.splitCrLf = random.bounded(3) == 0;
            const int lines = int(listing::lines(listing).size());
            for (int pause = random.bounded(3); pause > 0; --pause)
                s.pauses.insert(1 + random.bounded(lines), random.bounded(2) == 0 ? 50 : 400);
            if (random.bounded(4) == 0)
                s.hangUpAfterLine = 1 + random.bounded(lines);
            const QString what = QStringLiteral("round %1: serial \"%2\"%3%4, pauses %5, hang-up %6")
                                     .arg(round)
                                     .arg(QString::fromLatin1(s.serial), s.answersSerial ? QString() : QStringLiteral(" unanswered"),
                                          s.splitCrLf ? QStringLiteral(", CR LF apart") : QString())
                                     .arg(s.pauses.size())
                                     .arg(s.hangUpAfterLine);
            const LiveDownload live = downloadWithJournal(s);
            if (live.journal.isEmpty())
                continue;
            const PendingDownload recovered = readJournal(live.journal);
            QVERIFY2(recordDifference(recovered.record, live.record).isEmpty(), qPrintable(what + QStringLiteral(": ") + recordDifference(recovered.record, live.record)));
            QVERIFY2(logsDifference(recovered.store, live.store).isEmpty(), qPrintable(what));
            QVERIFY2(lmrk::reports::downloadReport(recovered.record, recovered.store) == live.report, qPrintable(what));
        }
    }

    // Killed in the middle of the download, the program leaves a journal that sync
    // stores as far as it came, never drops: also for the instruments whose replies an
    // older reading took apart.
    void killedDownloadIsStoredAsFarAsItCame_data()
    {
        QTest::addColumn<SimScenario>("instrument");
        const QByteArray listing = listing::datalog(3, 60);
        SimScenario nine;
        nine.listing = listing;
        nine.serial = "LR-047110";
        QTest::newRow("nine-character serial") << nine;
        SimScenario unanswered = nine;
        unanswered.serial = "LR-04711";
        unanswered.answersSerial = false;
        QTest::newRow("no answer to the serial number") << unanswered;
    }
    void killedDownloadIsStoredAsFarAsItCame()
    {
        QFETCH(SimScenario, instrument);
        SimulatedInstrument sim(instrument);
        QProcess download;
        const QByteArray err = startDownloadUntil(download, sim.devicePath(), "Log File nr:0002");
        QVERIFY2(err.contains("Log File nr:0002"), err.constData());
        QVERIFY(download.state() == QProcess::Running && download.processId() > 0);
        ::kill(pid_t(download.processId()), SIGKILL);
        QVERIFY(download.waitForFinished(10000));
        QCOMPARE(pendingJournals().size(), 1);
        const QStringList journaled = journaledReplies(readAll(pendingJournals().constFirst()));
        QVERIFY(journaled.size() > 2);

        const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.out, QByteArray("1 stored, 0 waiting\n"));
        QCOMPARE(pendingJournals(), QStringList());
        Archive archive(ArchiveSettings::fromUserSettings());
        const lmrk::archive::DownloadSummary stored = archive.downloads().constFirst();
        QCOMPARE(stored.record.serial, instrument.answersSerial ? QString::fromLatin1(instrument.serial) : QString());
        QVERIFY(stored.files >= 1);
        QCOMPARE(archive.download(stored.id)->record.rawLines, journaled);
        QCOMPARE(outcomeText(stored.record.ended), QStringLiteral("Cut short: recovered after the program stopped"));
    }

    // A power cut inside a write leaves the journal's last record torn: whatever byte it
    // was cut at, that record is left out (never read as far as it goes, which would
    // invent a reading, an entry or "no data") and the outcome says so; a journal whose
    // records before it hold no listing is kept aside, never deleted.
    void aTornLastRecordIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("record"); // the first record that begins so is cut
        QTest::addColumn<bool>("stored");
        QTest::newRow("the serial number") << QByteArray("serial ") << false;
        QTest::newRow("the announcement") << QByteArray("announcement ") << false;
        QTest::newRow("a file's date") << QByteArray("date ") << true;
        QTest::newRow("an entry with a reading") << QByteArray("line 300 cr Entry  308:03 ") << true;
        QTest::newRow("the end") << QByteArray("end ") << true;
    }
    void aTornLastRecordIsLeftOut()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, stored);
        const LiveDownload live = downloadWithJournal(scenario(listing::datalog(3, 4), [](SimScenario &s) { s.splitCrLf = true; }));
        const QByteArray journal = readAll(live.journal);
        const qsizetype start = journal.indexOf('\n' + record) + 1;
        QVERIFY2(start > 0, journal.constData());
        const qsizetype end = journal.indexOf('\n', start);
        // What the journal holds whole when the record is left out.
        writeFile(live.journal, journal.left(start));
        const PendingDownload before = readJournal(live.journal);
        for (qsizetype cut = start + 1; cut <= end; ++cut) {
            const QString at = QStringLiteral("cut after byte %1: \"%2\"").arg(cut).arg(QString::fromLatin1(journal.mid(start, cut - start)));
            writeFile(live.journal, journal.left(cut));
            const PendingDownload torn = readJournal(live.journal);
            QVERIFY2(torn.lastRecordTorn, qPrintable(at));
            QVERIFY2(logsDifference(torn.store, before.store).isEmpty(), qPrintable(at + QStringLiteral(": ") + logsDifference(torn.store, before.store)));
            QVERIFY2(torn.record.rawLines == before.record.rawLines, qPrintable(at));
            QCOMPARE(torn.record.ended.reason, kRecoveredOutcome + kTornRecord);

            const SyncResult synced = storePending(ArchiveSettings::fromUserSettings());
            QVERIFY2(synced.failure.isEmpty(), qPrintable(synced.failure));
            QCOMPARE(pendingJournals(), QStringList());
            if (stored) {
                QVERIFY2(synced.stored == 1 && synced.setAside.isEmpty(), qPrintable(at));
                Archive archive(ArchiveSettings::fromUserSettings());
                const qint64 id = archive.downloads().constFirst().id;
                LogStore loaded;
                archive.load(id, loaded);
                QVERIFY2(logsDifference(loaded, before.store).isEmpty(), qPrintable(at));
                QCOMPARE(outcomeText(archive.download(id)->record.ended),
                         QStringLiteral("Cut short: ") + kRecoveredOutcome + kTornRecord);
            } else {
                QVERIFY2(synced.stored == 0 && synced.setAside.size() == 1, qPrintable(at));
                const QList<UnreadableJournal> aside = unreadableJournals();
                QCOMPARE(aside.size(), 1);
                QCOMPARE(readAll(aside.constFirst().path), journal.left(cut)); // every byte kept
                QVERIFY2(aside.constFirst().reason.contains(QStringLiteral("the last record was torn")), qPrintable(aside.constFirst().reason));
            }
            init();
            QVERIFY(QDir().mkpath(journalFolder()));
        }
    }

    // A download whose program stopped before it ended is exported when the window's
    // start stores it, as its program would have exported it.
    void windowExportsADownloadItRecovers()
    {
        const QString folder = m_settings.path() + QStringLiteral("/recovered-exports");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const LiveDownload live = downloadWithJournal(scenario(listing::datalog(2, 3)));
        // Its program stopped before the end: the journal has no end line.
        QByteArray journal = readAll(live.journal);
        journal.truncate(journal.lastIndexOf("\nend ") + 1);
        writeFile(live.journal, journal);
        m_settings.exportTo(folder, {"csv"}, QStringLiteral("{id}"));
        {
            WindowRig rig;
            QSignalSpy synced(&rig->pendingSync(), &PendingSync::finished);
            QVERIFY(synced.wait(60000));
        }
        const QList<lmrk::archive::DownloadSummary> stored = Archive(ArchiveSettings::fromUserSettings()).downloads();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(outcomeText(stored.constFirst().record.ended), QStringLiteral("Cut short: ") + kRecoveredOutcome);
        const QString id = QString::number(stored.constFirst().id);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{id + QStringLiteral(".csv")});
        const QString given = m_settings.path() + QStringLiteral("/given.csv");
        QCOMPARE(runCli({QStringLiteral("archive"), QStringLiteral("export"), id, QStringLiteral("--csv"), given}).exitCode, 0);
        QCOMPARE(readAll(folder + QLatin1Char('/') + id + QStringLiteral(".csv")), readAll(given));
    }

    // A journal is marked as being written from its first record until its download has
    // ended; then, while its own program stores it, and once it is left waiting, it is
    // taken for what it is.
    void aJournalIsBeingWrittenUntilItsDownloadEnds()
    {
        ExchangeRig rig(scenario(kTwoFiles));
        Journal journal(rig.link, rig.sim->devicePath());
        const DownloadRecord record = rig.download();
        const QString path = journal.path();
        QVERIFY(JournalLock::isBeingWritten(path));
        const PendingDownload running = readJournal(path);
        QVERIFY(running.beingDownloaded);
        QCOMPARE(running.record.ended.reason, kBeingDownloadedOutcome);
        QCOMPARE(listedOutcome(unstoredSummary(running)), QStringLiteral("Being downloaded now"));
        const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
        SyncResult sync = storePending(settings);
        QCOMPARE(sync.downloading, 1);
        QCOMPARE(sync.elsewhere, 0);
        QCOMPARE(sync.stored, 0);

        EndedJournal ended = journal.finish(record);
        QVERIFY(!JournalLock::isBeingWritten(path));
        const PendingDownload whole = readJournal(path);
        QVERIFY(!whole.beingDownloaded);
        QCOMPARE(listedOutcome(unstoredSummary(whole)), QStringLiteral("Complete"));
        sync = storePending(settings);
        QCOMPARE(sync.elsewhere, 1); // its own program stores it
        QCOMPARE(sync.downloading, 0);

        ended.release();
        sync = storePending(settings);
        QCOMPARE(sync.stored, 1);
        QCOMPARE(pendingJournals(), QStringList());
    }

    // While a download runs, the command line and the browser list its journal as being
    // downloaded now, never as recovered, and sync leaves it to its program and exits 0;
    // once the program is killed, the same journal is listed as recovered and stored.
    void runningDownloadIsListedAsRunning()
    {
        SimScenario instrument;
        instrument.listing = listing::datalog(3, 2000); // minutes at 9600 baud
        SimulatedInstrument sim(instrument);
        QProcess download;
        const QByteArray err = startDownloadUntil(download, sim.devicePath(), "Log File nr:0001");
        QVERIFY2(err.contains("Log File nr:0001"), err.constData());
        QCOMPARE(pendingJournals().size(), 1);
        const QString journal = pendingJournals().constFirst();
        // Once its first file is on the disk, a kill leaves a download to store.
        QVERIFY(QTest::qWaitFor([&] { return readAll(journal).contains("Log File nr:0001"); }, 20000));

        const CliRun table = runCli({QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(table.exitCode, 0);
        QVERIFY2(table.out.split('\n').value(1).startsWith("pending ") && table.out.endsWith("  Being downloaded now\n"),
                 table.out.constData());
        const CliRun json = runCli({QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject running = QJsonDocument::fromJson(json.out).array().at(0).toObject();
        QCOMPARE(running.value(QStringLiteral("state")).toString(), QStringLiteral("downloading"));
        QCOMPARE(running.value(QStringLiteral("journal")).toString(), QFileInfo(journal).fileName());
        QCOMPARE(running.value(QStringLiteral("outcomeText")).toString(), QStringLiteral("Being downloaded now"));
        QVERIFY(running.value(QStringLiteral("outcome")).isNull());
        QVERIFY(running.value(QStringLiteral("ended")).isNull());
        QVERIFY(!running.contains(QStringLiteral("id")));
        const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QVERIFY2(sync.exitCode == 0, sync.err.constData());
        QCOMPARE(sync.out, QByteArray("0 stored, 0 waiting, 1 being downloaded by another program\n"));
        QCOMPARE(pendingJournals(), QStringList{journal});
        QCOMPARE(journalsWaiting(), QStringList()); // none waits for the archive: it still runs

        {
            // The browser alone: a window would store the journal itself once it is recovered.
            ScriptedDialogs dialogs;
            lmrk::window::ArchiveBrowser browser(dialogs);
            browser.setLookInterval(std::chrono::milliseconds(50));
            browser.show();
            const auto outcome = [&browser] {
                const QTreeWidgetItem *row = browser.downloadList->topLevelItem(0);
                return row == nullptr ? QString() : row->text(7);
            };
            QVERIFY2(QTest::qWaitFor([&] { return outcome() == QLatin1String("Being downloaded now"); }, 20000), qPrintable(outcome()));
            QCOMPARE(browser.downloadList->topLevelItem(0)->text(0), QStringLiteral("pending"));

            ::kill(pid_t(download.processId()), SIGKILL);
            QVERIFY(download.waitForFinished(10000));
            // The browser sees the program stop by itself.
            QVERIFY2(QTest::qWaitFor([&] { return outcome() == QLatin1String("Cut short: recovered after the program stopped"); }, 20000),
                     qPrintable(outcome()));
        }
        const CliRun after = runCli({QStringLiteral("archive"), QStringLiteral("list")});
        QVERIFY2(after.out.endsWith("  Cut short: recovered after the program stopped\n"), after.out.constData());
        QCOMPARE(journalsWaiting(), QStringList{journal});
        const CliRun stored = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QVERIFY2(stored.exitCode == 0, stored.err.constData());
        QCOMPARE(stored.out, QByteArray("1 stored, 0 waiting\n"));
        QCOMPARE(pendingJournals(), QStringList());
        const lmrk::archive::DownloadSummary recovered = Archive(ArchiveSettings::fromUserSettings()).downloads().constFirst();
        QCOMPARE(outcomeText(recovered.record.ended), QStringLiteral("Cut short: recovered after the program stopped"));
        QVERIFY(recovered.files >= 1);
    }

    // archive list, as --json and as a table, gives those not stored yet first, named by
    // their journal with no id at all, then the stored downloads by id, the newest last.
    void listGivesPendingFirstThenStoredByNumber()
    {
        for (int k = 1; k <= 2; ++k) {
            makePending(concurrentSample(1, k));
            QCOMPARE(runCli({QStringLiteral("archive"), QStringLiteral("sync")}).exitCode, 0);
        }
        makePending(concurrentSample(1, 3));
        const QString waiting = QFileInfo(pendingJournals().constFirst()).fileName();

        const CliRun json = runCli({QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray listed = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(listed.size(), 3);
        for (int i = 1; i < 3; ++i) {
            const QJsonObject stored = listed.at(i).toObject();
            QCOMPARE(stored.value(QStringLiteral("id")).toInteger(), i);
            QCOMPARE(stored.value(QStringLiteral("state")).toString(), QStringLiteral("stored"));
            QCOMPARE(stored.value(QStringLiteral("pending")).toBool(true), false);
            QVERIFY(!stored.contains(QStringLiteral("journal")));
        }
        const QJsonObject pending = listed.at(0).toObject();
        QVERIFY2(!pending.contains(QStringLiteral("id")), json.out.constData());
        QCOMPARE(pending.value(QStringLiteral("journal")).toString(), waiting);
        QCOMPARE(pending.value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        QCOMPARE(pending.value(QStringLiteral("pending")).toBool(), true);
        QCOMPARE(pending.value(QStringLiteral("outcome")).toString(), QStringLiteral("complete"));
        QCOMPARE(pending.value(QStringLiteral("outcomeText")).toString(), QStringLiteral("Complete"));
        QVERIFY(pending.value(QStringLiteral("newFiles")).isNull());

        const CliRun table = runCli({QStringLiteral("archive"), QStringLiteral("list")});
        const QList<QByteArray> rows = table.out.split('\n');
        QVERIFY2(rows.value(1).startsWith("pending ") && rows.value(1).endsWith("  Complete"), table.out.constData());
        QVERIFY2(rows.value(2).startsWith("1 ") && rows.value(3).startsWith("2 "), table.out.constData());
    }

    // A journal written before it said where its download was made is stored as it
    // always was, with where it was made unknown; one written now says it.
    void olderJournalIsStoredWithUnknownProvenance()
    {
        makePending(concurrentSample(1, 1));
        const QString path = pendingJournals().constFirst();
        const PendingDownload current = readJournal(path);
        QCOMPARE(current.record.provenance, lmrk::exchanges::Provenance::here(current.record.startedUtc));
        QByteArray older;
        for (const QByteArray &line : readAll(path).split('\n')) {
            if (!line.startsWith("host ") && !line.startsWith("user ") && !line.startsWith("program ") && !line.startsWith("zone "))
                older += line + '\n';
        }
        older.chop(1);
        QVERIFY(older.startsWith("LMRK journal 3\n"));
        older.replace(0, qstrlen("LMRK journal 3"), "LMRK journal 2");
        writeFile(path, older);
        const PendingDownload read = readJournal(path);
        QCOMPARE(read.record.provenance, lmrk::exchanges::Provenance());
        DownloadRecord withoutProvenance = current.record;
        withoutProvenance.provenance = {};
        QCOMPARE(recordDifference(read.record, withoutProvenance), QString());
        QCOMPARE(runCli({QStringLiteral("archive"), QStringLiteral("sync")}).exitCode, 0);
        const lmrk::archive::DownloadSummary stored = Archive(ArchiveSettings::fromUserSettings()).downloads().constFirst();
        QCOMPARE(stored.record.provenance, lmrk::exchanges::Provenance());
        QByteArray received;
        for (const QString &line : read.record.rawLines)
            received += line.toLatin1() + '\n';
        QCOMPARE(stored.rawSha256, QString::fromLatin1(QCryptographicHash::hash(received, QCryptographicHash::Sha256).toHex()));
    }

    // A journal this program cannot rebuild is never deleted: sync moves it aside with
    // its reason, says so and exits 5, and so does every later sync until a person
    // has looked at it.
    void unreadableJournalIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QString>("reason");
        const QByteArray header = "LMRK journal 2\nid 0d8c2b8e-1b1a-4c55-9a3e-000000000001\nport /dev/ttyUSB0\nstarted 2026-12-13T10:00:00.000Z\n";
        QTest::newRow("unknown version") << QByteArray("LMRK journal 9\nid x\nsomething new\n") << "is not one this LMRK writes";
        QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage\x7f\n\x01\x02", 14) << "is not one this LMRK writes";
        QTest::newRow("no records") << header << "holds no records of the line";
        QTest::newRow("a damaged record")
            << header + "drained 0 quiet \nsent %SER\nserial 10 lf LR-04711\r\n@@@@ not a record\nsent =\n" << "record 4 is damaged: not a record of the line";
        QTest::newRow("records that do not fit the download")
            << header + "drained 0 quiet \nsent =\nannouncement 100 lf Printing datalog with 1 entries\r\n" << "cannot be read back";
        QTest::newRow("an older journal whose guess finds no listing")
            << QByteArray("LMRK journal 1\nid 0d8c2b8e-1b1a-4c55-9a3e-000000000002\nport /dev/ttyUSB0\n"
                          "started 2026-12-13T10:00:00.000Z\nR LR-047110\nR Printing datalog with 3 entries\r\n"
                          "R Log File nr:0003\r\nR Log started on 05/03/2006\r\nR Entry  1 12:30   98.5\r\nR Datalog ends\r\n")
            << "cannot be read back";
    }
    void unreadableJournalIsKeptAside()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(journalFolder()));
        const QString name = QStringLiteral("20261213-100000000-0d8c2b8e.journal");
        writeFile(journalFolder() + QLatin1Char('/') + name, journal);
        for (int run = 0; run < 2; ++run) {
            const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
            QCOMPARE(sync.exitCode, 5);
            QCOMPARE(sync.out, QByteArray("0 stored, 0 waiting, 1 kept aside\n"));
            QVERIFY2(sync.err.contains("kept aside, not stored") && sync.err.contains(reason.toUtf8()), sync.err.constData());
        }
        QCOMPARE(pendingJournals(), QStringList());
        const QList<UnreadableJournal> aside = unreadableJournals();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(aside.constFirst().path), journal); // every byte kept
        QVERIFY2(aside.constFirst().reason.contains(reason), qPrintable(aside.constFirst().reason));
        const CliRun list = runCli({QStringLiteral("archive"), QStringLiteral("list")});
        QVERIFY2(list.err.contains("kept aside, not stored"), list.err.constData());

        WindowRig rig;
        rig->mnuArchive->trigger();
        const lmrk::window::ArchiveBrowser *browser = rig->archiveBrowser();
        QVERIFY(QTest::qWaitFor([browser] { return !browser->isReading(); }, 20000));
        QCOMPARE(browser->problem->text(), QStringLiteral("Archive: 1 downloads that waited cannot be read back; their journals are "
                                                          "kept, not stored, in ") + unreadableFolder());
    }

    // A lock left beside a journal by an older LMRK counts only while its program runs
    // on this machine; any other is stale and the journal is stored at once.
    void leftOverLocksDoNotStick_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QProcess ended;
        ended.start(QStringLiteral("true"));
        ended.waitForFinished();
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock\n");
        QTest::newRow("another host's") << QByteArray("4242\nlmrk-cli\nsome-other-host\n");
        QTest::newRow("a program that has ended") << QByteArray::number(ended.processId()) + "\nlmrk-cli\n" + host + '\n';
    }
    void leftOverLocksDoNotStick()
    {
        QFETCH(QByteArray, lock);
        makePending(concurrentSample(1, 1));
        const QString journal = pendingJournals().constFirst();
        writeFile(journal.chopped(int(qstrlen(".journal"))) + QStringLiteral(".lock"), lock);
        const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.out, QByteArray("1 stored, 0 waiting\n"));
        QCOMPARE(pendingJournals(), QStringList());
        QCOMPARE(QDir(journalFolder()).entryList({QStringLiteral("*.lock")}, QDir::Files), QStringList());
    }
    // ...while the lock of an older LMRK that still runs keeps sync away.
    void aRunningOlderProgramsLockHolds()
    {
        makePending(concurrentSample(1, 1));
        QLockFile older(pendingJournals().constFirst().chopped(int(qstrlen(".journal"))) + QStringLiteral(".lock"));
        QVERIFY(older.tryLock(0));
        const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.out, QByteArray("0 stored, 0 waiting, 1 being stored elsewhere\n"));
        QCOMPARE(pendingJournals().size(), 1);
    }

    // The lock of a journal belongs to the live program that holds it: sync killed at
    // any moment, hundreds of times, never leaves a journal that a later sync cannot
    // take, and every download is stored exactly once.
    void killedSyncsLeaveNothingStuck()
    {
        constexpr int kRounds = 250;
        QRandomGenerator random(4711);
        int killed = 0;
        for (int round = 0; round < kRounds; ++round) {
            makePending(largeSample(2, 20 + round));
            QProcess sync;
            QEventLoop ends;
            connect(&sync, &QProcess::finished, &ends, &QEventLoop::quit);
            sync.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("sync")});
            QVERIFY(sync.waitForStarted());
            // The kill lands anywhere from start-up to the middle of a transaction. Only a
            // child that still runs is killed: a pid of 0 would kill the test's own group.
            const auto pid = pid_t(sync.processId());
            QVERIFY(pid > 0);
            QTimer::singleShot(int(random.bounded(80)), &sync, [&sync, pid] {
                if (sync.state() == QProcess::Running)
                    ::kill(pid, SIGKILL);
            });
            ends.exec();
            killed += sync.exitStatus() == QProcess::CrashExit ? 1 : 0;
        }
        qInfo("%d of %d syncs killed, %d downloads stored by them", killed, kRounds, storedDownloads());
        QVERIFY2(killed >= 100, qPrintable(QString::number(killed)));
        const CliRun last = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QVERIFY2(last.exitCode == 0, last.err.constData());
        QCOMPARE(pendingJournals(), QStringList());
        QCOMPARE(unreadableJournals().size(), 0);
        QCOMPARE(storedDownloads(), kRounds);
        QCOMPARE(Archive(ArchiveSettings::fromUserSettings()).check(), QStringList());
    }

    // Syncs at once: each journal is stored by one of them; the others count it as
    // being stored elsewhere, and all exit 0.
    void syncsAtOnceAllSucceed()
    {
        constexpr int kPending = 16;
        for (int k = 0; k < kPending; ++k)
            makePending(largeSample(6, 200 + k));
        std::vector<std::unique_ptr<QProcess>> syncs;
        for (int w = 0; w < 4; ++w) {
            syncs.push_back(std::make_unique<QProcess>());
            syncs.back()->start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("sync")});
        }
        int stored = 0;
        for (const auto &sync : syncs) {
            QVERIFY(sync->waitForFinished(120000));
            QVERIFY2(sync->exitCode() == 0, sync->readAllStandardError().constData());
            stored += sync->readAllStandardOutput().split(' ').value(0).toInt();
        }
        QCOMPARE(stored, kPending);
        QCOMPARE(pendingJournals(), QStringList());
        QCOMPARE(storedDownloads(), kPending);
    }

    // A journal that cannot be written: the download goes on and its output is written
    // whole, and the user is told plainly that it is in no journal and no archive
    // (exit 4). A journal cut short by a full disk is marked, and later stored as such,
    // never as a download whose program stopped.
    void downloadWithoutAJournalSaysSo()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        writeFile(journalFolder(), "a file where the folder should be");
        // The archive cannot be made either: its folder is a file.
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Archive/Path"), journalFolder() + QStringLiteral("/archive.sqlite"));
        settings.sync();
        SimulatedInstrument sim(unpaced(kTwoFiles));
        const CliRun run = runCli({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(), QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(run.exitCode, 4);
        QCOMPARE(run.out.count("\r\n"), 1 + 6);
        QVERIFY2(run.err.contains("cannot create the folder"), run.err.constData());
        QVERIFY2(run.err.contains("; this download is in no journal and no archive\n"), run.err.constData());
        QVERIFY2(run.err.endsWith("lmrk-cli: no journal and no archive holds this download whole (see \"Archive:\" above): only "
                                  "the files written keep all of it; free the disk or make the data folder writable, then download "
                                  "again\n"),
                 run.err.constData());
        QVERIFY2(!run.err.contains("waits to be stored"), run.err.constData());
    }
    void journalCutByAFullDiskIsMarked()
    {
        SimulatedInstrument sim(unpaced(listing::datalog(3, 100)));
        // Every file this lmrk-cli writes stops at 8 KiB, as on a disk that fills.
        const CliRun run = runCli({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(), QStringLiteral("--csv"), QStringLiteral("-")},
                                  [] {
                                      ::signal(SIGXFSZ, SIG_IGN);
                                      const rlimit limit{8192, 8192};
                                      ::setrlimit(RLIMIT_FSIZE, &limit);
                                  });
        QCOMPARE(run.exitCode, 4);
        QCOMPARE(run.out.count("\r\n"), 1 + 300); // the output came whole
        QVERIFY2(run.err.contains("cannot write the download's journal"), run.err.constData());
        QVERIFY2(run.err.contains("; this download is in no archive, and its journal holds only part of it\n"), run.err.constData());
        QVERIFY2(run.err.contains("lmrk-cli: no journal and no archive holds this download whole"), run.err.constData());
        QCOMPARE(pendingJournals().size(), 1);
        QVERIFY(pendingJournals().constFirst().endsWith(kUnwrittenSuffix));
        QVERIFY(QFileInfo(pendingJournals().constFirst()).size() <= 8192);

        const QString journal = pendingJournals().constFirst();
        const CliRun sync = runCli({QStringLiteral("archive"), QStringLiteral("sync")});
        QVERIFY2(sync.exitCode == 0, sync.err.constData());
        QVERIFY2(storedDownloads() == 1, (sync.out + sync.err + readAll(journal).right(300)).constData());
        const lmrk::archive::DownloadSummary stored = Archive(ArchiveSettings::fromUserSettings()).downloads().constFirst();
        QCOMPARE(outcomeText(stored.record.ended), QStringLiteral("Cut short: ") + kUnwrittenOutcome);
        QVERIFY(stored.entries > 0 && stored.entries < 300);
    }

};

QTEST_MAIN(JournalTest)
#include "tst_journal.moc"
