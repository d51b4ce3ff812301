/*
 * Checks that UserSettings, and the loaders built on it (loadPortSetting,
 * ArchiveSettings::fromUserSettings and the window's folder helpers), read a settings file written
 * by hand and write back under the same keys. Each case starts from an empty settings location,
 * because init clears the TempSettings member. Reading cases write raw INI text with
 * writeUserFile, build a fresh UserSettings and compare what the loaders return. Writing cases
 * then read the keys back through a plain QSettings for organisation and application "LMRK", which
 * is the file UserSettings uses.
 */
#include "TestSupport.h"
#include "archive/ArchiveSettings.h"
#include "link/PortSetting.h"
#include "settings/Settings.h"
#include "window/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using lmrk::settings::Folder;
using lmrk::settings::UserSettings;

// The settings file users already have: every key the program reads, as they wrote it.
class SettingsTest : public QObject
{
    Q_OBJECT

    TempSettings m_settings;

    // Replaces the user's settings file by `text`.
    static void writeUserFile(const QByteArray &text)
    {
        // The path comes from UserSettings itself, so the raw text lands exactly where the loaders
        // look; mkpath creates the folder when the cleared location has none yet.
        const QString path = UserSettings().fileName();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        // Truncate drops any earlier contents, so only `text` is read; an empty `text` leaves an
        // empty file, which emptyFileGivesTheDefaults depends on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QFile::write returns the number of bytes written, so a short write fails the comparison.
        QCOMPARE(file.write(text), text.size());
    }

    // A key of the user's file, read as any program reading it would.
    static QString stored(const QString &key) { return QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).value(key).toString(); }

