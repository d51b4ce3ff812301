#include "DownloadRig.h"
#include "archive/Archive.h"
#include "cli/PortList.h"
#include "ports/PortSource.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray kTwoFiles = scenarioFile(QStringLiteral("two-files.txt"));
const QByteArray kSaveTime = "2006-03-05T14:07:09";

const QByteArray kTwoFilesReport = "Loftmere Logged data\r\n"
                                   "Loftmere Datalog file nr:3\r\n"
                                   "Logged On: 05.03.2006               \r\n"
                                   "7\t12:30          \t98.5\r\n"
                                   "8\t12:31          \t99.25\r\n"
                                   "9\t12:32          \t-1.5\r\n"
                                   "Log Ends\r\n"
                                   "Loftmere Datalog file nr:4\r\n"
                                   "Logged On: 06.03.2006               \r\n"
                                   "1\t13:00          \t10\r\n"
                                   "2\t13:01          \t11\r\n"
                                   "3\t13:02          \t12\r\n"
                                   "Log Ends\r\n"
                                   "End Of Data\r\n";
const QByteArray kEmptyReport = "Loftmere Logged data\r\nEnd Of Data\r\n";
const QByteArray kNoFile = "<no file>";

QList<lmrk::archive::DownloadSummary> archivedDownloads()
{
    return lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).downloads();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kNoFile;
}

// lmrk-cli as a process with this test's settings folder and a fixed save time.
class Cli
{
public:
    Cli(const TempSettings &settings, const QString &locale = QStringLiteral("C.UTF-8"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        env.insert(QStringLiteral("LMRK_CLI_SAVE_TIME"), QString::fromLatin1(kSaveTime));
        env.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(env);
        process.setReadChannel(QProcess::StandardError);
    }

    void start(const QStringList &arguments) { process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments); }

    // Waits until standard error holds `marker`; false when the program ended first.
    bool waitForError(const QByteArray &marker)
    {
        while (!err.contains(marker)) {
            if (!process.waitForReadyRead(10000))
                return false;
            err += process.readAllStandardError();
        }
        return true;
    }

