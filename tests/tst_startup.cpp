/*
 * Tests lmrk's startup in two ways. Most tests run the built program as a child process, with a
 * stripped environment and a throw-away home directory, and check what it prints and how it exits
 * for version, help, bad --port values and --about. They also check that a --port run leaves the
 * settings file byte for byte as it was. The last two tests work in-process with DownloadRig and
 * WindowRig. They pass a port through portSettingFor and show that the link uses it, that it is
 * not stored, and that the window's Settings prompt replaces it. Each test starts from the
 * settings that init clears.
 */
#include "DownloadRig.h"
#include "link/PortSetting.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// lmrk's command line as a user meets it (the program run as a process), and the window
// on a port given for one run, as main hands it over.
class StartupTest : public QObject
{
    Q_OBJECT

private:
    // Settings used by the in-process tests; init clears them before every test function, so a COM
    // mapping or stored port from one test cannot reach the next.
    TempSettings m_settings;

    // What one run of the program leaves behind. The exit code is -1 when the run timed out or did
    // not exit normally, so it never matches an expected 0, 1 or 2.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // lmrk with `arguments`, its settings and data in `home`; without a display unless
    // `offscreen`.
    static Run lmrk(const QStringList &arguments, const QTemporaryDir &home, bool offscreen)
    {
        // The display variables are removed so that a run without offscreen has no window system
        // at all. A row that still succeeds therefore shows its answer needs no display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Both XDG directories point into home, so the program's settings land at
        // settingsFile(home) and every row starts from an empty directory.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LMRK_PROGRAM), arguments);
        Run run;
        // A run still going after 30 s is killed, and the Run returned keeps exit code -1 and
        // empty output, so the calling test fails instead of hanging.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // A crash has no meaningful exit code, so it is recorded as -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // The path that --about is expected to name as its settings file, under the config directory
    // handed to the run.
    static QString settingsFile(const QTemporaryDir &home) { return home.filePath(QStringLiteral("config/LMRK/LMRK.conf")); }

    // The settings file's bytes; empty when there is none.
    static QByteArray settingsBytes(const QTemporaryDir &home)
    {
        QFile file(settingsFile(home));
        // A missing file reads as empty bytes, so a before/after comparison also holds when
        // nothing was ever stored.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() { m_settings.clear(); }

    // Answered in a terminal without a display.
    void versionAndHelp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // The whole of standard output must be the version line; the trailing newline marks this
        // row for an exact comparison.
        QTest::newRow("--version") << QStringList{"--version"} << "lmrk 1.0.24\n";
        QTest::newRow("-v") << QStringList{"-v"} << "lmrk 1.0.24\n";
        QTest::newRow("--help") << QStringList{"--help"} << "--port <N|DEVICE>";
        QTest::newRow("--help names --about") << QStringList{"--help"} << "--about";
        // -h is still answered after a valid --port, before the port is used for anything.
        QTest::newRow("-h after a port") << QStringList{"--port", "3", "-h"} << "Usage:";
    }
    void versionAndHelp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const Run run = lmrk(arguments, home, false);
        QCOMPARE(run.exitCode, 0);
        // Rows whose expected text ends in a newline are compared whole; the others only need to
        // appear somewhere in the help text.
        if (expected.endsWith(QLatin1Char('\n')))
            QCOMPARE(run.out, expected);
        else
            QVERIFY2(run.out.contains(expected), qPrintable(run.out));
        // Answering version or help creates neither the config nor the data directory.
        QVERIFY(QDir(home.path()).isEmpty());
    }

