/*
 * Exercises the archive limits command end to end: it sets default and per-instrument limits with
 * a reason, and checks how stats, download --json and the PDF report count readings below and
 * above them. It also covers usage errors, reasons asked on a terminal, limits read once from the
 * settings file, a team archive on PostgreSQL with PC and reviewer roles, and a reviewer's
 * statistics window. Each test drives fresh Pc objects that run the CLI and reads their JSON
 * through the helpers in the anonymous namespace. initTestCase starts the shared PostgreSQL
 * server, init clears the in-process settings before each test, and limitsAreTheTeams stops the
 * server and starts it again.
 */
#include "CliPc.h"
#include "DownloadRig.h"
#include "PostgresServer.h"
#include "archive/Archive.h"
#include "archive/TeamLimits.h"
#include "analysis/StatisticsText.h"
#include "exchanges/Provenance.h"
#include "window/StatisticsTable.h"
#include "window/StatisticsWindow.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using lmrk::archive::Archive;
using lmrk::archive::ArchiveSettings;

namespace {

// The serial is also written out by hand in the expected texts and audit strings below, so
// changing it here alone breaks those comparisons.
const QString kSerial = QStringLiteral("LR-04711");

// The figures of each file that count against limits: "below/above" per file.
QStringList outsideCounts(const QJsonObject &stats)
{
    // Files keep the order of the "files" array. A file with no "limits" object, or a missing
    // figure, reads as 0 through toInt(), so "0/0" means none counted either way.
    QStringList out;
    for (const QJsonValue &file : stats.value(QStringLiteral("files")).toArray()) {
        const QJsonObject limits = file.toObject().value(QStringLiteral("limits")).toObject();
        out << QStringLiteral("%1/%2").arg(limits.value(QStringLiteral("below")).toInt()).arg(limits.value(QStringLiteral("above")).toInt());
    }
    return out;
}

// The id of the newest download `pc` lists (with `local`, from its own archive).
QString newestId(const Pc &pc, bool local = false)
{
    QStringList arguments{QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")};
    if (local)
        arguments << QStringLiteral("--local");
    // The last listed entry is taken as the newest, so the list is read as oldest first. Output
    // that is not a JSON array, or an empty list, gives an empty id, which the callers reject with
    // QVERIFY.
    const QJsonArray listed = QJsonDocument::fromJson(pc.run(arguments).out).array();
    return listed.isEmpty() ? QString() : QString::number(listed.last().toObject().value(QStringLiteral("id")).toInteger());
}

// The "limits set" events `pc` reads in the audit trail (of the instrument `serial`, or
// all), oldest first, each as "role|serial|reason|details".
QStringList limitsEvents(const Pc &pc, const QString &serial = {})
{
    // Every audit event comes back, and anything that is not a limits change, such as a download
    // or deletion, is skipped below.
    QStringList arguments{QStringLiteral("archive"), QStringLiteral("audit"), QStringLiteral("--json")};
    if (!serial.isEmpty())
        arguments << QStringLiteral("--serial") << serial;
    QStringList out;
    for (const QJsonValue &value : QJsonDocument::fromJson(pc.run(arguments).out).array()) {
        const QJsonObject event = value.toObject();
        if (event.value(QStringLiteral("action")).toString() != QLatin1String("limits set"))
            continue;
        // A default change has no serial, so its line has two bars side by side, e.g. "pc1||read
        // once from the settings file ...|{\"lower\":0,\"upper\":99}".
        out << QStringList{event.value(QStringLiteral("role")).toString(), event.value(QStringLiteral("serial")).toString(),
                           event.value(QStringLiteral("reason")).toString(), event.value(QStringLiteral("details")).toString()}
                   .join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// Shares one PostgreSQL server across the team tests; every test builds its own Pc objects, so the
// SQLite archives do not carry over between tests.
class LimitsTest : public QObject
{
    Q_OBJECT

    // This process's own settings, for what the test reads in-process and for the window.
    TempSettings m_settings;

    // What the server says to `statement` run as `role` on the archive `owner` set up;
    // empty when it took it.
    static QString asRole(const ArchiveSettings &owner, const QString &role, const QString &statement)
    {
        // Stays empty when the statement succeeds; otherwise it holds the open error or, if the
        // connection opened, the query error.
        QString error;
        {
            // The database and query live in this inner scope so that both are destroyed before
            // removeDatabase. Qt warns about a connection still in use if a handle outlives the
            // removal.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("as role"));
            db.setHostName(owner.host);
            db.setPort(owner.port);
            db.setUserName(role);
            db.setDatabaseName(owner.database);
            QSqlQuery query(db);
            if (!db.open())
                error = db.lastError().text();
            else if (!query.exec(statement))
                error = query.lastError().text();
        }
        // Removing the named connection lets the next call add "as role" again from a clean state.
        QSqlDatabase::removeDatabase(QStringLiteral("as role"));
        return error;
    }

    // Created and set up in initTestCase and destroyed in cleanupTestCase. limitsAreTheTeams stops
    // and restarts it in between.
    std::unique_ptr<PostgresServer> m_postgres;

    // A team archive on the test's server, set up by its owner, with roles for two PCs
    // and a read-only reviewer.
    ArchiveSettings teamArchive(const QStringList &pcRoles, const QString &reviewer)
    {
        QString error;
        ArchiveSettings owner;
        owner.driver = QStringLiteral("QPSQL");
        owner.host = m_postgres->socketDir();
        owner.port = PostgresServer::kPort;
        owner.user = PostgresServer::kUser;
        // Each call gets a new database. Failure is reported through error, and qFatal then ends
        // the whole run, as no team test can go on without a database.
        owner.database = m_postgres->createDatabase(error);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        // Grants go through an Archive opened as the owner. The roles themselves are created below
        // on a plain connection.
        Archive archive(owner);
        // The reviewer is added after the PC roles and gets ReadOnly; every other role gets
        // StoreAndMarkDeleted.
        for (const QString &role : pcRoles + QStringList{reviewer}) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("roles"));
            db.setHostName(owner.host);
            db.setPort(owner.port);
            db.setUserName(owner.user);
            db.setDatabaseName(owner.database);
            // PostgreSQL roles are server-wide, so a name already created by an earlier call fails
            // here and aborts the run; each test therefore uses its own role names.
            if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role)))
                qFatal("cannot create the role %s", qPrintable(role));
            db.close();
            // Dropping the handle before removeDatabase keeps Qt from warning about a connection
            // still in use, as in asRole.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("roles"));
            archive.grant(role, role == reviewer ? Archive::Access::ReadOnly : Archive::Access::StoreAndMarkDeleted);
        }
        return owner;
    }