    int finish()
    {
        if (!process.waitForFinished(60000))
            qFatal("lmrk-cli did not end");
        err += process.readAllStandardError();
        out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int run(const QStringList &arguments)
    {
        start(arguments);
        return finish();
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

SimScenario paced(const QByteArray &listing)
{
    SimScenario scenario;
    scenario.listing = listing;
    return scenario;
}

// An unpaced instrument that may answer nothing at all or hang up after a listing line.
SimScenario faulty(const QByteArray &listing, bool silent, int hangUpAfter)
{
    SimScenario scenario = unpaced(listing);
    scenario.silent = silent;
    scenario.hangUpAfterLine = hangUpAfter;
    return scenario;
}

QByteArray generated(int files, int entries)
{
    listing::DatalogOptions options;
    options.files = files;
    options.entriesPerFile = entries;
    return listing::datalog(options);
}

// A pseudo-terminal for lmrk-cli's standard error: what the program writes to it is
// read from the master side while the program runs.
class TerminalCapture
{
public:
    TerminalCapture()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        slavePath = QString::fromLocal8Bit(ptsname(m_master));
        // Held open so that the terminal outlives the program, and raw so that bytes pass as written.
        m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(m_slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { take(); });
    }
    ~TerminalCapture()
    {
        m_notifier.reset();
        ::close(m_slave);
        ::close(m_master);
    }

    void take()
    {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_master, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
    }

    QString slavePath;
    QByteArray bytes;

private:
    int m_master = -1;
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

const QRegularExpression kProgressLine(QStringLiteral("^\\d+ of \\d+ lines(, [\\d.]+ lines/s, about \\d+ (s|min) left)?$"));

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private:
    TempSettings m_settings;
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void init()
    {
        m_settings.clear();
        QFile::remove(lmrk::archive::defaultPath());
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(path(name));
    }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The same listing downloaded by the window and by lmrk-cli on COM1: --report holds
    // what the window put on the clipboard, --save what File, Save... wrote, and --csv and
    // --csv-semicolon what Export CSV... wrote with either choice.
    void filesAreTheWindows_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("locale");
        QTest::newRow("two files") << kTwoFiles << false << "C.UTF-8";
        QTest::newRow("two files, Finnish separators") << kTwoFiles << false << "fi_FI.UTF-8";
        QTest::newRow("debug listing") << scenarioFile(QStringLiteral("debug-two-records.txt")) << true << "C.UTF-8";
        listing::DatalogOptions odd;
        odd.files = 3;
        odd.entriesPerFile = 40;
        odd.garbage = true;
        odd.outOfRange = true;
        QTest::newRow("garbage and out of range") << listing::datalog(odd) << false << "C.UTF-8";
    }
    void filesAreTheWindows()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, debug);
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale.section(QLatin1Char('.'), 0, 0)));
        DownloadRig d(m_settings, unpaced(listing));
        d.download();
        if (!debug)
            d.rig->mnuCopyAll->trigger();
        const QByteArray clipboard = WindowRig::clipboardText().toLatin1();
        d.rig.dialogs.saveAnswer = path(QStringLiteral("window.txt"));
        d.rig->mnuSave->trigger();
        for (const qsizetype flavour : {0, 1}) {
            d.rig.dialogs.saveAnswer = path(QStringLiteral("window-%1.csv").arg(flavour));
            d.rig.dialogs.saveFilterAnswer = flavour;
            d.rig->exportCsvAction()->trigger();
        }
        QVERIFY2(d.rig.dialogs.messages.filter(QStringLiteral("Not")).isEmpty(), qPrintable(d.rig.dialogs.messages.join(u'\n')));

        Cli cli(m_settings, locale);
        QCOMPARE(cli.run({"download", "--report", path("report.txt"), "--save", path("saved.txt"), "--csv", path("cli-0.csv"),
                          "--csv-semicolon", path("cli-1.csv")}),
                 0);
        QVERIFY(clipboard.size() > 40);
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), clipboard);
        QCOMPARE(readFile(path(QStringLiteral("saved.txt"))), readFile(path(QStringLiteral("window.txt"))));
        for (const int flavour : {0, 1}) {
            const QByteArray windowCsv = readFile(path(QStringLiteral("window-%1.csv").arg(flavour)));
            QVERIFY(windowCsv.startsWith(flavour == 0 ? "serial,file_nr," : "serial;file_nr;"));
            QCOMPARE(readFile(path(QStringLiteral("cli-%1.csv").arg(flavour))), windowCsv);
        }
        QVERIFY2(cli.err.contains("Ready\n"), cli.err.constData());
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments"); // {report} and {dev} are filled in
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("asksInstrument");
        const QStringList download{"download", "--port", "{dev}", "--report", "{report}"};
        QTest::newRow("done") << download << kTwoFiles << false << 0 << 0 << "Ready" << kTwoFilesReport << true;
        QTest::newRow("no data stored") << download << QByteArray("Printing datalog with 0 entries\r\n") << false << 0 << 0
                                        << "No Data stored in LoftReader" << kEmptyReport << true;
        QTest::newRow("no such port") << QStringList{"download", "--port", "/dev/no-such-port", "--report", "{report}"}
                                      << kTwoFiles << false << 0 << 2 << "Opening of COM1 failed" << kNoFile << false;
        QTest::newRow("no such port in the settings") << QStringList{"download", "--port", "200", "--report", "{report}"}
                                                      << kTwoFiles << false << 0 << 2 << "COM200 (/dev/ttyS199) does not exist"
                                                      << kNoFile << false;
        QTest::newRow("silent instrument") << download << kTwoFiles << true << 0 << 3 << "the LoftReader did not answer"
                                           << kNoFile << true;
        QTest::newRow("no listing") << download << QByteArray("Busy\r\n") << false << 0 << 3
                                    << "the LoftReader sent no listing" << kNoFile << true;
        QTest::newRow("count that does not fit")
            << download << QByteArray(kTwoFiles).replace("with 8 entries", "with 200000 entries") << false << 0 << 3
            << "lmrk-cli: the listing could not be read (Number 200000 does not fit" << kTwoFilesReport << true;
        QTest::newRow("hang-up in mid-listing")
            << download << kTwoFiles << false << 5 << 3 << "Data transfer error: The COM port was lost"
            << QByteArray("Loftmere Logged data\r\nLoftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\n"
                          "7\t12:30          \t98.5\r\n8\t12:31          \t99.25\r\nLog Ends\r\nEnd Of Data\r\n")
            << true;
        QTest::newRow("unwritable output")
            << QStringList{"download", "--port", "{dev}", "--report", "{report}", "--save", "{dir}/no-such-folder/saved.txt"}
            << kTwoFiles << false << 0 << 4 << "no-such-folder/saved.txt" << kNoFile << false;
        QTest::newRow("output is a folder") << QStringList{"download", "--port", "{dev}", "--save", "{dir}"} << kTwoFiles << false
                                            << 0 << 4 << "Cannot write" << kNoFile << false;
        QTest::newRow("unknown option") << QStringList{"download", "--frob"} << kTwoFiles << false << 0 << 1
                                        << "Try 'lmrk-cli download --help'" << kNoFile << false;
        QTest::newRow("option without its value") << QStringList{"download", "--report"} << kTwoFiles << false << 0 << 1
                                                  << "Missing value after '--report'" << kNoFile << false;
        QTest::newRow("port beyond 255") << QStringList{"download", "--port", "256"} << kTwoFiles << false << 0 << 1
                                         << "is not a COM port number" << kNoFile << false;
        QTest::newRow("stray word") << QStringList{"download", "now"} << kTwoFiles << false << 0 << 1 << "unexpected 'now'"
                                    << kNoFile << false;
        QTest::newRow("no command") << QStringList{} << kTwoFiles << false << 0 << 1 << "which command?" << kNoFile << false;
        QTest::newRow("unknown command") << QStringList{"upload"} << kTwoFiles << false << 0 << 1 << "no command 'upload'"
                                         << kNoFile << false;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, listing);
        QFETCH(bool, silent);
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        QFETCH(QByteArray, report);
        QFETCH(bool, asksInstrument);
        SimulatedInstrument sim(faulty(listing, silent, hangUpAfter));
        arguments.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        arguments.replaceInStrings(QStringLiteral("{report}"), path(QStringLiteral("report.txt")));
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());

        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), exitCode);
        QVERIFY2(cli.err.contains(stderrHas.toLocal8Bit()), cli.err.constData());
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), report);
        QCOMPARE(!sim.commands().isEmpty(), asksInstrument);
        QVERIFY(cli.out.isEmpty());
    }

    // An instrument that stops in mid-listing is given up after its silence: exit 3,
    // and what came before is written.
    void instrumentStopsAnswering()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 9;
        SimulatedInstrument sim(scenario);
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--port", sim.devicePath(), "--save", path("saved.txt")}), 3);
        QVERIFY2(cli.err.contains("Data transfer error: The LoftReader stopped answering\n"), cli.err.constData());
        QVERIFY(cli.err.contains("lmrk-cli: the download was cut short (The LoftReader stopped answering)"));
        QCOMPARE(readFile(path(QStringLiteral("saved.txt"))),
                 "Loftmere Handheld Saved Datalog file \r\n05:03:2006\t14:07:09\r\n"
                 "Loftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\n"
                 "7\t12:30          \t98.5\r\n8\t12:31          \t99.25\r\n9\t12:32          \t-1.5\r\nLog Ends\r\n"
                 "Loftmere Datalog file nr:4\r\nLogged On: 06.03.2006               \r\nLog Ends\r\n");
    }

    void stopSignalInMidListing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Ctrl-C") << int(SIGINT) << QByteArray("SIGINT");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
    }
    void stopSignalInMidListing()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        SimulatedInstrument sim(paced(generated(3, 100)));
        Cli cli(m_settings);
        cli.start({"download", "--port", sim.devicePath(), "--report", path("report.txt")});
        QVERIFY(cli.waitForError("Log File nr:0002"));
        ::kill(pid_t(cli.process.processId()), signal);
        QCOMPARE(cli.finish(), 130);
        QVERIFY2(cli.err.contains("Data transfer error: Stopped by " + name + "\n"), cli.err.constData());
        QVERIFY(cli.err.contains("lmrk-cli: interrupted; what arrived is kept\n"));
        const QByteArray report = readFile(path(QStringLiteral("report.txt")));
        QVERIFY2(report.startsWith("Loftmere Logged data\r\nLoftmere Datalog file nr:1\r\n"), report.constData());
        QVERIFY(report.contains("Log Ends\r\nLoftmere Datalog file nr:2\r\n"));
        QVERIFY(!report.contains("file nr:3"));
        QVERIFY(report.endsWith("Log Ends\r\nEnd Of Data\r\n"));
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        QCOMPARE(archived.size(), 1);
        QCOMPARE(archived.constFirst().record.ended,
                 (lmrk::exchanges::OutcomeReason{lmrk::exchanges::Outcome::Interrupted, "Stopped by " + name}));
    }

    void downloadsAreArchived_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome"); // empty: nothing kept
        QTest::newRow("whole") << QStringList{} << false << 0 << 0 << "Complete";
        QTest::newRow("cut short") << QStringList{} << false << 5 << 3 << "Cut short: The COM port was lost";
        QTest::newRow("no listing came") << QStringList{} << true << 0 << 3 << "";
        QTest::newRow("--no-archive") << QStringList{"--no-archive"} << false << 0 << 0 << "";
    }
    void downloadsAreArchived()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, silent);
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        SimulatedInstrument sim(faulty(kTwoFiles, silent, hangUpAfter));
        Cli cli(m_settings);
        QCOMPARE(cli.run(QStringList{"download", "--port", sim.devicePath()} + options), exitCode);
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        QCOMPARE(archived.size(), outcome.isEmpty() ? 0 : 1);
        if (outcome.isEmpty())
            return;
        const QString kept = lmrk::exchanges::outcomeText(archived.constFirst().record.ended);
        QVERIFY2(kept.startsWith(outcome), qPrintable(kept));
        QVERIFY(cli.err.contains(QStringLiteral("Archived as download %1\n").arg(archived.constFirst().id).toLatin1()));
        QCOMPARE(archived.constFirst().record.port, sim.devicePath());
    }

    // An archive that cannot be written costs the download nothing but its exit status.
    void archiveThatCannotBeWritten()
    {
        const QString notADatabase = path(QStringLiteral("archive.sqlite"));
        QFile spoilt(notADatabase);
        QVERIFY(spoilt.open(QIODevice::WriteOnly));
        spoilt.write(QByteArray(4096, 'x'));
        spoilt.close();
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Archive/Path"), notADatabase);
        settings.sync();
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--quiet", "--port", sim.devicePath(), "--report", path("report.txt")}), 4);
        QVERIFY2(cli.err.startsWith("Archive: "), cli.err.constData());
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        Cli list(m_settings);
        QCOMPARE(list.run({"archive", "list"}), 5);
        QVERIFY2(list.err.startsWith("lmrk-cli: archive: "), list.err.constData());
        QCOMPARE(readFile(notADatabase), QByteArray(4096, 'x'));
    }

    // What a download wrote, the archive gives back byte for byte.
    void archiveListShowAndExport()
    {
        listing::DatalogOptions options;
        options.files = 3;
        options.entriesPerFile = 20;
        options.garbage = true;
        SimulatedInstrument sim(unpaced(listing::datalog(options)));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--port", sim.devicePath(), "--report", path("report.txt"), "--save", path("saved.txt"),
                               "--csv", path("downloaded.csv")}),
                 0);
        const qint64 id = archivedDownloads().constFirst().id;
        const QString idText = QString::number(id);

        Cli list(m_settings);
        QCOMPARE(list.run({"archive", "list", "--serial", "LR-04711"}), 0);
        QCOMPARE(list.out.count('\n'), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("\n%1 +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +LR-04711 +Datalog +3 +3 +63 +Complete\n$").arg(id))
                     .match(QString::fromLocal8Bit(list.out)).hasMatch(),
                 list.out.constData());
        Cli other(m_settings);
        QCOMPARE(other.run({"archive", "list", "--serial", "LR-99"}), 0);
        QCOMPARE(other.out.count('\n'), 1);

        Cli show(m_settings);
        QCOMPARE(show.run({"archive", "show", idText}), 0);
        QVERIFY2(show.out.contains("Outcome:  Complete\n"), show.out.constData());
        QVERIFY(show.out.contains("Files:    3 (3 new), 63 entries\n"));
        QVERIFY(show.out.contains("\n3     3        04.04.2006  20       yes\n"));

        Cli exported(m_settings);
        QCOMPARE(exported.run({"archive", "export", idText, "--report", path("exported-report.txt"), "--save",
                               path("exported-saved.txt"), "--csv", path("exported.csv")}),
                 0);
        QCOMPARE(readFile(path(QStringLiteral("exported-report.txt"))), readFile(path(QStringLiteral("report.txt"))));
        QCOMPARE(readFile(path(QStringLiteral("exported-saved.txt"))), readFile(path(QStringLiteral("saved.txt"))));
        QCOMPARE(readFile(path(QStringLiteral("exported.csv"))), readFile(path(QStringLiteral("downloaded.csv"))));
        QVERIFY(readFile(path(QStringLiteral("exported.csv"))).contains("\r\nLR-04711,3,04.04.2006,2006-04-04,20,08:20,"));
    }

    void archiveUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("no such download") << QStringList{"archive", "show", "999"} << 5 << "the archive has no download 999";
        QTest::newRow("export of no such download")
            << QStringList{"archive", "export", "999", "--save", "{dir}/x.txt"} << 5 << "the archive has no download 999";
        QTest::newRow("not an ID") << QStringList{"archive", "show", "latest"} << 1 << "'latest' is not a download ID";
        QTest::newRow("no ID") << QStringList{"archive", "export", "--save", "{dir}/x.txt"} << 1 << "which download?";
        QTest::newRow("nothing to export") << QStringList{"archive", "export", "1"} << 1 << "nothing to write";
        QTest::newRow("CSV into a missing folder")
            << QStringList{"download", "--port", "/dev/no-such-port", "--csv", "{dir}/none/x.csv"} << 4 << "Cannot write";
        QTest::newRow("export to a missing folder")
            << QStringList{"archive", "export", "1", "--save", "{dir}/none/x.txt"} << 4 << "Cannot write";
        QTest::newRow("no archive command") << QStringList{"archive"} << 1 << "archive: which command?";
        QTest::newRow("unknown archive command") << QStringList{"archive", "purge"} << 1 << "archive: no command 'purge'";
    }
    void archiveUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());
        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), exitCode);
        QVERIFY2(cli.err.contains(stderrHas.toLocal8Bit()), cli.err.constData());
        QVERIFY(!QFile::exists(path(QStringLiteral("x.txt"))));
    }

    // Standard error as a log: status lines, and every few seconds a progress line of its own.
    void progressWhenNotATerminal()
    {
        SimulatedInstrument sim(paced(generated(2, 100)));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--port", sim.devicePath()}), 0);
        QVERIFY(!cli.err.contains('\r'));
        QVERIFY(!cli.err.contains('\x1b'));
        const QStringList lines = QString::fromLocal8Bit(cli.err).split(QLatin1Char('\n'));
        const QStringList progress = lines.filter(kProgressLine);
        QVERIFY2(!progress.isEmpty(), cli.err.constData());
        QVERIFY2(progress.constLast().contains(QStringLiteral(" of 202 lines, ")), qPrintable(progress.constLast()));
        QVERIFY(lines.indexOf(progress.constFirst()) > lines.indexOf(QStringLiteral("Retrieving 202 lines of data")));
        QVERIFY(lines.indexOf(progress.constLast()) < lines.indexOf(QStringLiteral("Datalog ends")));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Entry"))).size(), 200);
    }

    // On a terminal: one progress line, redrawn in place below the newest status line, at
    // most ten times a second, and gone when the download is over.
    void progressOnATerminal()
    {
        SimulatedInstrument sim(paced(generated(2, 60)));
        TerminalCapture terminal;
        Cli cli(m_settings);
        cli.process.setStandardErrorFile(terminal.slavePath);
        QElapsedTimer wall;
        wall.start();
        QEventLoop done;
        QObject::connect(&cli.process, &QProcess::finished, &done, &QEventLoop::quit);
        QTimer::singleShot(60000, &done, &QEventLoop::quit);
        cli.start({"download", "--port", sim.devicePath()});
        done.exec();
        const double seconds = wall.elapsed() / 1000.0;
        terminal.take();
        QCOMPARE(cli.process.exitCode(), 0);

        const QByteArray erase = "\r\x1b[K";
        const qsizetype redraws = terminal.bytes.count(erase);
        QVERIFY2(redraws >= 5, terminal.bytes.constData());
        QVERIFY2(redraws <= seconds * 10 + 2, qPrintable(QStringLiteral("%1 redraws in %2 s").arg(redraws).arg(seconds)));
        // What stands after each erase is status lines, then the progress line without a line end.
        const QList<QByteArray> frames = terminal.bytes.split('\r');
        int progressShown = 0;
        for (const QByteArray &frame : frames) {
            if (!frame.startsWith("\x1b[K"))
                continue;
            const QByteArray last = frame.mid(3).split('\n').constLast();
            if (!last.isEmpty()) {
                QVERIFY2(kProgressLine.match(QString::fromLocal8Bit(last)).hasMatch(), last.constData());
                ++progressShown;
            }
        }
        QVERIFY(progressShown >= 4);
        QVERIFY(terminal.bytes.contains(" of 122 lines, "));
        // After the last erase, the progress line is gone: whole lines only.
        const QByteArray tail = terminal.bytes.mid(terminal.bytes.lastIndexOf(erase) + erase.size());
        QVERIFY2(tail.contains("Datalog ends\n2 files downloaded.\nReady\n"), tail.constData());
        QVERIFY(tail.endsWith("\nArchived as download 1\n"));
    }

    void quietShowsOnlyFailures_data()
    {
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stderrLines");
        QTest::newRow("done") << 0 << 0 << QStringList{};
        QTest::newRow("hang-up") << 5 << 3
                                 << QStringList{"Data transfer error: The COM port was lost",
                                                "lmrk-cli: the download was cut short (The COM port was lost"};
    }
    void quietShowsOnlyFailures()
    {
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stderrLines);
        SimulatedInstrument sim(faulty(kTwoFiles, false, hangUpAfter));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--quiet", "--port", sim.devicePath(), "--report", path("report.txt")}), exitCode);
        const QStringList lines = QString::fromLocal8Bit(cli.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), stderrLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(stderrLines.at(i)), qPrintable(lines.at(i)));
        QVERIFY(readFile(path(QStringLiteral("report.txt"))).startsWith("Loftmere Logged data\r\nLoftmere Datalog file nr:3"));
    }

    // Status lines carry instrument text: control characters are shown, never obeyed.
    void instrumentTextCannotSteerTheTerminal()
    {
        SimulatedInstrument sim(unpaced("Printing datalog with 2 entries\r\n"
                                        "Log File nr:0001\r\nLog started on 05.03.2006\r\n"
                                        "Entry  112:30 9\x1b]0;owned\x07\x9b" "2J\r\n"
                                        "Datalog ends\r\n"));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--port", sim.devicePath()}), 0);
        QVERIFY2(cli.err.contains("Entry  112:30 9\\x1b]0;owned\\x07\\x9b2J\n"), cli.err.constData());
        QVERIFY(!cli.err.contains('\x1b'));
        QVERIFY(!cli.err.contains('\x07'));
    }

    void syncClock_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("port"); // empty: the instrument's
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QRegularExpression>("stdoutIs");
        QTest::addColumn<int>("commandsSent");
        QTest::newRow("answers") << false << QString() << 0
                                 << QRegularExpression(QStringLiteral("\\ADate set \\d\\d:\\d\\d:\\d\\d\nTime set \\d\\d:\\d\\d:\\d\\d\n\\z"))
                                 << 3;
        QTest::newRow("silent") << true << QString() << 3
                                << QRegularExpression(QStringLiteral("\\ACOM Timeout\n\nCOM Timeout\n\n\\z")) << 3;
        QTest::newRow("no such port") << false << QStringLiteral("/dev/no-such-port") << 2
                                      << QRegularExpression(QStringLiteral("\\AOpening of COM port failed: COM1 \\(/dev/no-such-port\\) does not exist.*\n\\z"))
                                      << 0;
    }
    void syncClock()
    {
        QFETCH(bool, silent);
        QFETCH(QString, port);
        QFETCH(int, exitCode);
        QFETCH(QRegularExpression, stdoutIs);
        QFETCH(int, commandsSent);
        SimScenario scenario = unpaced({});
        scenario.silent = silent;
        SimulatedInstrument sim(scenario);
        Cli cli(m_settings);
        const QDateTime before = QDateTime::currentDateTime();
        QCOMPARE(cli.run({"sync-clock", "--port", port.isEmpty() ? sim.devicePath() : port}), exitCode);
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY2(stdoutIs.match(QString::fromLocal8Bit(cli.out)).hasMatch(), cli.out.constData());
        sim.waitForCommands(commandsSent, 5000);
        const QList<QByteArray> commands = sim.commands();
        QCOMPARE(commands.size(), commandsSent);
        if (commandsSent == 0)
            return;
        QCOMPARE(commands.at(2), QByteArray("%TD"));
        const QDate date = QDate::fromString(QString::fromLatin1(commands.at(0)), QStringLiteral("'#DATE:'dd:MM:yy")).addYears(100);
        QVERIFY2(date == before.date() || date == after.date(), commands.at(0).constData());
        const QTime time = QTime::fromString(QString::fromLatin1(commands.at(1)), QStringLiteral("'#TIME:'HH:mm:ss"));
        QVERIFY2(time.isValid(), commands.at(1).constData());
        if (before.date() == after.date())
            QVERIFY2(time >= before.time().addSecs(-1) && time <= after.time(), commands.at(1).constData());
    }

    // A USB adapter with every text known beside a port the system knows nothing about.
    void portListing()
    {
        lmrk::ports::PortInfo usb;
        usb.portName = QStringLiteral("ttyUSB0");
        usb.systemLocation = QStringLiteral("/dev/ttyUSB0");
        usb.description = QStringLiteral("FT232R USB UART");
        usb.manufacturer = QStringLiteral("FTDI");
        usb.vendorId = QStringLiteral("0403");
        usb.productId = QStringLiteral("6001");
        usb.serialNumber = QStringLiteral("A50285BI");
        usb.byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        lmrk::ports::PortInfo bare;
        bare.portName = QStringLiteral("ttyS0");
        bare.systemLocation = QStringLiteral("/dev/ttyS0");
        QCOMPARE(lmrk::cli::portsTable({usb, bare}),
                 QStringLiteral("DEVICE        DESCRIPTION      MAKER  USB ID     BY-ID PATH\n"
                                "/dev/ttyUSB0  FT232R USB UART  FTDI   0403:6001  "
                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                                "/dev/ttyS0    -                -      -          -\n"));
        const QJsonDocument json = QJsonDocument::fromJson(lmrk::cli::portsJson({usb, bare}));
        QCOMPARE(json, QJsonDocument::fromJson(R"([
            {"device": "/dev/ttyUSB0", "name": "ttyUSB0", "description": "FT232R USB UART", "manufacturer": "FTDI",
             "vendorId": "0403", "productId": "6001", "serialNumber": "A50285BI",
             "byIdPath": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
            {"device": "/dev/ttyS0", "name": "ttyS0", "description": null, "manufacturer": null,
             "vendorId": null, "productId": null, "serialNumber": null, "byIdPath": null}])"));
        QCOMPARE(lmrk::cli::portsJson({}).trimmed(), QByteArray("[\n]"));
    }

    // The program lists what port discovery finds on this machine, whatever that is.
    void portsCommand()
    {
        const QList<lmrk::ports::PortInfo> found = lmrk::ports::SystemPorts().available();
        Cli json(m_settings);
        QCOMPARE(json.run({"ports", "--json"}), 0);
        QCOMPARE(json.out, lmrk::cli::portsJson(found));
        Cli table(m_settings);
        QCOMPARE(table.run({"ports"}), 0);
        if (found.isEmpty())
            QCOMPARE(table.err, QByteArray("lmrk-cli: no serial ports were found; check the cable\n"));
        else
            QCOMPARE(QString::fromLocal8Bit(table.out), lmrk::cli::portsTable(found));
        Cli wrong(m_settings);
        QCOMPARE(wrong.run({"ports", "--jsn"}), 1);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stdoutHas");
        QTest::newRow("--version") << QStringList{"--version"} << QStringLiteral("lmrk-cli 1.0.24\n");
        QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("  sync-clock ");
        QTest::newRow("download --help") << QStringList{"download", "--help"} << QStringLiteral("  --save FILE ");
        QTest::newRow("sync-clock -h") << QStringList{"sync-clock", "-h"} << QStringLiteral("  -p, --port N|DEVICE ");
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stdoutHas);
        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), 0);
        QVERIFY2(QString::fromLocal8Bit(cli.out).contains(stdoutHas), cli.out.constData());
        QVERIFY(cli.err.isEmpty());
    }
};

QTEST_MAIN(CliTest)
#include "tst_cli.moc"
