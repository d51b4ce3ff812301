#include "DownloadRig.h"
#include "archive/Archive.h"
#include "ports/PortWatcher.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using lmrk::exchanges::Outcome;
using lmrk::exchanges::OutcomeReason;
using lmrk::ports::PortInfo;

namespace {

constexpr int kGuardMs = 20000; // only a bound for a test that went wrong

QList<lmrk::archive::DownloadSummary> archivedDownloads()
{
    return lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).downloads();
}

// Runs the events of this thread until `done` holds, or `guardMs` has passed; what
// `done` says then.
bool runUntil(const std::function<bool()> &done, QObject *source, const QList<const char *> &signalNames, int guardMs = kGuardMs)
{
    QEventLoop loop;
    for (const char *name : signalNames)
        QObject::connect(source, name, &loop, SLOT(quit()));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(guardMs);
    while (!done() && guard.isActive())
        loop.exec();
    return done();
}

// lmrk-cli watch as a process, with short waits; what it writes is gathered as it comes.
class WatchRun
{
public:
    explicit WatchRun(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LMRK_WATCH_SETTLE_MS"), QStringLiteral("20"));
        env.insert(QStringLiteral("LMRK_WATCH_LOOK_MS"), QStringLiteral("0"));
        env.insert(QStringLiteral("LMRK_WATCH_RETRY_MS"), QStringLiteral("100"));
        env.insert(QStringLiteral("LMRK_WATCH_RETRY_MAX_MS"), QStringLiteral("400"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LMRK_CLI_PROGRAM), QStringList{QStringLiteral("watch")} + arguments);
    }
    ~WatchRun()
    {
        if (process.state() != QProcess::NotRunning)
            stop(SIGTERM);
    }

    // Until standard error holds `marker` `times` times; false when the program ended first.
    bool waitForError(const QByteArray &marker, int times = 1)
    {
        return waitUntil([&] { return err.count(marker) >= times; });
    }

    // Until `count` downloads have been summed up on standard output.
    bool waitForDownloads(int count)
    {
        return waitUntil([&] { return downloads().size() >= count; });
    }

    // Each download's summary, one JSON object a line.
    QList<QJsonObject> downloads() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.isEmpty())
                objects << QJsonDocument::fromJson(line).object();
        }
        return objects;
    }

    // Sends `signal` and waits for the end; the exit status.
    int stop(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        if (!process.waitForFinished(kGuardMs))
            qFatal("lmrk-cli watch did not end");
        take();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QByteArray err;
    QByteArray out;

private:
    void take()
    {
        err += process.readAllStandardError();
        out += process.readAllStandardOutput();
    }

    bool waitUntil(const std::function<bool()> &done)
    {
        return runUntil(
            [&] {
                take();
                return done() || process.state() == QProcess::NotRunning;
            },
            &process, {SIGNAL(readyReadStandardError()), SIGNAL(readyReadStandardOutput()), SIGNAL(finished(int))})
            && done();
    }
};

SimScenario instrument(const QByteArray &serial, const QByteArray &listing, bool paced = false)
{
    SimScenario scenario;
    scenario.serial = serial;
    scenario.listing = listing;
    scenario.paced = paced;
    return scenario;
}

qsizetype serialQuestions(const SimulatedInstrument &sim)
{
    return sim.commands().count("%SER");
}

PortInfo portAt(const QString &location)
{
    PortInfo port;
    port.systemLocation = location;
    return port;
}

// What a watcher told, in order: "+path" for a port that appeared, "-path" for one gone.
struct WatcherEvents
{
    explicit WatcherEvents(lmrk::ports::PortWatcher &watcher) : m_watcher(watcher)
    {
        QObject::connect(&watcher, &lmrk::ports::PortWatcher::appeared, &watcher,
                         [this](const PortInfo &port) { told << QLatin1Char('+') + port.systemLocation; });
        QObject::connect(&watcher, &lmrk::ports::PortWatcher::gone, &watcher,
                         [this](const PortInfo &port) { told << QLatin1Char('-') + port.systemLocation; });
    }
    bool waitFor(qsizetype count)
    {
        return runUntil([&] { return told.size() >= count; }, &m_watcher,
                        {SIGNAL(appeared(lmrk::ports::PortInfo)), SIGNAL(gone(lmrk::ports::PortInfo))});
    }
    QStringList told;

private:
    lmrk::ports::PortWatcher &m_watcher;
};

} // namespace

