// Electronic signatures: lmrk-cli as a process for each person, on a PostgreSQL server the
// test starts, which asks the signers' roles for their passwords and trusts the others.
#include "ArchiveSamples.h"
#include "CliPc.h"
#include "PostgresServer.h"
#include "RequiredTools.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "archive/Schema.h"
#include "exchanges/Provenance.h"
#include "window/ArchiveBrowser.h"
#include "window/SignDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using lmrk::archive::Archive;
using lmrk::archive::ArchiveSettings;
using lmrk::window::ArchiveBrowser;
using lmrk::window::SignDialog;

namespace {

// The password holds a space and single quotes, so each tool that passes it on, from role creation
// to stdin reading, must keep it whole.
const QString kPassword = QStringLiteral("correct horse 'battery'");

// The signatures `owner` reads with archive show --json, each as
// "role|name|meaning|reason|timeZone|valid".
QStringList shownSignatures(const Pc &owner, qint64 id)
{
    // A failed show returns one marker entry that carries stderr, so a QCOMPARE against it prints
    // why instead of only a short list.
    const Pc::Run shown = owner.run({QStringLiteral("archive"), QStringLiteral("show"), QString::number(id), QStringLiteral("--json")});
    if (shown.exitCode != 0)
        return {QStringLiteral("<show failed: %1>").arg(QString::fromUtf8(shown.err))};
    QStringList out;
    // The list keeps the array's order, and the tests expect signatures in the order they were
    // made.
    for (const QJsonValue &value : shown.json().value(QStringLiteral("signatures")).toArray()) {
        const QJsonObject signature = value.toObject();
        // A signature without a reason gives an empty field, as in
        // "role|name|reviewed||zone|valid".
        out << QStringList{signature.value(QStringLiteral("role")).toString(), signature.value(QStringLiteral("name")).toString(),
                           signature.value(QStringLiteral("meaning")).toString(), signature.value(QStringLiteral("reason")).toString(),
                           signature.value(QStringLiteral("timeZone")).toString(),
                           signature.value(QStringLiteral("valid")).toBool() ? QStringLiteral("valid") : QStringLiteral("invalid")}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// The "signed" events of download `id` in the audit trail, each as "role|reason".
QStringList signedEvents(const Pc &owner, qint64 id)
{
    QStringList out;
    // The exit code is not checked; output that does not parse gives an empty array, and then an
    // empty list.
    const Pc::Run audit = owner.run({QStringLiteral("archive"), QStringLiteral("audit"), QString::number(id), QStringLiteral("--json")});
    for (const QJsonValue &value : QJsonDocument::fromJson(audit.out).array()) {
        const QJsonObject event = value.toObject();
        // Only "signed" events count, so delete and restore events of the same download are
        // skipped.
        if (event.value(QStringLiteral("action")).toString() == QLatin1String("signed"))
            out << event.value(QStringLiteral("role")).toString() + QLatin1Char('|') + event.value(QStringLiteral("reason")).toString();
    }
    return out;
}

QStringList signArguments(qint64 id, const QString &meaning, const QString &reason = {})
{
    QStringList arguments{QStringLiteral("archive"), QStringLiteral("sign"), QString::number(id), QStringLiteral("--meaning"), meaning};
    // Without a reason, no --reason option is passed at all.
    if (!reason.isEmpty())
        arguments << QStringLiteral("--reason") << reason;
    return arguments;
}

QStringList withPasswordStdin(QStringList arguments)
{
    // The flag makes lmrk-cli read the password from standard input, which runTyped feeds.
    return arguments << QStringLiteral("--password-stdin");
}

// This process's own settings name `archive`, as the window reads them.
void useArchive(const ArchiveSettings &archive)
{
    // Organisation and application "LMRK" name the file that UserSettings reads, so the
    // ArchiveBrowser built later in this process uses this archive.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.beginGroup(QStringLiteral("Archive"));
    settings.setValue(QStringLiteral("Driver"), archive.driver);
    settings.setValue(QStringLiteral("Path"), archive.path);
    settings.setValue(QStringLiteral("Host"), archive.host);
    // The port is written even when it is -1, so every key of the group reflects `archive`.
    settings.setValue(QStringLiteral("Port"), archive.port);
    settings.setValue(QStringLiteral("Database"), archive.database);
    settings.setValue(QStringLiteral("User"), archive.user);
    settings.endGroup();
    // sync writes the file now, before any browser reads it.
    settings.sync();
}

bool settled(const ArchiveBrowser &browser)
{
    // Polls until the browser is no longer reading, for at most 30 s; it returns false on a
    // timeout.
    return QTest::qWaitFor([&browser] { return !browser.isReading(); }, 30000);
}

// The browser with download `id` chosen, once its list is read.
bool chosen(ArchiveBrowser &browser, qint64 id)
{
    browser.show();
    // refresh starts a new read of the list, which must settle before the items are scanned.
    browser.refresh();
    if (!settled(browser))
        return false;
    for (int i = 0; i < browser.downloadList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = browser.downloadList->topLevelItem(i);
        // Column 0 holds the download's ID as text.
        if (item->text(0) == QString::number(id)) {
            browser.downloadList->setCurrentItem(item);
            // The browser may read again once a download is chosen, so it waits a second time.
            return settled(browser);
        }
    }
    // The problem label says why the list came up without the download, for example when the
    // connection failed.
    qWarning("download %lld is not listed: %s", id, qPrintable(browser.problem->text()));
    return false;
}

// The libpq password of this process's own connections (as a PC's ~/.pgpass gives it),
// while it lives: what the browser reads with, never what proves a signature.
class ConnectionPassword
{
public:
    // libpq uses PGPASSWORD for connections that give no password of their own; the destructor
    // removes it, so it applies only while this object lives.
    explicit ConnectionPassword(const QString &password) { qputenv("PGPASSWORD", password.toUtf8()); }
    ~ConnectionPassword() { qunsetenv("PGPASSWORD"); }
};

} // namespace

class SignaturesTest : public QObject
{
    Q_OBJECT

    TempSettings m_settings;
    // One server for the whole run: it is created in initTestCase and released in cleanupTestCase.
    std::unique_ptr<PostgresServer> m_postgres;
    // Roles belong to the whole server, which other suites share: this run's names are its own.
    int m_case = 0;

    // The team archive of this case, set up by its owner, with a download stored.
    ArchiveSettings m_owner;
    qint64 m_download = 0;
    Pc m_ownersPc;

    QString role(const QString &kind) const
    {
        // For kind "reviewer", pid 4242 and case 3 this gives "reviewer 4242-3"; the space means
        // SQL must quote the name, as the CREATE ROLE in init does.
        return QStringLiteral("%1 %2-%3").arg(kind).arg(QCoreApplication::applicationPid()).arg(m_case);
    }

    // Runs `statement` as the owner of the archive's tables, behind the program's back;
    // the empty text, or why the server refused it.
    QString asOwner(const QString &statement) const
    {
        // Stays empty when the connection opens and the statement runs.
        QString error;
        {
            // The inner block destroys db and query before removeDatabase, so the named connection
            // "owner" is no longer in use when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("owner"));
            db.setHostName(m_owner.host);
            db.setPort(m_owner.port);
            db.setUserName(m_owner.user);
            db.setDatabaseName(m_owner.database);
            // The query is built before open but runs only once open has succeeded.
            QSqlQuery query(db);
            if (!db.open())
                error = db.lastError().text();
            else if (!query.exec(statement))
                error = query.lastError().text();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("owner"));
        return error;
    }

    // A PC (or a reviewer's PC) whose settings name the team archive as `user`.
    std::unique_ptr<Pc> pcAs(const QString &user) const
    {
        // Each call makes a separate Pc whose settings copy the owner's archive with only the user
        // changed, so it reaches the same database as another role.
        auto pc = std::make_unique<Pc>();
        ArchiveSettings settings = m_owner;
        settings.user = user;
        pc->useArchive(settings);
        return pc;
    }

    // The owner gives `roleName` its rights and full name with lmrk-cli archive grant.
    void grant(const QString &roleName, const QStringList &options)
    {
        // Grants run as the owner's Pc, since only the owner of the tables gives rights.
        const Pc::Run granted = m_ownersPc.run(QStringList{QStringLiteral("archive"), QStringLiteral("grant"), roleName} + options);
        QVERIFY2(granted.exitCode == 0, granted.err.constData());
    }

private slots:
    void initTestCase()
    {
        m_postgres = std::make_unique<PostgresServer>();
        const QString error = m_postgres->setUp();
        // Without a server none of the cases can run, so the setup error stops the whole test.
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanupTestCase() { m_postgres.reset(); }

    // Each case: a team archive with one download of two files, and the roles of a team:
    // a reviewer and a PC whose passwords the server asks for, a read-only role that gives
    // its password too, and a reviewer the server trusts without one.
    void init()
    {
        m_settings.clear();
        // A new case number gives new role names, so roles left on the shared server by earlier
        // cases do not collide.
        ++m_case;
        QString error;
        m_owner = ArchiveSettings();
        m_owner.driver = QStringLiteral("QPSQL");
        // The host is the server's socket directory, so connections go through the socket the
        // test's server opens.
        m_owner.host = m_postgres->socketDir();
        m_owner.port = PostgresServer::kPort;
        m_owner.user = PostgresServer::kUser;
        // Each case gets a database of its own, so signatures from one case never show in another.
        m_owner.database = m_postgres->createDatabase(error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_ownersPc.useArchive(m_owner);
        // Each of these three roles gets kPassword, which the server asks for.
        for (const QString &kind : {QStringLiteral("reviewer"), QStringLiteral("pc"), QStringLiteral("reader")})
            QCOMPARE(m_postgres->createPasswordRole(role(kind), kPassword), QString());
        // This role is created directly with a password, but the server never asks for it; grant
        // below then makes it a reviewer.
        QCOMPARE(asOwner(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD 'unasked'").arg(role(QStringLiteral("trusted")))), QString());

        // A download of two files, stored through Archive as the owner, without lmrk-cli.
        SampleDownload d = sampleDatalog();
        d.addFile(1, QStringLiteral("12/12/2026"), 5, 1);
        d.addFile(2, QStringLiteral("13/12/2026"), 3, 2);
        d.finish(kSampleTime);
        m_download = Archive(m_owner).store(d.record, d.store);
        // store returns the new download's ID, which must be positive.
        QVERIFY(m_download > 0);

        // The reviewer and the trusted role get --reviewer, the PC role no flag, and the reader
        // --read-only. The trusted role is therefore refused for how it logs in, never for its
        // rights.
        grant(role(QStringLiteral("reviewer")), {QStringLiteral("--reviewer"), QStringLiteral("--name"), QStringLiteral("Rita O'Reilly")});
        grant(role(QStringLiteral("pc")), {QStringLiteral("--name"), QStringLiteral("Paul Packer")});
        grant(role(QStringLiteral("reader")), {QStringLiteral("--read-only"), QStringLiteral("--name"), QStringLiteral("Otto Reader")});
        grant(role(QStringLiteral("trusted")), {QStringLiteral("--reviewer"), QStringLiteral("--name"), QStringLiteral("Tom Trusted")});
    }

    // A reviewer and a PC's role sign with their passwords: each signature is an event of
    // the audit trail, shown with the person's name from the grant, and the second adds to
    // the first. They survive a delete and a restore; once the owner changes a reading
    // behind the program's back, both no longer hold, archive check names them and exits
    // 5, and the download cannot be signed any more.
    void signaturesAreBoundToTheDownload()
    {
        // The time zone is the one Provenance gives for this machine, which every signature is
        // expected to carry.
        const QString timeZone = lmrk::exchanges::Provenance::here(QDateTime::currentDateTimeUtc()).timeZone;
        // Each bound is widened by one second, so stored UTC times cut to whole seconds still fall
        // inside.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const auto reviewer = pcAs(role(QStringLiteral("reviewer")));
        // runTyped feeds the password and a newline on standard input, which --password-stdin
        // reads.
        const Pc::Run approved = reviewer->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"), QStringLiteral("within the limits"))),
                                                    kPassword.toUtf8() + '\n');
        QVERIFY2(approved.exitCode == 0, approved.err.constData());
        // stdout must begin with the confirmation that names the grant's full name and the role;
        // the time that follows varies, so only the start is compared.
        QVERIFY2(approved.out.startsWith(QStringLiteral("Download %1 is signed: approved by Rita O'Reilly (role %2) on ")
                                             .arg(m_download)
                                             .arg(role(QStringLiteral("reviewer")))
                                             .toUtf8()),
                 approved.out.constData());
        const auto pc = pcAs(role(QStringLiteral("pc")));
        const Pc::Run reviewed = pc->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("reviewed"))), kPassword.toUtf8() + '\n');
        QVERIFY2(reviewed.exitCode == 0, reviewed.err.constData());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        // The PC's role signed without a reason, so its fourth field is empty.
        const QStringList valid{QStringLiteral("%1|Rita O'Reilly|approved|within the limits|%2|valid").arg(role(QStringLiteral("reviewer")), timeZone),
                                QStringLiteral("%1|Paul Packer|reviewed||%2|valid").arg(role(QStringLiteral("pc")), timeZone)};
        QCOMPARE(shownSignatures(m_ownersPc, m_download), valid);
        const QJsonArray shown = m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("show"), QString::number(m_download), QStringLiteral("--json")})
                                     .json()
                                     .value(QStringLiteral("signatures"))
                                     .toArray();
        for (const QJsonValue &signature : shown) {
            // A time without a zone would parse as local time, so timeSpec must be Qt::UTC.
            const QDateTime utc = QDateTime::fromString(signature.toObject().value(QStringLiteral("utc")).toString(), Qt::ISODateWithMs);
            QVERIFY2(utc.timeSpec() == Qt::UTC && utc >= before && utc <= after, qPrintable(utc.toString(Qt::ISODateWithMs)));
        }
        // The PC's event ends in "|" because its signature has no reason.
        QCOMPARE(signedEvents(m_ownersPc, m_download),
                 (QStringList{role(QStringLiteral("reviewer")) + QStringLiteral("|within the limits"), role(QStringLiteral("pc")) + QLatin1Char('|')}));

        // A delete and a restore change the download's state but not what it holds, so both
        // signatures still show as valid and check exits 0.
        QVERIFY(Archive(m_owner).markDeleted(m_download, QStringLiteral("stored on the wrong day")));
        QVERIFY(Archive(m_owner).restore(m_download, QStringLiteral("it was the right day")));
        QCOMPARE(shownSignatures(m_ownersPc, m_download), valid);
        QCOMPARE(m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("check")}).exitCode, 0);

        // The owner adds 5 to the reading of entry 2 in the download's file 1, bypassing the
        // program, so what the signatures cover no longer matches.
        QCOMPARE(asOwner(QStringLiteral("UPDATE entries SET reading = reading + 5 WHERE slot = 2 AND file_id ="
                                        " (SELECT file_id FROM download_files WHERE download_id = %1 AND slot = 1)")
                             .arg(m_download)),
                 QString());
        QStringList invalid = valid;
        // Only the last field changes; roles, names and reasons stay as they were.
        invalid.replaceInStrings(QStringLiteral("|valid"), QStringLiteral("|invalid"));
        QCOMPARE(shownSignatures(m_ownersPc, m_download), invalid);
        const Pc::Run checked = m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("check")});
        // Exit code 5 reports signatures that no longer hold; it is the same code as a refused
        // signing.
        QCOMPARE(checked.exitCode, 5);
        const QString reviewersLine = QStringLiteral("download %1: the signature of Rita O'Reilly (role %2), approved on ")
                                          .arg(m_download)
                                          .arg(role(QStringLiteral("reviewer")));
        QVERIFY2(checked.out.contains(reviewersLine.toUtf8()), checked.out.constData());
        QVERIFY2(checked.out.contains("UTC, no longer holds: the download is not what was received any more"), checked.out.constData());
        QVERIFY2(checked.out.contains(QStringLiteral("the signature of Paul Packer (role %1), reviewed on ").arg(role(QStringLiteral("pc"))).toUtf8()),
                 checked.out.constData());

        // The refusal names the changed entry: file 1, entry 2. The trail still has only two
        // "signed" events, so a refused attempt adds none.
        const Pc::Run again = reviewer->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"))), kPassword.toUtf8() + '\n');
        QCOMPARE(again.exitCode, 5);
        QVERIFY2(again.lastLine().contains(QStringLiteral("it no longer holds what was received (download %1, file 1, entry 2: reading").arg(m_download).toUtf8()),
                 again.err.constData());
        QCOMPARE(signedEvents(m_ownersPc, m_download).size(), 2);
    }

    // The report of a download says whether it is signed, and by whom, as what, when and
    // why; a signature that no longer holds says so there too.
    void theReportNamesEverySignature()
    {
        // The PDF is read through pdftotext, so the case fails at once, naming the package, when
        // the tool is missing.
        const QString missing = missingTools({QStringLiteral("pdftotext")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTemporaryDir folder;
        // simplified joins the PDF's lines and spaces, so phrases that wrap in the layout still
        // match contains().
        const auto reportText = [&] {
            const QString pdf = folder.filePath(QStringLiteral("report.pdf"));
            const Pc::Run written = m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("report"), QString::number(m_download), QStringLiteral("--pdf"), pdf});
            // A failed report comes back as its error text, so the checks below fail and print it.
            if (written.exitCode != 0)
                return QStringLiteral("not written: ") + QString::fromUtf8(written.err);
            QProcess pdftotext;
            pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            // The output is read even after a timeout, so a hung pdftotext gives text that the
            // checks then fail on.
            pdftotext.waitForFinished(30000);
            return QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
        };
        QString text = reportText();
        QVERIFY2(text.contains(QStringLiteral("Signatures: not signed")), qPrintable(text));

        const auto reviewer = pcAs(role(QStringLiteral("reviewer")));
        QCOMPARE(reviewer->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"), QStringLiteral("within the limits"))),
                                    kPassword.toUtf8() + '\n')
                     .exitCode,
                 0);
        text = reportText();
        const QString approved = QStringLiteral("approved by Rita O'Reilly (%1) on ").arg(role(QStringLiteral("reviewer")));
        QVERIFY2(text.contains(QStringLiteral("Signatures: ") + approved), qPrintable(text));
        // Once signed, neither "not signed" nor "NOT VALID" may appear anywhere in the text.
        QVERIFY2(!text.contains(QStringLiteral("not signed")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("NOT VALID")), qPrintable(text));

        QCOMPARE(asOwner(QStringLiteral("UPDATE entries SET reading = reading + 5 WHERE slot = 2 AND file_id ="
                                        " (SELECT file_id FROM download_files WHERE download_id = %1 AND slot = 1)")
                             .arg(m_download)),
                 QString());
        text = reportText();
        // After the reading changes, the signature is still listed, now marked NOT VALID.
        QVERIFY2(text.contains(approved) && text.contains(QStringLiteral("NOT VALID")), qPrintable(text));
    }

    // The owner changes the download's row and gives it the digest of what it now holds:
    // the download checks whole, but no longer has the digest signed.
    void aNewDigestIsNotTheOneSigned()
    {
        const auto reviewer = pcAs(role(QStringLiteral("reviewer")));
        QCOMPARE(reviewer->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"))), kPassword.toUtf8() + '\n').exitCode, 0);
        // Changing the port changes the download's row but none of its readings.
        QCOMPARE(asOwner(QStringLiteral("UPDATE downloads SET port = '/dev/ttyUSB9' WHERE id = %1").arg(m_download)), QString());
        // The same download as in init, with only the new port, so it holds what the changed row
        // now holds.
        const SampleDownload changed = [] {
            SampleDownload d = sampleDatalog();
            d.record.port = QStringLiteral("/dev/ttyUSB9");
            d.addFile(1, QStringLiteral("12/12/2026"), 5, 1);
            d.addFile(2, QStringLiteral("13/12/2026"), 3, 2);
            d.finish(kSampleTime);
            return d;
        }();
        // The digest the row now has, as a second archive computes it for the same download.
        ArchiveSettings elsewhere;
        QTemporaryDir folder;
        // A fresh SQLite archive in a temporary folder; the other fields of `elsewhere` keep their
        // defaults.
        elsewhere.path = folder.filePath(QStringLiteral("archive.sqlite"));
        const QString newDigest = [&] {
            Archive other(elsewhere);
            // download() is dereferenced with ->, and its digest is what that archive computed on
            // storing.
            return other.download(other.store(changed.record, changed.store))->digest;
        }();
        // With the new digest the download checks whole, but the signature still refers to the old
        // one.
        QCOMPARE(asOwner(QStringLiteral("UPDATE downloads SET digest = '%1' WHERE id = %2").arg(newDigest).arg(m_download)), QString());
        // One signature with no reason, now invalid for a reason other than the reading change of
        // the first case.
        QCOMPARE(shownSignatures(m_ownersPc, m_download),
                 QStringList{QStringLiteral("%1|Rita O'Reilly|approved||%2|invalid")
                                 .arg(role(QStringLiteral("reviewer")), lmrk::exchanges::Provenance::here(QDateTime::currentDateTimeUtc()).timeZone)});
        const Pc::Run checked = m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("check")});
        QCOMPARE(checked.exitCode, 5);
        QVERIFY2(checked.out.contains("approved on "), checked.out.constData());
        // This message differs from the reading change case: here the digest itself is not the one
        // signed.
        QVERIFY2(checked.out.contains("UTC, no longer holds: the download's digest is not the one signed\n"), checked.out.constData());
    }

    // Each is refused with its reason and signs nothing.
    void signingIsRefused_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QString>("reason");
        // The password is a prefix of kPassword. The expected text stops mid-sentence because the
        // server's own message follows, and %1 is filled with the role.
        QTest::newRow("a wrong password") << "reviewer" << QByteArray("correct horse\n")
                                          << "the server did not let the role %1 in with the password given (password authentication failed for user";
        // This role logs in whatever is typed, so a password could prove nothing and signing is
        // refused.
        QTest::newRow("a role the server lets in without its password")
            << "trusted" << QByteArray("anything\n")
            << "the server let the role %1 in without asking for its password, so the password proves nothing; the server's "
               "pg_hba.conf must ask this role for its password (scram-sha-256)";
        // The right password is typed, so the refusal comes only from the read-only grant.
        QTest::newRow("a read-only role") << "reader" << kPassword.toUtf8() + '\n'
                                          << "the role %1 may only read; downloads are signed by a reviewer's or a PC's role, "
                                             "which the owner of the archive's tables (the role lmrk) gives with lmrk-cli archive grant %1 --reviewer";
        // An empty line gives no password at all; the reason has no %1.
        QTest::newRow("no password") << "reviewer" << QByteArray("\n") << "no password was given";
    }
    void signingIsRefused()
    {
        QFETCH(QString, signer);
        QFETCH(QByteArray, typed);
        QFETCH(QString, reason);
        const Pc::Run run = pcAs(role(signer))->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"))), typed);
        QCOMPARE(run.exitCode, 5);
        // The closing line names the role, the socket directory as host, the port and the
        // database, then the reason.
        const QString closing = QStringLiteral("lmrk-cli: cannot sign download %1 in PostgreSQL %2@%3:%4/%5: ")
                                    .arg(m_download)
                                    .arg(role(signer), m_owner.host)
                                    .arg(m_owner.port)
                                    .arg(m_owner.database)
                                + (reason.contains(QLatin1String("%1")) ? reason.arg(role(signer)) : reason);
        QVERIFY2(run.lastLine().startsWith(closing.toUtf8()), run.err.constData());
        // Neither kPassword nor the typed text may appear in stderr; an empty typed text is
        // skipped, since every string contains it.
        QVERIFY(!run.err.contains(kPassword.toUtf8()));
        QVERIFY(!run.err.contains(typed.trimmed()) || typed.trimmed().isEmpty());
        // A refused signing writes nothing to stdout and stores no signature.
        QVERIFY(run.out.isEmpty());
        QCOMPARE(shownSignatures(m_ownersPc, m_download), QStringList());
    }

    // The password asked on a terminal is not shown as it is typed.
    void passwordAskedOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("exitCode");
        // The right password exits 0 and a wrong one exits 5, with one signature or none.
        QTest::newRow("the right password") << kPassword.toUtf8() + '\n' << 0;
        QTest::newRow("a wrong password") << QByteArray("battery staple\n") << 5;
    }
    void passwordAskedOnATerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, exitCode);
        const auto reviewer = pcAs(role(QStringLiteral("reviewer")));
        const TypedTerminal terminal;
        QProcess process;
        process.setProcessEnvironment(reviewer->environment());
        // The terminal's path is standard input, and no --password-stdin is given, so lmrk-cli
        // asks on that terminal.
        process.setStandardInputFile(terminal.path);
        process.start(QStringLiteral(LMRK_CLI_PROGRAM), signArguments(m_download, QStringLiteral("rejected"), QStringLiteral("spikes")));
        const QByteArray question = QStringLiteral("Password of the archive role %1: ").arg(role(QStringLiteral("reviewer"))).toUtf8();
        // Reads stderr until the question appears, or until 30 s pass with no new data.
        process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains(question) && process.waitForReadyRead(30000))
            err += process.readAllStandardError();
        // stderr must hold exactly the question, with nothing before it.
        QVERIFY2(err == question, err.constData());
        // The answer is typed only after the question, as a person at the terminal would type it.
        terminal.type(typed);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), exitCode);
        // Nothing typed may be shown, since the password must not be echoed.
        QCOMPARE(terminal.shown(), QByteArray());
        // One signature if signing succeeded, none otherwise.
        QCOMPARE(shownSignatures(m_ownersPc, m_download).size(), exitCode == 0 ? 1 : 0);
    }

    // A signature stays through an upgrade from the version before signatures, which
    // gives a PC's role its right to sign again; the trail stays whole.
    void aSignatureSurvivesAnUpgrade()
    {
        const auto pc = pcAs(role(QStringLiteral("pc")));
        QCOMPARE(pc->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("reviewed"))), kPassword.toUtf8() + '\n').exitCode, 0);
        // Dropping lmrk_sign and setting the version back by one makes the archive look like the
        // version before signatures.
        QCOMPARE(asOwner(QStringLiteral("DROP FUNCTION lmrk_sign")), QString());
        const int before = lmrk::archive::schema::kVersion - 1;
        QCOMPARE(asOwner(QStringLiteral("UPDATE archive_version SET version = %1").arg(before)), QString());
        // The owner's next run meets the older version; the last audit event must record the step
        // from before to kVersion.
        const Pc::Run upgraded = m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("audit"), QStringLiteral("--json")});
        QCOMPARE(upgraded.exitCode, 0);
        const QJsonArray events = QJsonDocument::fromJson(upgraded.out).array();
        QCOMPARE(events.last().toObject().value(QStringLiteral("details")).toString(),
                 QStringLiteral("archive version %1 to %2").arg(before).arg(lmrk::archive::schema::kVersion));
        // The signature made before the upgrade keeps its "signed" event in the trail.
        QCOMPARE(signedEvents(m_ownersPc, m_download), QStringList{role(QStringLiteral("pc")) + QLatin1Char('|')});
        // section -1 takes the last field, which is valid or invalid.
        QCOMPARE(shownSignatures(m_ownersPc, m_download).value(0).section(QLatin1Char('|'), -1), QStringLiteral("valid"));
        // The PC's role can sign again after the upgrade, so the upgrade gave back its right.
        const Pc::Run again = pc->runTyped(withPasswordStdin(signArguments(m_download, QStringLiteral("approved"))), kPassword.toUtf8() + '\n');
        QVERIFY2(again.exitCode == 0, again.err.constData());
        QCOMPARE(shownSignatures(m_ownersPc, m_download).size(), 2);
        QCOMPARE(m_ownersPc.run({QStringLiteral("archive"), QStringLiteral("check")}).exitCode, 0);
    }

    // The browser's Sign... signs as lmrk-cli does, with the password typed in its
    // dialog, which is not shown; a wrong one signs nothing and says why.
    void browserSigns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said"); // {id} the download, {role} the role, {where} its server and database
        QTest::newRow("the right password") << kPassword << "Download {id} is signed: rejected by Rita O'Reilly (role {role})";
        QTest::newRow("a wrong password") << "battery staple"
                                          << "Not signed: cannot sign download {id} in PostgreSQL {role}@{where}: the server did not "
                                             "let the role {role} in with the password given (password authentication failed for user";
    }
    void browserSigns()
    {
        QFETCH(QString, typed);
        QFETCH(QString, said);
        // The browser reads its settings through useArchive, so it connects as the reviewer's
        // role.
        ArchiveSettings reviewer = m_owner;
        reviewer.user = role(QStringLiteral("reviewer"));
        useArchive(reviewer);
        // This password only lets the browser read; the signing password comes solely from the
        // dialog.
        const ConnectionPassword reading(kPassword);
        ScriptedDialogs dialogs;
        ArchiveBrowser browser(dialogs);
        QVERIFY(chosen(browser, m_download));
        // For a chosen download in a PostgreSQL archive the Sign button is enabled.
        QVERIFY(browser.signButton->isEnabled());
        // The spy starts before the click, and signDialogShown carries the dialog as a QDialog
        // pointer.
        QSignalSpy shown(&browser, &ArchiveBrowser::signDialogShown);
        browser.signButton->click();
        QCOMPARE(shown.size(), 1);
        // first().first() is the first argument of the first emission.
        auto *dialog = qobject_cast<SignDialog *>(shown.first().first().value<QDialog *>());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->password->echoMode(), QLineEdit::Password);
        // OK is disabled when the dialog opens, before any password is typed.
        QVERIFY(!dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
        dialog->meaning->setCurrentIndex(dialog->meaning->findText(QStringLiteral("rejected")));
        // The spaces around the reason are trimmed away: the stored signature reads "spikes in
        // file 2".
        dialog->reason->setText(QStringLiteral("  spikes in file 2 "));
        // keyClicks types into the field as a user would, so echo mode and enabling react as they
        // would for a user.
        QTest::keyClicks(dialog->password, typed);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY(settled(browser));
        // The placeholders become the ID, the role and its server with the database, as in
        // "{role}@host:port/database".
        const QString expected = QString(said)
                                     .replace(QLatin1String("{id}"), QString::number(m_download))
                                     .replace(QLatin1String("{role}"), reviewer.user)
                                     .replace(QLatin1String("{where}"), reviewer.server() + QLatin1Char('/') + reviewer.database);
        QVERIFY2(browser.problem->text().startsWith(expected), qPrintable(browser.problem->text()));
        // Only the right password leaves one valid signature; a wrong one leaves none.
        const bool signedIt = typed == kPassword;
        QCOMPARE(shownSignatures(m_ownersPc, m_download),
                 signedIt ? QStringList{QStringLiteral("%1|Rita O'Reilly|rejected|spikes in file 2|%2|valid")
                                            .arg(reviewer.user, lmrk::exchanges::Provenance::here(QDateTime::currentDateTimeUtc()).timeZone)}
                          : QStringList());
    }

    // An SQLite archive has no server to prove a password to: signing says so, asks no
    // password and exits 5; the browser says the same.
    void sqliteRefusesSigning()
    {
        // A default Pc uses its local SQLite archive, as pc.local().sqlitePath() names it, so
        // signing is refused before download 1 is even looked for.
        const Pc pc;
        const Pc::Run run = pc.runTyped(withPasswordStdin(signArguments(1, QStringLiteral("approved"))), kPassword.toUtf8() + '\n');
        QCOMPARE(run.exitCode, 5);
        // The whole of stderr is compared, so no password question may have been written.
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("lmrk-cli: cannot sign download 1 in %1: an SQLite archive has no server to prove the signer's "
                                "password to, so it holds no signatures; downloads are signed in a team archive on PostgreSQL\n")
                     .arg(pc.local().sqlitePath()));

        // A local SQLite archive with one download, which the browser lists.
        ArchiveSettings local;
        QTemporaryDir folder;
        local.path = folder.filePath(QStringLiteral("archive.sqlite"));
        SampleDownload d = sampleDatalog();
        d.addFile(1, QStringLiteral("12/12/2026"), 5, 1);
        d.finish(kSampleTime);
        const qint64 id = Archive(local).store(d.record, d.store);
        useArchive(local);
        ScriptedDialogs dialogs;
        ArchiveBrowser browser(dialogs);
        QVERIFY(chosen(browser, id));
        QSignalSpy shown(&browser, &ArchiveBrowser::signDialogShown);
        browser.signButton->click();
        // The dialog is never shown; the refusal goes to the problem label instead.
        QCOMPARE(shown.size(), 0);
        QCOMPARE(browser.problem->text(),
                 QStringLiteral("Not signed: cannot sign download %1 in %2: an SQLite archive has no server to prove the signer's "
                                "password to, so it holds no signatures; downloads are signed in a team archive on PostgreSQL")
                     .arg(id)
                     .arg(local.path));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("closing");
        // Each usage error exits 1 with "lmrk-cli: archive sign: " and the text given here.
        QTest::newRow("no meaning") << QStringList{"archive", "sign", "1", "--password-stdin"}
                                    << "what does the signature say? Give --meaning reviewed, approved or rejected";
        QTest::newRow("another meaning") << QStringList{"archive", "sign", "1", "--meaning", "seen", "--password-stdin"}
                                         << "--meaning: 'seen' is not reviewed, approved or rejected";
        QTest::newRow("no download") << QStringList{"archive", "sign", "--meaning", "approved"}
                                     << "which download? Give its ID, as 'lmrk-cli archive list' shows it";
        // Without --password-stdin the program asks on a terminal, and the process this run starts
        // has none.
        QTest::newRow("no terminal to ask on") << QStringList{"archive", "sign", "1", "--meaning", "approved"}
                                               << "the password is asked on a terminal; give --password-stdin to read it from standard input";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, closing);
        const Pc::Run run = pcAs(role(QStringLiteral("reviewer")))->run(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.lastLine().startsWith(QByteArray("lmrk-cli: archive sign: ") + closing.toUtf8()), run.err.constData());
        // No usage error stores a signature.
        QCOMPARE(shownSignatures(m_ownersPc, m_download), QStringList());
    }
};

// QTEST_MAIN creates an application that can show widgets, which the browser and its dialog need.
QTEST_MAIN(SignaturesTest)
#include "tst_signatures.moc"