private slots:
    // Clearing before every case keeps one case's keys out of the next, such as the Folders/Open
    // value that writtenKeysRoundTrip stores.
    void init() { m_settings.clear(); }

    void existingFileStillLoads()
    {
        // The driver is written in lower case and the path starts with ~, so the comparisons below
        // also check that loading uppercases the driver and expands ~ to the home folder.
        writeUserFile("[LMRK]\nCOM=3\nDownloadOnConnect=true\n\n"
                      "[Ports]\nCOM3=/dev/ttyUSB0\n\n"
                      "[Folders]\nSave=/srv/saved\nOpen=/srv/opened\n\n"
                      "[Archive]\nEnabled=false\nDriver=qpsql\nHost=db.lmrk.example\nPort=5433\nDatabase=logs\nUser=field\nPath=~/a.sqlite\n");
        const UserSettings settings;
        // The file must lie under the temporary location, so no case reads or writes the real
        // user's settings.
        QVERIFY(settings.fileName().startsWith(m_settings.path()));
        // COM=3 gives the number 3 and the stored text "3"; the device comes from COM3 in [Ports],
        // the key that portDeviceKey builds for port 3.
        const lmrk::link::PortSetting port = lmrk::link::loadPortSetting(settings);
        QCOMPARE(port.number, qint16(3));
        QCOMPARE(port.storedText, QStringLiteral("3"));
        QCOMPARE(port.device, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(port.settingsFile, settings.fileName());
        QVERIFY(settings.downloadOnConnect());
        QCOMPARE(settings.folder(Folder::Save), QStringLiteral("/srv/saved"));
        QCOMPARE(settings.folder(Folder::Open), QStringLiteral("/srv/opened"));
        // fromUserSettings takes no settings object, so it opens the same user file on its own.
        const lmrk::archive::ArchiveSettings archive = lmrk::archive::ArchiveSettings::fromUserSettings();
        QVERIFY(!archive.enabled);
        QCOMPARE(archive.driver, QStringLiteral("QPSQL"));
        QCOMPARE(archive.host, QStringLiteral("db.lmrk.example"));
        QCOMPARE(archive.port, 5433);
        QCOMPARE(archive.database, QStringLiteral("logs"));
        QCOMPARE(archive.user, QStringLiteral("field"));
        QCOMPARE(archive.path, QDir::homePath() + QStringLiteral("/a.sqlite"));
    }

    // An empty file must give port 1, no save folder, download on connect off, and an enabled
    // SQLite archive with port -1.
    void emptyFileGivesTheDefaults()
    {
        writeUserFile("");
        const UserSettings settings;
        const lmrk::link::PortSetting port = lmrk::link::loadPortSetting(settings);
        QCOMPARE(port.number, qint16(1));
        QCOMPARE(port.storedText, QStringLiteral("1"));
        QCOMPARE(settings.folder(Folder::Save), QString());
        QVERIFY(!settings.downloadOnConnect());
        const lmrk::archive::ArchiveSettings archive = lmrk::archive::ArchiveSettings::fromUserSettings();
        QVERIFY(archive.enabled);
        QCOMPARE(archive.driver, QStringLiteral("QSQLITE"));
        QCOMPARE(archive.port, -1);
    }

    // The link's times come from the group "Line" in milliseconds; a value that is no
    // whole number above 0 leaves the instrument's time.
    void lineTimesOfTheGroupLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row pairs raw file text with the five expected counts in milliseconds, in the order
        // named here.
        QTest::addColumn<QList<qint64>>("times"); // reply, quiet, quiet bound, command pause, date pause
        QTest::newRow("none set") << QByteArray("[LMRK]\nCOM=2\n") << QList<qint64>{300, 250, 1500, 100, 500};
        QTest::newRow("all set") << QByteArray("[Line]\nReplyTimeoutMs=2000\nQuietMs=40\nQuietBoundMs=900\nCommandPauseMs=5\nDatePauseMs=7\n")
                                 << QList<qint64>{2000, 40, 900, 5, 7};
        // Only QuietMs is set, so 60 replaces 250 and the other four keep their defaults.
        QTest::newRow("one set") << QByteArray("[Line]\nQuietMs=60\n") << QList<qint64>{300, 60, 1500, 100, 500};
        // Text, zero, a negative number, a fraction and an empty value each fall back, giving the
        // same five defaults as "none set".
        QTest::newRow("no times") << QByteArray("[Line]\nReplyTimeoutMs=soon\nQuietMs=0\nQuietBoundMs=-5\nCommandPauseMs=1.5\nDatePauseMs=\n")
                                  << QList<qint64>{300, 250, 1500, 100, 500};
    }
    void lineTimesOfTheGroupLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<qint64>, times);
        writeUserFile(file);
        // count() of each duration is compared with plain numbers, so ReplyTimeoutMs=2000 must
        // load as a duration that counts 2000.
        const lmrk::link::LineTimes loaded = lmrk::link::loadPortSetting(UserSettings()).times;
        QCOMPARE((QList<qint64>{loaded.reply.count(), loaded.quiet.count(), loaded.quietBound.count(), loaded.commandPause.count(),
                                loaded.datePause.count()}),
                 times);
    }

    // What the program writes lands under the keys users' files hold, and reads back.
    void writtenKeysRoundTrip()
    {
        {
            // The block ends before the reads below, so this UserSettings is destroyed before
            // stored() opens its own QSettings.
            UserSettings settings;
            lmrk::link::storePortNumber(settings, 7);
            settings.setPortDevice(7, QStringLiteral("/dev/ttyACM0"));
            settings.setFolder(Folder::Open, QStringLiteral("/srv/opened"));
            settings.setDownloadOnConnect(true);
        }
        // The bool is stored as the text "true", matching the form that existing files hold.
        QCOMPARE(stored(QStringLiteral("LMRK/DownloadOnConnect")), QStringLiteral("true"));
        QCOMPARE(stored(QStringLiteral("LMRK/COM")), QStringLiteral("7"));
        QCOMPARE(stored(QStringLiteral("Ports/COM7")), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(stored(QStringLiteral("Folders/Open")), QStringLiteral("/srv/opened"));
        // Save was never set, so reading it gives an empty string rather than the Open folder.
        QCOMPARE(stored(QStringLiteral("Folders/Save")), QString());
        // portDeviceKey(7) must name the key that setPortDevice wrote for port 7.
        QCOMPARE(lmrk::settings::portDeviceKey(7), QStringLiteral("Ports/COM7"));
        const lmrk::link::PortSetting port = lmrk::link::loadPortSetting(UserSettings());
        QCOMPARE(port.number, qint16(7));
        QCOMPARE(port.device, QStringLiteral("/dev/ttyACM0"));
    }

    // Saving where the archive is writes those keys only; a field left empty removes its
    // key, so that the default applies again, and the rest of the group stays.
    void archiveWhereIsSaved()
    {
        // Enabled and LockWaitSeconds are not fields the save below changes, so they show whether
        // the rest of the group survives.
        writeUserFile("[Archive]\nEnabled=false\nLockWaitSeconds=2.5\nDriver=QPSQL\nHost=db.lmrk.example\nPort=5433\n"
                      "Database=logs\nUser=field\n");
        lmrk::archive::ArchiveSettings archive = lmrk::archive::ArchiveSettings::fromUserSettings();
        archive.driver = QStringLiteral("QSQLITE");
        archive.path = QStringLiteral("/srv/field/archive.sqlite");
        // Cleared text and port -1 are the empty forms, so save should remove Host, Port and User.
        archive.host.clear();
        archive.port = -1;
        archive.user.clear();
        {
            UserSettings settings;
            archive.save(settings);
        }
        QCOMPARE(stored(QStringLiteral("Archive/Enabled")), QStringLiteral("false"));
        QCOMPARE(stored(QStringLiteral("Archive/LockWaitSeconds")), QStringLiteral("2.5"));
        QCOMPARE(stored(QStringLiteral("Archive/Driver")), QStringLiteral("QSQLITE"));
        QCOMPARE(stored(QStringLiteral("Archive/Path")), QStringLiteral("/srv/field/archive.sqlite"));
        QCOMPARE(stored(QStringLiteral("Archive/Database")), QStringLiteral("logs"));
        QSettings file(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // A key written with an empty value would still be contained, so this checks that each key
        // is gone.
        for (const char *gone : {"Archive/Host", "Archive/Port", "Archive/User"})
            QVERIFY2(!file.contains(QLatin1String(gone)), gone);
        const lmrk::archive::ArchiveSettings back = lmrk::archive::ArchiveSettings::fromUserSettings();
        QCOMPARE(back.where(), QStringLiteral("/srv/field/archive.sqlite"));
        // With Host removed, server() reports the default host rather than an empty name.
        QCOMPARE(back.server(), QStringLiteral("(default host)"));
        // LockWaitSeconds=2.5 reads back as 2500 ms.
        QCOMPARE(back.lockWait, std::chrono::milliseconds(2500));
    }

    // The file dialogs start where they last wrote or read, each kind in its own folder.
    void dialogFoldersAreKept()
    {
        // Two separate folders, so a Save and an Open that shared one stored value would fail the
        // comparisons.
        QTemporaryDir saved;
        QTemporaryDir opened;
        // rememberFolder gets a file path and stores its folder: <saved>/logs.txt stores <saved>.
        // The file itself is never created.
        lmrk::window::rememberFolder(Folder::Save, QDir(saved.path()).filePath(QStringLiteral("logs.txt")));
        lmrk::window::rememberFolder(Folder::Open, QDir(opened.path()).filePath(QStringLiteral("logs.csv")));
        QCOMPARE(stored(QStringLiteral("Folders/Save")), saved.path());
        QCOMPARE(stored(QStringLiteral("Folders/Open")), opened.path());
        QCOMPARE(lmrk::window::startFolder(Folder::Save), saved.path());
        QCOMPARE(lmrk::window::startFolder(Folder::Open), opened.path());
    }
};

// The guiless main runs these cases without a GUI application, since none of them shows a widget.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