class WatchTest : public QObject
{
    Q_OBJECT

private:
    TempSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // The instrument's device appears at `name` in the test's folder, as a link to it.
    void plugIn(const SimulatedInstrument &sim, const QString &name) { QVERIFY(QFile::link(sim.devicePath(), path(name))); }
    void pull(const QString &name) { QVERIFY(QFile::remove(path(name))); }

private slots:
    void init()
    {
        m_settings.clear();
        QFile::remove(lmrk::archive::defaultPath());
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // The watcher of the window and of watch: a link made and removed, in a folder that
    // itself comes later (as the by-id folder comes with the first adapter).
    void watcherFollowsLinks()
    {
        SimulatedInstrument sim(instrument("LR-1", {}));
        const QString inLaterFolder = path(QStringLiteral("by-id/adapter"));
        lmrk::ports::PortWatcher watcher({path(QStringLiteral("a")), inLaterFolder});
        watcher.setTiming(std::chrono::milliseconds(10), std::chrono::milliseconds(0));
        WatcherEvents events(watcher);
        QCOMPARE(watcher.start(), QStringList());
        QCOMPARE(events.told, QStringList());

        plugIn(sim, QStringLiteral("a"));
        QVERIFY(events.waitFor(1));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("by-id")));
        plugIn(sim, QStringLiteral("by-id/adapter"));
        QVERIFY(events.waitFor(2));
        pull(QStringLiteral("a"));
        QVERIFY(events.waitFor(3));
        QCOMPARE(events.told, (QStringList{'+' + path(QStringLiteral("a")), '+' + inLaterFolder, '-' + path(QStringLiteral("a"))}));
        QCOMPARE(watcher.present().size(), 1);
    }

    // Every port of the system: looked for again when the device folder changes, a port
    // whose details are filled in later being the same port.
    void watcherOfAllPorts()
    {
        FedPorts fed;
        fed.ports = {portAt(QStringLiteral("/dev/ttyS0"))};
        lmrk::ports::PortWatcher watcher(fed, {m_dir->path()});
        watcher.setTiming(std::chrono::milliseconds(10), std::chrono::milliseconds(0));
        WatcherEvents events(watcher);
        watcher.start();
        QCOMPARE(events.told, QStringList{QStringLiteral("+/dev/ttyS0")});

        fed.ports << portAt(QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(QFile(path(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly));
        QVERIFY(events.waitFor(2));
        fed.ports.last().byIdPath = QStringLiteral("/dev/serial/by-id/usb-adapter");
        fed.ports.removeFirst();
        pull(QStringLiteral("ttyUSB0"));
        QVERIFY(events.waitFor(3));
        QCOMPARE(events.told, (QStringList{"+/dev/ttyS0", "+/dev/ttyUSB0", "-/dev/ttyS0"}));
    }

    // One download when the instrument appears, none while it stays (another port
    // appearing makes watch look again), one more once it is plugged in anew.
    void downloadsOncePerPlugging()
    {
        SimulatedInstrument first(instrument("LR-1", scenarioFile(QStringLiteral("two-files.txt"))));
        SimulatedInstrument second(instrument("LR-2", listing::datalog(1, 2)));
        WatchRun watch({"--json", "--port", path("a"), "--port", path("b")});
        QVERIFY(watch.waitForError(" watching "));

        plugIn(first, QStringLiteral("a"));
        QVERIFY2(watch.waitForDownloads(1), watch.err.constData());
        plugIn(second, QStringLiteral("b"));
        QVERIFY2(watch.waitForDownloads(2), watch.err.constData());
        QCOMPARE(serialQuestions(first), 1);

        pull(QStringLiteral("a"));
        QVERIFY(watch.waitForError(path("a").toUtf8() + ": gone\n"));
        plugIn(first, QStringLiteral("a"));
        QVERIFY2(watch.waitForDownloads(3), watch.err.constData());
        QCOMPARE(serialQuestions(first), 2);
        QCOMPARE(serialQuestions(second), 1);

        QStringList seen;
        for (const QJsonObject &download : watch.downloads()) {
            QCOMPARE(download.value("outcome").toString(), QStringLiteral("complete"));
            QCOMPARE(download.value("archive").toString(), QStringLiteral("stored"));
            seen << download.value("serial").toString() + '@' + download.value("port").toString();
            QCOMPARE(QDateTime::fromString(download.value("ended").toString(), Qt::ISODate).timeSpec(), Qt::UTC);
        }
        QCOMPARE(seen, (QStringList{"LR-1@" + path("a"), "LR-2@" + path("b"), "LR-1@" + path("a")}));
        QCOMPARE(watch.downloads().constFirst().value("files").toInt(), 2);
        QCOMPARE(archivedDownloads().size(), 3);
        QVERIFY2(watch.err.contains(path("a").toUtf8() + ": LR-1: 2 files, 6 entries: Complete; archived as download "),
                 watch.err.constData());
        QCOMPARE(watch.stop(SIGTERM), 143);
        QVERIFY(watch.err.endsWith("lmrk-cli: watch: stopped by SIGTERM\n"));
        // Every line but the closing one says when.
        static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        const QStringList lines = QString::fromUtf8(watch.err).split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines.first(lines.size() - 1))
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
    }

    // One device under two names (two links to one pty, as a by-id link and its
    // /dev/ttyUSB0) is one instrument: downloaded once, under the names it goes by, and
    // gone only once no name leads to it.
    void oneDeviceUnderTwoNames()
    {
        SimulatedInstrument sim(instrument("LR-1", scenarioFile(QStringLiteral("two-files.txt"))));
        plugIn(sim, QStringLiteral("by-id"));
        plugIn(sim, QStringLiteral("ttyUSB0"));
        WatchRun watch({"--json", "--port", path("by-id"), "--port", path("ttyUSB0")});
        QVERIFY2(watch.waitForError(": also named "), watch.err.constData());
        QVERIFY2(watch.waitForDownloads(1), watch.err.constData());
        QCOMPARE(watch.downloads().constFirst().value("outcome").toString(), QStringLiteral("complete"));
        const QString first = watch.downloads().constFirst().value("port").toString();
        const QString second = first == path("by-id") ? path("ttyUSB0") : path("by-id");
        QVERIFY2(watch.err.contains((first + ": also named " + second + ": one device, downloaded once\n").toUtf8()),
                 watch.err.constData());

        // One name goes: the device stays, and is not downloaded again.
        pull(QFileInfo(second).fileName());
        QVERIFY2(watch.waitForError((second + ": gone; the device is still there as " + first + '\n').toUtf8()), watch.err.constData());
        pull(QFileInfo(first).fileName());
        QVERIFY2(watch.waitForError((first + ": gone\n").toUtf8()), watch.err.constData());
        // Plugged in anew under either name, it is downloaded once more.
        plugIn(sim, QStringLiteral("ttyUSB0"));
        QVERIFY2(watch.waitForDownloads(2), watch.err.constData());
        QCOMPARE(watch.stop(SIGTERM), 143);
        QCOMPARE(watch.downloads().size(), 2);
        QCOMPARE(serialQuestions(sim), 2);
        QCOMPARE(archivedDownloads().size(), 2);
        QVERIFY2(!watch.err.contains("No listing") && !watch.err.contains("trying again"), watch.err.constData());
    }

    // Two instruments there at the start are downloaded at once: each one's listing has
    // begun before the other's download is over (each listing takes two seconds, so that
    // the two downloads' starts may lie far apart on a busy machine).
    void twoInstrumentsAtOnce()
    {
        SimulatedInstrument first(instrument("LR-1", listing::datalog(2, 50), true));
        SimulatedInstrument second(instrument("LR-2", listing::datalog(2, 50), true));
        plugIn(first, QStringLiteral("a"));
        plugIn(second, QStringLiteral("b"));
        WatchRun watch({"-vv", "--json", "--port", path("a"), "--port", path("b")});
        QVERIFY2(watch.waitForDownloads(2), watch.err.constData());
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
            const QString other = name == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
            const qsizetype listingBegun = watch.err.indexOf(path(name).toUtf8() + ": Log File nr:0001");
            const qsizetype otherDone = watch.err.indexOf(path(other).toUtf8() + ": LR-");
            QVERIFY2(listingBegun >= 0 && otherDone > listingBegun, watch.err.constData());
        }
        QStringList serials;
        for (const lmrk::archive::DownloadSummary &download : archivedDownloads()) {
            QCOMPARE(download.record.ended.outcome, Outcome::Complete);
            serials << download.record.serial;
        }
        serials.sort();
        QCOMPARE(serials, (QStringList{"LR-1", "LR-2"}));
    }

    // An adapter where nothing answers is asked once and noted once, however often watch
    // looks again; plugged in anew, it is asked again.
    void adapterWithNothingAnswering()
    {
        SimScenario nobody = instrument("LR-0", {});
        nobody.silent = true;
        SimulatedInstrument silent(nobody);
        SimulatedInstrument other(instrument("LR-2", listing::datalog(1, 2)));
        plugIn(silent, QStringLiteral("a"));
        WatchRun watch({"--json", "--port", path("a"), "--port", path("b")});
        const QByteArray note = path("a").toUtf8()
            + ": nothing answered (no LoftReader on this port, or it is switched off); asked again when it is plugged in anew\n";
        QVERIFY2(watch.waitForError(note), watch.err.constData());
        plugIn(other, QStringLiteral("b"));
        QVERIFY2(watch.waitForDownloads(2), watch.err.constData());
        QCOMPARE(serialQuestions(silent), 1);
        QCOMPARE(watch.err.count(note), 1);
        QCOMPARE(watch.downloads().constFirst().value("outcome").toString(), QStringLiteral("no answer"));

        pull(QStringLiteral("a"));
        QVERIFY(watch.waitForError(path("a").toUtf8() + ": gone\n"));
        plugIn(silent, QStringLiteral("a"));
        QVERIFY2(watch.waitForError(note, 2), watch.err.constData());
        QCOMPARE(serialQuestions(silent), 2);
        QCOMPARE(archivedDownloads().size(), 1);
    }

    // A port another program holds is tried again, each time a little later, and
    // downloaded once it is free.
    void portHeldByAnotherProgram()
    {
        SimulatedInstrument sim(instrument("LR-1", listing::datalog(1, 3)));
        plugIn(sim, QStringLiteral("a"));
        QSerialPort holder(path("a"));
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        WatchRun watch({"--json", "--port", path("a")});
        const QByteArray inUse = path("a").toUtf8() + ": Port not opened: COM1 (" + path("a").toUtf8()
            + ") is in use by another program; trying again in ";
        QVERIFY2(watch.waitForError(inUse + "100 ms\n"), watch.err.constData());
        QVERIFY2(watch.waitForError(inUse + "200 ms\n"), watch.err.constData());
        holder.close();
        QVERIFY2(watch.waitForDownloads(1), watch.err.constData());
        QCOMPARE(watch.downloads().constFirst().value("outcome").toString(), QStringLiteral("complete"));
        QCOMPARE(serialQuestions(sim), 1);
        QCOMPARE(watch.downloads().size(), 1);
    }

    // A stop while an instrument is downloaded ends watch at once; the download keeps
    // what arrived, in the archive, as interrupted by that signal.
    void stopDuringDownload_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM, the service stopped") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT, Ctrl-C") << int(SIGINT) << QStringLiteral("SIGINT");
    }
    void stopDuringDownload()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        SimulatedInstrument sim(instrument("LR-1", listing::datalog(3, 30), true));
        plugIn(sim, QStringLiteral("a"));
        WatchRun watch({"-vv", "--json", "--port", path("a")});
        QVERIFY2(watch.waitForError(path("a").toUtf8() + ": Log File nr:0002"), watch.err.constData());
        // How soon it ends is the bench's figure (watch: SIGTERM in mid-download to exit).
        QCOMPARE(watch.stop(signal), 128 + signal);
        // A stop not passed on would have let the download run to its end.
        QCOMPARE(watch.downloads().size(), 1);
        QCOMPARE(watch.downloads().constFirst().value("outcome").toString(), QStringLiteral("interrupted"));
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        QCOMPARE(archived.size(), 1);
        QCOMPARE(archived.constFirst().record.ended, (OutcomeReason{Outcome::Interrupted, "Stopped by " + name}));
        QVERIFY(archived.constFirst().entries >= 30);
        QVERIFY(watch.err.endsWith("lmrk-cli: watch: stopped by " + name.toUtf8() + "\n"));
    }

    // Without --port, the port of the settings: COM1 mapped to the instrument's link.
    void watchesThePortOfTheSettings()
    {
        SimulatedInstrument sim(instrument("LR-1", listing::datalog(1, 2)));
        m_settings.mapCom(1, path("a"));
        WatchRun watch({"--json"});
        QVERIFY(watch.waitForError(" watching " + path("a").toUtf8() + "\n"));
        plugIn(sim, QStringLiteral("a"));
        QVERIFY2(watch.waitForDownloads(1), watch.err.constData());
        QCOMPARE(watch.downloads().constFirst().value("serial").toString(), QStringLiteral("LR-1"));
    }

    // --every downloads again while the port stays.
    void everyDownloadsAgain()
    {
        SimulatedInstrument sim(instrument("LR-1", listing::datalog(1, 2)));
        plugIn(sim, QStringLiteral("a"));
        WatchRun watch({"--json", "--every", "50ms", "--port", path("a")});
        QVERIFY2(watch.waitForDownloads(2), watch.err.constData());
        QVERIFY(serialQuestions(sim) >= 2);
        QCOMPARE(archivedDownloads().size(), watch.downloads().size());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("--port and --all") << QStringList{"--all", "--port", "/dev/ttyUSB0"}
                                          << QByteArray("lmrk-cli: watch: give --port or --all, not both (see 'lmrk-cli help watch')\n");
        QTest::newRow("--every without a unit")
            << QStringList{"--every", "30"}
            << QByteArray("lmrk-cli: watch: --every '30' is no duration; give a number and a unit: 90s, 30min, 2h, 1d (see "
                          "'lmrk-cli help watch')\n");
        QTest::newRow("--every of nothing") << QStringList{"--every", "0s"}
                                            << QByteArray("lmrk-cli: watch: --every '0s' is no duration; give a number and a unit: "
                                                          "90s, 30min, 2h, 1d (see 'lmrk-cli help watch')\n");
        QTest::newRow("one --port of two names no port")
            << QStringList{"--port", "/dev/ttyUSB0", "--port", "COM3"}
            << QByteArray("lmrk-cli: watch: --port 'COM3' is neither a COM port number (1 to 255) nor a device path "
                          "(/dev/ttyUSB0, ./device) (see 'lmrk-cli help watch')\n");
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);
        WatchRun watch(arguments);
        QVERIFY(watch.process.waitForFinished(kGuardMs));
        QCOMPARE(watch.process.exitCode(), 1);
        QCOMPARE(watch.process.readAllStandardError(), error);
    }
};

QTEST_MAIN(WatchTest)
#include "tst_watch.moc"