    // A port that cannot be used is said so on the terminal, and the program does not
    // start; with --about it is said without a display.
    void unusablePortOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("offscreen");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit code 2 with the "lmrk:" prefix is a port value that lmrk itself rejects. Exit code
        // 1 is a command line that the option parser refuses before any port is looked at.
        QTest::newRow("zero") << QStringList{"--port", "0"} << true << 2
                              << "lmrk: \"0\" is not a COM port number. Enter a number from 1 to 255.";
        QTest::newRow("too high") << QStringList{"--port=256"} << true << 2 << "lmrk: \"256\" is not a COM port number.";
        QTest::newRow("empty") << QStringList{"--port="} << true << 2 << "lmrk: No port given: name a COM port number or a serial device";
        QTest::newRow("no value") << QStringList{"--port"} << true << 1 << "Missing value after '--port'.";
        QTest::newRow("unknown option") << QStringList{"--colour"} << true << 1 << "Unknown option 'colour'.";
        // Without offscreen and with --about, the port is still checked and refused before
        // anything needs a display.
        QTest::newRow("too high, --about") << QStringList{"--about", "--port", "300"} << false << 2
                                           << "lmrk: \"300\" is not a COM port number.";
    }
    void unusablePortOnTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, offscreen);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir home;
        const Run run = lmrk(arguments, home, offscreen);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A refused run writes nothing to standard output and creates no settings file.
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(settingsFile(home)));
    }

    // The port a run uses, as lmrk --about tells it without a display: --port names it
    // for that run only, the settings file stays byte for byte as it was, and a run
    // without --port uses the stored port again.
    void portForTheRun_data()
    {
        // Each stored entry is written as "group/key=value" into the settings file before the run.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("next"); // the port of the next run, without --port
        // A COM number n shows as /dev/ttyS(n-1) unless Ports/COMn maps it elsewhere; for example,
        // 7 gives /dev/ttyS6. With nothing stored, the port is COM1.
        const QString com1 = QStringLiteral("COM1 (/dev/ttyS0)");
        const QString com4 = QStringLiteral("COM4 (/dev/ttyS3)");
        QTest::newRow("COM number") << QStringList{} << QStringList{"--port", "7", "--about"} << "COM7 (/dev/ttyS6)" << com1;
        QTest::newRow("COM number after =") << QStringList{} << QStringList{"--about", "--port=12"} << "COM12 (/dev/ttyS11)"
                                            << com1;
        QTest::newRow("one dash") << QStringList{} << QStringList{"-port", "3", "-about"} << "COM3 (/dev/ttyS2)" << com1;
        QTest::newRow("over the stored port") << QStringList{"LMRK/COM=4"} << QStringList{"--port", "7", "--about"}
                                              << "COM7 (/dev/ttyS6)" << com4;
        // A number given with --port still goes through the Ports mapping, so COM7 reports the
        // mapped /dev/ttyUSB0.
        QTest::newRow("COM number of a mapped device") << QStringList{"Ports/COM7=/dev/ttyUSB0"}
                                                       << QStringList{"--port", "7", "--about"} << "COM7 (/dev/ttyUSB0)" << com1;
        // A device path is used as given, so what COM1 maps to plays no part in it.
        QTest::newRow("device, whatever COM1 is set to")
            << QStringList{"Ports/COM1=/dev/lmrk-no-such-port"} << QStringList{"--port", "/dev/ttyUSB3", "--about"}
            << "/dev/ttyUSB3" << "COM1 (/dev/lmrk-no-such-port)";
        QTest::newRow("device over the stored port") << QStringList{"LMRK/COM=4"}
                                                     << QStringList{"--port=/dev/serial/by-id/usb-LR", "--about"}
                                                     << "/dev/serial/by-id/usb-LR" << com4;
        QTest::newRow("no --port: the stored port") << QStringList{"LMRK/COM=4"} << QStringList{"--about"} << com4 << com4;
        QTest::newRow("no --port, nothing stored") << QStringList{} << QStringList{"--about"} << com1 << com1;
    }
    void portForTheRun()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, arguments);
        QFETCH(QString, port);
        QFETCH(QString, next);
        QTemporaryDir home;
        // The entries are written with QSettings in INI format at the path the program reads, and
        // sync puts them on disk before the child starts.
        if (!stored.isEmpty()) {
            QSettings settings(settingsFile(home), QSettings::IniFormat);
            for (const QString &entry : stored)
                settings.setValue(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
            settings.sync();
        }
        // A snapshot of the bytes, taken before the run, so that any rewrite of the file shows up,
        // even one with the same values.
        const QByteArray before = settingsBytes(home);

        const Run run = lmrk(arguments, home, false);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        // --about prints the name and version first; the other lines are matched whole, in any
        // order.
        QCOMPARE(lines.first(), QStringLiteral("LMRK 1.0.24"));
        QVERIFY2(lines.contains(QStringLiteral("Settings file: ") + settingsFile(home)), qPrintable(run.out));
        QVERIFY2(lines.contains(QStringLiteral("Port: ") + port), qPrintable(run.out));
        QCOMPARE(settingsBytes(home), before);

        // The next run without --port is back on the stored port; nothing else differs.
        const Run nextRun = lmrk({QStringLiteral("--about")}, home, false);
        QCOMPARE(nextRun.exitCode, 0);
        QString expected = run.out;
        // Only the Port line may differ between the two runs. For example, --port 7 over a stored
        // COM=4 turns "Port: COM7 (/dev/ttyS6)" into "Port: COM4 (/dev/ttyS3)", and the rest of
        // the output must match exactly.
        expected.replace(QStringLiteral("\nPort: ") + port + QLatin1Char('\n'), QStringLiteral("\nPort: ") + next + QLatin1Char('\n'));
        QCOMPARE(nextRun.out, expected);
    }

    // A device given for the run is where the window's download goes, whatever COM1 is set to.
    void downloadThroughADeviceGivenForTheRun()
    {
        DownloadRig d(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        // COM1 is mapped elsewhere, so a download that succeeds can only have gone through the
        // simulator's device given for the run.
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
        d.rig->link().setPort(lmrk::link::portSettingFor(d.sim->devicePath(), lmrk::settings::UserSettings()));
        const QStringList status = d.download();
        QCOMPARE(status.first(), QStringLiteral("Reading LMRK Datalog"));
        QVERIFY2(status.contains(QStringLiteral("2 files downloaded.")), qPrintable(status.join(QLatin1Char('\n'))));
        // The last two status lines are Ready and the archive line, in that order.
        QCOMPARE(status.mid(status.size() - 2), (QStringList{"Ready", DownloadRig::archivedLine()}));
    }

    // A port given for the run is never stored, and the window's Settings prompt replaces it.
    void runPortIsNotStored_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("device");
        QTest::newRow("number") << "7" << 7 << "/dev/ttyS6";
        QTest::newRow("device") << "/dev/ttyUSB3" << 1 << "/dev/ttyUSB3";
    }
    void runPortIsNotStored()
    {
        QFETCH(QString, given);
        QFETCH(int, number);
        QFETCH(QString, device);
        WindowRig rig;
        // The same settings store that the window uses. sync before each check writes it out and
        // reloads it, so the checks see what the window wrote.
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // A number maps to /dev/ttyS(n-1), for example 7 to /dev/ttyS6. A device path keeps number
        // 1 and the path as given.
        rig->link().setPort(lmrk::link::portSettingFor(given, lmrk::settings::UserSettings()));
        QCOMPARE(rig->link().port().number, qint16(number));
        QCOMPARE(rig->link().port().device, device);
        settings.sync();
        QVERIFY(!settings.contains(QStringLiteral("LMRK/COM")));

        // The prompt offers 1, the stored default, not the port given for the run. Answering 4
        // moves the link to /dev/ttyS3 and only then stores LMRK/COM.
        rig.dialogs.answers << QStringLiteral("4");
        rig->mnuSettings->trigger();
        QCOMPARE(rig.dialogs.prompts, QStringList{"LMRK|Set COM Port number|1"});
        QCOMPARE(rig->link().port().device, QStringLiteral("/dev/ttyS3"));
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("LMRK/COM")).toString(), QStringLiteral("4"));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
