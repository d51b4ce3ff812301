#include "DownloadRig.h"
#include "link/PortSetting.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// lmrk's command line as a user meets it (the program run as a process), and the port it
// names for one run.
class StartupTest : public QObject
{
    Q_OBJECT

private:
    TempSettings m_settings;

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // lmrk with `arguments`, its settings in `config`; without a display unless `offscreen`.
    static Run lmrk(const QStringList &arguments, const QString &config, bool offscreen)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LMRK_PROGRAM), arguments);
        Run run;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

private slots:
    void init() { m_settings.clear(); }

    // Answered in a terminal without a display.
    void versionAndHelp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << QStringList{"--version"} << "lmrk 1.0.24\n";
        QTest::newRow("-v") << QStringList{"-v"} << "lmrk 1.0.24\n";
        QTest::newRow("--help") << QStringList{"--help"} << "--port <N|DEVICE>";
        QTest::newRow("-h after a port") << QStringList{"--port", "3", "-h"} << "Usage:";
    }
    void versionAndHelp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir config;
        const Run run = lmrk(arguments, config.path(), false);
        QCOMPARE(run.exitCode, 0);
        if (expected.endsWith(QLatin1Char('\n')))
            QCOMPARE(run.out, expected);
        else
            QVERIFY2(run.out.contains(expected), qPrintable(run.out));
        QVERIFY(QDir(config.path()).isEmpty());
    }

    // A port that cannot be used is said so on the terminal, and the program does not start.
    void unusablePortOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << QStringList{"--port", "0"} << 2 << "lmrk: \"0\" is not a COM port number. Enter a number from 1 to 255.";
        QTest::newRow("too high") << QStringList{"--port=256"} << 2 << "lmrk: \"256\" is not a COM port number.";
        QTest::newRow("empty") << QStringList{"--port="} << 2 << "lmrk: No port given: name a COM port number or a serial device";
        QTest::newRow("no value") << QStringList{"--port"} << 1 << "Missing value after '--port'.";
        QTest::newRow("unknown option") << QStringList{"--colour"} << 1 << "Unknown option 'colour'.";
    }
    void unusablePortOnTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir config;
        const Run run = lmrk(arguments, config.path(), true);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(config.filePath(QStringLiteral("LMRK/LMRK.conf"))));
    }

    // A device given for the run is where the download goes, whatever COM1 is set to.
    void downloadThroughADeviceGivenForTheRun()
    {
        DownloadRig d(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
        d.rig->link().setPort(lmrk::link::portSettingFor(d.sim->devicePath(), lmrk::settings::UserSettings()));
        const QStringList status = d.download();
        QCOMPARE(status.first(), QStringLiteral("Reading LMRK Datalog"));
        QVERIFY2(status.contains(QStringLiteral("2 files downloaded.")), qPrintable(status.join(QLatin1Char('\n'))));
        QCOMPARE(status.last(), QStringLiteral("Ready"));
    }

    // A port given for the run is never stored, and the user's port setting replaces it.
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
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        rig->link().setPort(lmrk::link::portSettingFor(given, lmrk::settings::UserSettings()));
        QCOMPARE(rig->link().port().number, qint16(number));
        QCOMPARE(rig->link().port().device, device);
        settings.sync();
        QVERIFY(!settings.contains(QStringLiteral("LMRK/COM")));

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