private slots:
    void initTestCase()
    {
        m_postgres = std::make_unique<PostgresServer>();
        const QString error = m_postgres->setUp();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanupTestCase() { m_postgres.reset(); }
    // Each test starts with empty in-process settings, so archive settings saved by one test, such
    // as the reader's in the window test, do not reach the next.
    void init() { m_settings.clear(); }

    // On one PC's SQLite archive: limits set with a reason are in force, shown with who
    // and when, and counted by archive stats and download --json; an instrument cleared
    // takes the default again.
    void limitsOnOnePc()
    {
        const Pc pc;
        QVERIFY(pc.download().exitCode == 0);
        const QString id = newestId(pc);
        QVERIFY(!id.isEmpty());
        const QStringList stats{QStringLiteral("archive"), QStringLiteral("stats"), id, QStringLiteral("--json")};
        // With no limits stored, both files of the download count nothing below or above.
        QCOMPARE(outsideCounts(pc.run(stats).json()), (QStringList{"0/0", "0/0"}));
        const Pc::Run none = pc.run({QStringLiteral("archive"), QStringLiteral("limits")});
        QCOMPARE(none.exitCode, 0);
        QCOMPARE(none.out, QByteArray("No limits are set: statistics count no readings outside.\n"));

        // A millisecond of slack keeps the check below from failing when the recorded set time
        // lands on the same millisecond as this reading of the clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const Pc::Run setDefault = pc.run({"archive", "limits", "--lower", "0", "--upper", "99", "--reason", "the process window"});
        QCOMPARE(setDefault.exitCode, 0);
        QVERIFY2(setDefault.out.startsWith("Default for all instruments\nLower:   0\nUpper:   99\n"), setDefault.out.constData());
        // The instrument's own upper limit; its lower one is none, as it had no own limits.
        QCOMPARE(pc.run({"archive", "limits", "--serial", kSerial, "--upper", "11.5", "--reason", "a tighter sensor"}).exitCode, 0);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        // The instrument's own limits replace the default as a whole: its lower is none, so
        // nothing counts below even though the default lower is 0, giving "0/2" and "0/1".
        QCOMPARE(outsideCounts(pc.run(stats).json()), (QStringList{"0/2", "0/1"}));

        const QJsonObject shown = pc.run({"archive", "limits", "--serial", kSerial, "--json"}).json();
        QCOMPARE(shown.value("serial").toString(), kSerial);
        QCOMPARE(shown.value("own").toBool(), true);
        // "copied" is absent for limits kept in this PC's own archive; it appears only for a
        // team's limits copied to the PC, as in limitsAreTheTeams.
        QCOMPARE(shown.value("copied"), QJsonValue());
        const QJsonObject own = shown.value("inForce").toObject();
        QCOMPARE(own.value("lower"), QJsonValue());
        QCOMPARE(own.value("upper").toDouble(), 11.5);
        QCOMPARE(own.value("setBy").toString(), lmrk::exchanges::operatingSystemUser());
        QCOMPARE(own.value("host").toString(), QSysInfo::machineHostName());
        QCOMPARE(own.value("reason").toString(), QStringLiteral("a tighter sensor"));
        const QDateTime when = QDateTime::fromString(own.value("set").toString(), Qt::ISODateWithMs);
        QVERIFY2(when >= before && when <= after, qPrintable(own.value("set").toString()));

        const QJsonObject all = pc.run({"archive", "limits", "--json"}).json();
        QCOMPARE(all.value("default").toObject().value("lower").toDouble(), 0.0);
        QCOMPARE(all.value("default").toObject().value("upper").toDouble(), 99.0);
        QCOMPARE(all.value("default").toObject().value("serial"), QJsonValue());
        QCOMPARE(all.value("default").toObject().value("reason").toString(), QStringLiteral("the process window"));
        QCOMPARE(all.value("instruments").toArray().size(), 1);
        // The listing of all limits carries exactly the same object as the single-instrument view.
        QCOMPARE(all.value("instruments").toArray().at(0).toObject(), own);
        QCOMPARE(all.value("archive").toString(), pc.local().where());

        // A limit given alone keeps the other; --lower above the upper one in force changes nothing.
        QCOMPARE(pc.run({"archive", "limits", "--serial", kSerial, "--lower", "11", "--reason", "both ends"}).exitCode, 0);
        // Lower 20 against the upper 11.5 in force is refused by the archive with exit 5, unlike
        // the argument checks in usageErrors, which exit with 1.
        const Pc::Run crossed = pc.run({"archive", "limits", "--serial", kSerial, "--lower", "20", "--reason", "too high"});
        QCOMPARE(crossed.exitCode, 5);
        QCOMPARE(crossed.lastLine(), QByteArray("lmrk-cli: cannot set the limits: the lower limit 20 would be above the upper limit "
                                                "11.5, so nothing was changed"));
        // Now lower 11 and upper 11.5: one reading below in each file, and the above counts
        // unchanged from before.
        QCOMPARE(outsideCounts(pc.run(stats).json()), (QStringList{"1/2", "1/1"}));

        // download --json counts against the same limits.
        {
            // The simulated instrument lives in this scope only, so its device is closed before
            // the later commands run.
            SimulatedInstrument sim(unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
            const Pc::Run downloaded = pc.run({"download", "--quiet", "--json", "--port", sim.devicePath()});
            QCOMPARE(downloaded.exitCode, 0);
            // The fileStatistics array is wrapped under "files" so outsideCounts reads it the same
            // way as stats output.
            QJsonObject asStats{{"files", downloaded.json().value("fileStatistics")}};
            QCOMPARE(outsideCounts(asStats), (QStringList{"1/2", "1/1"}));
        }

        // Cleared, the instrument takes the default again.
        QCOMPARE(pc.run({"archive", "limits", "--serial", kSerial, "--clear", "--reason", "back to the default"}).exitCode, 0);
        // After clearing, the counts follow the default 0 to 99: "1/1" and "0/0".
        QCOMPARE(outsideCounts(pc.run(stats).json()), (QStringList{"1/1", "0/0"}));
        const QJsonObject cleared = pc.run({"archive", "limits", "--serial", kSerial, "--json"}).json();
        QCOMPARE(cleared.value("own").toBool(), false);
        QCOMPARE(cleared.value("inForce").toObject().value("reason").toString(), QStringLiteral("the process window"));
        const Pc::Run text = pc.run({"archive", "limits", "--serial", kSerial});
        QVERIFY2(text.out.startsWith("LR-04711: the default for all instruments\nLower:   0\nUpper:   99\nSet by:  "), text.out.constData());
        // Every change is an event of the audit trail, the refused one none; and the chain holds.
        const QString me = lmrk::exchanges::operatingSystemUser();
        // The refused "too high" attempt left no event. A missing limit is written as null, and a
        // clear as {"cleared":true}.
        QCOMPARE(limitsEvents(pc),
                 (QStringList{me + "||the process window|{\"lower\":0,\"upper\":99}",
                              me + "|LR-04711|a tighter sensor|{\"lower\":null,\"upper\":11.5}",
                              me + "|LR-04711|both ends|{\"lower\":11,\"upper\":11.5}",
                              me + "|LR-04711|back to the default|{\"cleared\":true}"}));
        QCOMPARE(pc.run({"archive", "check"}).exitCode, 0);

        // The report says which limits it counts against, who set them and when.
        const QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("report.pdf"));
        QCOMPARE(pc.run({"archive", "report", id, "--pdf", pdf}).exitCode, 0);
        // pdftotext -raw writes the page text to standard output ("-"). simplified() turns line
        // breaks into single spaces, so the report's label lines can be matched as one string.
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        QVERIFY2(pdftotext.waitForFinished(60000) && pdftotext.exitCode() == 0, "pdftotext (poppler-utils) is needed; scripts/setup installs it");
        const QString page = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
        const QString lines = QStringLiteral("Limits: lower 0, upper 99 (the default for all instruments) Limits set: by %1 on %2, ")
                                  .arg(me, QSysInfo::machineHostName());
        QVERIFY2(page.contains(lines), qPrintable(page.left(2000)));
        // The set time is printed in the report with a UTC suffix, directly followed by the reason
        // line.
        QVERIFY2(page.contains(QStringLiteral(" UTC Limits reason: the process window ")), qPrintable(page.left(2000)));
    }

    void usageErrors_data()
    {
        // Each row gives the arguments after "archive limits" and the start of the last error line
        // the CLI must print.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("closing");
        QTest::newRow("a change without a reason")
            << QStringList{"--lower", "1"} << "lmrk-cli: archive limits: why do the limits change? Give --reason TEXT; nothing was changed";
        // A reason of blanks only counts as no reason at all.
        QTest::newRow("an empty reason") << QStringList{"--lower", "1", "--reason", "  "}
                                         << "lmrk-cli: archive limits: why do the limits change? Give --reason TEXT; nothing was changed";
        QTest::newRow("a reason without a change") << QStringList{"--reason", "why not"}
                                                   << "lmrk-cli: archive limits: --reason goes with a change: give --lower, --upper or --clear";
        QTest::newRow("not a number") << QStringList{"--lower", "ten", "--reason", "r"}
                                      << "lmrk-cli: archive limits: --lower: 'ten' is not a number (or none)";
        // "inf" parses as a number but is not finite, so it is refused like text.
        QTest::newRow("not a finite number") << QStringList{"--upper", "inf", "--reason", "r"}
                                             << "lmrk-cli: archive limits: --upper: 'inf' is not a number (or none)";
        QTest::newRow("lower above upper") << QStringList{"--lower", "5", "--upper", "1", "--reason", "r"}
                                           << "lmrk-cli: archive limits: the lower limit 5 is above the upper limit 1";
        // --json only shows limits, so combining it with a change is a usage error even when a
        // reason is given.
        QTest::newRow("a change as JSON") << QStringList{"--clear", "--json", "--reason", "r"}
                                          << "lmrk-cli: archive limits: --json shows the limits: give it without --lower, --upper or --clear";
        QTest::newRow("an empty serial") << QStringList{"--serial", "", "--clear", "--reason", "r"}
                                         << "lmrk-cli: archive limits: --serial: give the instrument's serial number";
    }
    // A command that cannot be meant changes nothing: exit 1, and the archive keeps no limits.
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, closing);
        const Pc pc;
        const Pc::Run run = pc.run(QStringList{"archive", "limits"} + arguments);
        QCOMPARE(run.exitCode, 1);
        // The expected text is matched as a prefix of the last line, so wording the CLI adds after
        // it does not fail the test.
        QVERIFY2(run.lastLine().startsWith(closing.toUtf8()), run.err.constData());
        QVERIFY(run.out.isEmpty());
        // A default-constructed LimitsInForce holds no limits, so equality proves the archive
        // stored nothing.
        QCOMPARE(lmrk::archive::readLimits(pc.local()).inForce, lmrk::archive::LimitsInForce{});
    }

    void reasonAskedOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // The answer is trimmed: leading blanks and the trailing newline are dropped from the
        // stored reason.
        QTest::newRow("answered") << QByteArray("  a new sensor was fitted \n") << 0 << "a new sensor was fitted";
        QTest::newRow("no answer") << QByteArray("\n") << 1 << QString();
        // The row sends a single control byte that the row name gives as the end of input; the CLI
        // must then exit 1 and store nothing.
        QTest::newRow("the input ended") << QByteArray("\x04") << 1 << QString();
    }
    void reasonAskedOnATerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const Pc pc;
        const TypedTerminal terminal(typed);
        // Without --reason, the CLI asks on the terminal at terminal.path and reads the typed
        // bytes as the answer.
        const Pc::Run run = pc.run({"archive", "limits", "--serial", kSerial, "--upper", "5"}, terminal.path);
        QCOMPARE(run.exitCode, exitCode);
        // The prompt goes to standard error in every row, including the ones whose answer is
        // refused.
        QVERIFY2(run.err.startsWith("Reason for the change of the limits of LR-04711: "), run.err.constData());
        const auto limits = lmrk::archive::readLimits(pc.local());
        const lmrk::archive::LimitsSet *set = limits.inForce.ownSet(kSerial);
        // Own limits for the serial exist only when the command succeeded.
        QCOMPARE(set != nullptr, exitCode == 0);
        if (set != nullptr)
            QCOMPARE(set->reason, reason);
    }

    // Delete asks its reason on a terminal the same way, and an empty answer is the same
    // usage error as a missing --reason: nothing is deleted.
    void deleteReasonAskedOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("exitCode");
        // The first line answers the y/N confirmation; the second is the reason.
        QTest::newRow("answered") << QByteArray("y\nstored twice\n") << 0;
        QTest::newRow("no answer") << QByteArray("y\n\n") << 1;
    }
    void deleteReasonAskedOnATerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, exitCode);
        const Pc pc;
        QCOMPARE(pc.download().exitCode, 0);
        const TypedTerminal terminal(typed);
        const Pc::Run run = pc.run({"archive", "delete", "1"}, terminal.path);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains("? [y/N] Reason (kept in the audit trail): "), run.err.constData());
        // The single download is gone only when the reason was given.
        QCOMPARE(lmrk::archive::Archive(pc.local()).downloads().isEmpty(), exitCode == 0);
    }

    // Limits an earlier version kept in the settings file are read into the archive once,
    // each a change whose reason names the file, and are no longer read from there.
    void settingsFileLimitsReadOnce()
    {
        const Pc pc;
        pc.set(QStringLiteral("Limits/Default/Lower"), 0);
        pc.set(QStringLiteral("Limits/Default/Upper"), 99);
        // An empty value reads as no lower limit, shown as "lower none" in the messages below.
        pc.set(QStringLiteral("Limits/LR-04711/Lower"), QString());
        pc.set(QStringLiteral("Limits/LR-04711/Upper"), 11.5);
        QVERIFY(pc.download().exitCode == 0);
        const QString id = newestId(pc);
        const QStringList stats{QStringLiteral("archive"), QStringLiteral("stats"), id, QStringLiteral("--json")};
        // The first stats run reports both limits read from the file on standard error and already
        // counts against them.
        const Pc::Run first = pc.run(stats);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(outsideCounts(first.json()), (QStringList{"0/2", "0/1"}));
        const QString file = pc.settingsFile();
        QCOMPARE(QString::fromUtf8(first.err),
                 QStringLiteral("lmrk-cli: archive: the default limits (lower 0, upper 99) were read from %1 into %2, which keeps limits "
                                "from now on\n"
                                "lmrk-cli: archive: the limits of LR-04711 (lower none, upper 11.5) were read from %1 into %2, which "
                                "keeps limits from now on\n")
                     .arg(file, pc.local().where()));
        // The Limits group is removed from the settings file once its values are in the archive.
        QVERIFY(!QSettings(file, QSettings::IniFormat).childGroups().contains(QStringLiteral("Limits")));
        const lmrk::archive::LimitsInForce inForce = lmrk::archive::readLimits(pc.local()).inForce;
        QCOMPARE(inForce.defaults->reason, QStringLiteral("read once from the settings file ") + file);
        QCOMPARE(inForce.ownSet(kSerial)->reason, QStringLiteral("read once from the settings file ") + file);

        // Once: a second run reads nothing more, and the same figures.
        const Pc::Run second = pc.run(stats);
        QCOMPARE(second.err, QByteArray());
        QCOMPARE(outsideCounts(second.json()), (QStringList{"0/2", "0/1"}));
        // Limits written into the file again are left out where the archive has its own.
        pc.set(QStringLiteral("Limits/Default/Upper"), 5);
        const Pc::Run third = pc.run(stats);
        QCOMPARE(QString::fromUtf8(third.err),
                 QStringLiteral("lmrk-cli: archive: the default limits in %1 (lower none, upper 5) were left out: %2 has its own\n")
                     .arg(file, pc.local().where()));
        QCOMPARE(outsideCounts(third.json()), (QStringList{"0/2", "0/1"}));
        QCOMPARE(lmrk::archive::readLimits(pc.local()).inForce, inForce);
        const QString me = lmrk::exchanges::operatingSystemUser();
        // Only the two limits read from the file are events; the ignored file values add none.
        QCOMPARE(limitsEvents(pc), (QStringList{me + "||read once from the settings file " + file + "|{\"lower\":0,\"upper\":99}",
                                                 me + "|LR-04711|read once from the settings file " + file
                                                     + "|{\"lower\":null,\"upper\":11.5}"}));
    }

    // A team on PostgreSQL: limits set on PC 1 give the same statistics on PC 2 and for
    // the read-only reviewer, who may not set them; offline, PC 1 counts against its copy.
    void limitsAreTheTeams()
    {
        const ArchiveSettings owner = teamArchive({QStringLiteral("pc1"), QStringLiteral("pc2")}, QStringLiteral("reviewer"));
        const Pc pc1;
        const Pc pc2;
        const Pc reviewer;
        ArchiveSettings asReviewer = owner;
        // All three Pcs open the same database, each under its own role. The reviewer's settings
        // are kept so the "archive" field can be compared with their where().
        for (const auto &[pc, role] : {std::pair(&pc1, "pc1"), std::pair(&pc2, "pc2"), std::pair(&reviewer, "reviewer")}) {
            ArchiveSettings as = owner;
            as.user = QString::fromLatin1(role);
            pc->useArchive(as);
            if (pc == &reviewer)
                asReviewer = as;
        }
        // PC 1 still has the limits an earlier version kept in its settings; PC 2 others.
        pc1.set(QStringLiteral("Limits/Default/Lower"), 0);
        pc1.set(QStringLiteral("Limits/Default/Upper"), 99);
        pc2.set(QStringLiteral("Limits/Default/Lower"), 50);
        QCOMPARE(pc1.download().exitCode, 0);
        // The id is listed through pc2, which shows that pc1's download is in the team archive for
        // every PC.
        const QString id = newestId(pc2);
        QVERIFY(!id.isEmpty());
        const QStringList stats{QStringLiteral("archive"), QStringLiteral("stats"), id, QStringLiteral("--json")};

        // PC 1's settings became the team's default; PC 2's were left out, as the team has one.
        QCOMPARE(outsideCounts(pc1.run(stats).json()), (QStringList{"1/1", "0/0"}));
        const Pc::Run onPc2 = pc2.run(stats);
        QVERIFY2(onPc2.err.contains("the default limits in " + pc2.settingsFile().toUtf8() + " (lower 50, upper none) were left out"),
                 onPc2.err.constData());
        QCOMPARE(outsideCounts(onPc2.json()), (QStringList{"1/1", "0/0"}));

        // A second of slack on each side, as the set time here is stamped by the server rather
        // than by the CLI process.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Pc::Run set = pc1.run({"archive", "limits", "--serial", kSerial, "--upper", "11.5", "--reason", "a tighter sensor"});
        QCOMPARE(set.exitCode, 0);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        const QJsonObject onPc1 = pc1.run(stats).json();
        // Its own limits: none below, 11.5 above.
        QCOMPARE(outsideCounts(onPc1), (QStringList{"0/2", "0/1"}));
        // pc2 and the reviewer must get the very same JSON as pc1, so the counts do not depend on
        // which role reads them.
        for (const Pc *other : {&pc2, &reviewer}) {
            const Pc::Run run = other->run(stats);
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.json(), onPc1);
        }

        // Who set them and when are the server's.
        const QJsonObject shown = reviewer.run({"archive", "limits", "--serial", kSerial, "--json"}).json();
        const QJsonObject own = shown.value("inForce").toObject();
        // On the team archive, setBy is the database role, not the operating-system user as on one
        // PC.
        QCOMPARE(own.value("setBy").toString(), QStringLiteral("pc1"));
        QCOMPARE(own.value("host").toString(), QSysInfo::machineHostName());
        QCOMPARE(own.value("reason").toString(), QStringLiteral("a tighter sensor"));
        const QDateTime when = QDateTime::fromString(own.value("set").toString(), Qt::ISODateWithMs);
        QVERIFY2(when >= before && when <= after, qPrintable(own.value("set").toString()));
        QCOMPARE(shown.value("archive").toString(), asReviewer.where());

        // The reviewer may only read.
        const Pc::Run refused = reviewer.run({"archive", "limits", "--upper", "1", "--reason", "mine"});
        QCOMPARE(refused.exitCode, 5);
        QCOMPARE(refused.lastLine(), QByteArray("lmrk-cli: cannot set the limits: the role reviewer may only read; limits are set by "
                                                "a PC's role or by the owner of the archive's tables (the role lmrk)"));
        // The refused attempt changed nothing that pc2 counts against.
        QCOMPARE(pc2.run(stats).json(), onPc1);

        // The changes are in the audit trail, as the server stamped them, for every role
        // to read; the reviewer's refusal and PC 2's settings left none.
        const QStringList trail{"pc1||read once from the settings file " + pc1.settingsFile() + "|{\"lower\":0,\"upper\":99}",
                                "pc1|LR-04711|a tighter sensor|{\"lower\":null,\"upper\":11.5}"};
        for (const Pc *pc : {&pc1, &pc2, &reviewer})
            QCOMPARE(limitsEvents(*pc), trail);
        // Filtering by serial drops the default change, as that event has no serial.
        QCOMPARE(limitsEvents(reviewer, kSerial), trail.mid(1));
        // Who and when are the server's whatever the PC: its role may only ask the owner's
        // function, and write, change or erase no event itself.
        {
            // pc2 goes through the Archive API, which takes the permitted path. The scope closes
            // that archive before the raw statements below.
            ArchiveSettings asPc2 = owner;
            asPc2.user = QStringLiteral("pc2");
            Archive archive(asPc2);
            archive.setLimits(kSerial, {0.5, 1.5}, false, QStringLiteral("by hand"));
        }
        // Each statement goes straight at the events table or the owner's append function as pc2;
        // the server must refuse all of them with "permission denied".
        for (const QString &forged :
             {QStringLiteral("INSERT INTO events (seq, utc, role, host, os_user, action, serial, reason, details, previous_hash, hash)"
                             " VALUES (99, '2020-01-01T00:00:00.000Z', 'pc1', 'h', 'u', 'limits set', NULL, 'r', '{}', '', '')"),
              QStringLiteral("SELECT lmrk_append_event('limits set', NULL, NULL, 'r', '{\"upper\":1}', 'h', 'u')"),
              QStringLiteral("UPDATE events SET role = 'pc1' WHERE action = 'limits set'"),
              QStringLiteral("DELETE FROM events WHERE action = 'limits set'")}) {
            const QString refusal = asRole(owner, QStringLiteral("pc2"), forged);
            QVERIFY2(refusal.contains(QStringLiteral("permission denied")), qPrintable(forged + QStringLiteral(": ") + refusal));
        }
        // Read through pc1, yet the last event carries the role pc2, as stamped by the server.
        const QStringList byPc2 = limitsEvents(pc1, kSerial);
        QCOMPARE(byPc2.constLast(), QStringLiteral("pc2|LR-04711|by hand|{\"lower\":0.5,\"upper\":1.5}"));
        // pc2 puts back upper 11.5 with no lower limit, so the stats match onPc1 again though the
        // limits were set by another role.
        QCOMPARE(pc2.run({"archive", "limits", "--serial", kSerial, "--upper", "11.5", "--lower", "none", "--reason", "as it was"}).exitCode, 0);
        QCOMPARE(pc2.run(stats).json(), onPc1);
        const QJsonObject lastSeen = pc2.run({"archive", "limits", "--serial", kSerial, "--json"}).json().value("inForce").toObject();
        QCOMPARE(lastSeen.value("setBy").toString(), QStringLiteral("pc2"));
        QCOMPARE(lastSeen.value("reason").toString(), QStringLiteral("as it was"));

        // PC 1 takes the team's limits along with its next download, without asking for
        // them; offline, it counts against that copy, and sets none.
        QCOMPARE(pc1.download().exitCode, 0);
        // The id of the download in pc1's own archive, which the offline stats need since the team
        // archive will be down.
        const QString localId = newestId(pc1, true);
        // The server is down from here until start() below; the offline checks must run in
        // between.
        QCOMPARE(m_postgres->stop(), QString());
        const Pc::Run offline = pc1.run({"archive", "stats", localId, "--json", "--local"});
        QCOMPARE(offline.exitCode, 0);
        QVERIFY2(offline.json() == onPc1, offline.err.constData());
        QVERIFY2(offline.err.contains("the limits are this PC's copy of the team's, taken "), offline.err.constData());
        const QJsonObject copy = pc1.run({"archive", "limits", "--serial", kSerial, "--json"}).json();
        QCOMPARE(copy.value("inForce").toObject(), lastSeen);
        // "copied" holds the time pc1 took its copy of the team's limits, and must parse as an ISO
        // date.
        QVERIFY(QDateTime::fromString(copy.value("copied").toString(), Qt::ISODate).isValid());
        QCOMPARE(copy.value("archive").toString(), pc1.local().where());
        // Offline, setting is refused with exit 5, as limits may only change on the team archive.
        const Pc::Run notSet = pc1.run({"archive", "limits", "--upper", "1", "--reason", "offline"});
        QCOMPARE(notSet.exitCode, 5);
        QVERIFY2(notSet.lastLine().startsWith("lmrk-cli: cannot set the limits: the team archive cannot be read (cannot open "),
                 notSet.err.constData());
        QVERIFY2(notSet.lastLine().endsWith("); limits are set only there, so that every PC counts against the same"), notSet.err.constData());
        QCOMPARE(m_postgres->start(), QString());
        // After the restart, the team archive still gives the same statistics.
        QCOMPARE(pc2.run(stats).json(), onPc1);
    }

    // A read-only reviewer's statistics window counts against the team's limits and shows
    // who set them, and says why it cannot change them: nothing there can be edited.
    void reviewerSeesTheTeamsLimitsInTheWindow()
    {
        // New role names, as the roles of limitsAreTheTeams already exist on the same server.
        const ArchiveSettings owner = teamArchive({QStringLiteral("pc3")}, QStringLiteral("reader3"));
        const Pc pc;
        ArchiveSettings asPc = owner;
        asPc.user = QStringLiteral("pc3");
        pc.useArchive(asPc);
        // Without --serial this sets the team default: upper 11.5 and no lower limit.
        QCOMPARE(pc.run({"archive", "limits", "--upper", "11.5", "--reason", "the team's"}).exitCode, 0);

        ArchiveSettings asReader = owner;
        asReader.user = QStringLiteral("reader3");
        {
            // The user settings object is scoped so it is gone before the window reads the
            // reader's archive settings.
            lmrk::settings::UserSettings user;
            asReader.save(user);
        }
        WindowRig rig;
        // A log is built in memory with readings 10, 11 and 12. Against the upper limit 11.5 only
        // 12 is above, so the Above cell below must read "1".
        lmrk::store::LogStore loaded;
        lmrk::store::LogFile &file = loaded.addFile();
        file.FileNr = 4;
        file.LoggedOn = QStringLiteral("06.03.2006");
        for (const auto &[stamp, reading] : {std::pair("13:00", 10.0f), std::pair("13:01", 11.0f), std::pair("13:02", 12.0f)}) {
            lmrk::store::LogEntry &entry = loaded.addEntry();
            // Each entry's Nr is taken from the store's counter after it is added, giving the
            // entries their running numbers.
            entry.Nr = qint16(loaded.EntryCounter());
            entry.Stamp = QString::fromLatin1(stamp);
            entry.Reading = reading;
        }
        QVERIFY(rig->session().load(loaded, kSerial, QStringLiteral("Opened")));
        // Selecting and double-clicking the first header opens the loaded file before the
        // statistics action runs.
        rig->lHeaders->setCurrentRow(0);
        rig->lHeaders_DblClick();
        rig->statisticsAction()->trigger();
        // Waits for the archive work, which reads the team's limits, before the window's fields
        // are checked.
        WindowRig::awaitArchiveWork();
        auto *statistics = rig->findChild<lmrk::window::StatisticsWindow *>();
        QVERIFY(statistics != nullptr);
        QCOMPARE(statistics->defaultUpperEdit()->text(), QStringLiteral("11.5"));
        // An empty lower field shows that the default has no lower limit.
        QCOMPARE(statistics->defaultLowerEdit()->text(), QString());
        // Every limits control is disabled, as the reader's role may only read.
        for (QWidget *control : std::initializer_list<QWidget *>{statistics->ownLimitsBox(), statistics->lowerEdit(), statistics->upperEdit(),
                                                                 statistics->defaultLowerEdit(), statistics->defaultUpperEdit(),
                                                                 statistics->saveLimitsButton()})
            QVERIFY(!control->isEnabled());
        const QString source = statistics->limitsSource()->text();
        QVERIFY2(source.startsWith(QStringLiteral("Default set by pc3 on %1").arg(QSysInfo::machineHostName())), qPrintable(source));
        QVERIFY2(source.endsWith(QStringLiteral(": the team's\nThe limits cannot be set from here: the role reader3 may only read; limits "
                                                "are set by a PC's role or by the owner of the archive's tables (the role lmrk).")),
                 qPrintable(source));
        QCOMPARE(statistics->table()->cell(0, QStringLiteral("Above")), QStringLiteral("1"));
        // No message dialog was raised along the way, so the refusal is shown only in the window's
        // text.
        QCOMPARE(rig.dialogs.messages, QStringList());
    }
};

QTEST_MAIN(LimitsTest)
#include "tst_limits.moc"
