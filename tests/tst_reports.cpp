/*
 * Checks the main window's copy-all, copy-current and save menu actions byte for byte, through
 * WindowRig, whose fake dialogs record the messages shown and hand back a set save path. The
 * window's store is filled directly with helper-built files, or through DownloadRig from an
 * instrument transcript. init clears the settings and seeds the clipboard with "before" so a copy
 * must replace it; cleanup restores the C locale that some tests change to check separators. An
 * entry line is its number, a tab, the stamp padded to 15 characters, a tab, the reading and CRLF;
 * files close with "Log Ends", and copy-all frames them with a header and "End Of Data".
 */
#include "DownloadRig.h"
#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lmrk::store;
using namespace lmrk::text;
using namespace lmrk::window;

namespace {

// The logged-on field of a slot without a file: the date plus its padding is 25 characters, e.g. a
// 10-character date and 15 spaces.
const QString kBlankDate(25, QLatin1Char(' '));

// The file is added first and its entries after it, each copied over a fresh entry.
void addFile(LogStore &store, qint16 number, const QString &date, const QList<LogEntry> &entries)
{
    LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (const LogEntry &entry : entries)
        store.addEntry() = entry;
}

LogEntry entry(qint16 nr, const QString &stamp, float reading)
{
    LogEntry e;
    e.Nr = nr;
    e.Stamp = stamp;
    e.Reading = reading;
    return e;
}

// File 3 with two entries and file 4 without any.
void fillTwoFiles(LogStore &store)
{
    // File 4 has no entries, so its output is just the heading lines and "Log Ends".
    addFile(store, 3, QStringLiteral("05.03.2006"), {entry(7, QStringLiteral("12:30"), 98.5f), entry(8, QStringLiteral("12:31"), 0.25f)});
    addFile(store, 4, QStringLiteral("06.03.2006"), {});
}

// Stamps are padded with 10 spaces to 15 characters, and readings appear in their shortest form,
// 98.5 and 0.25.
const QByteArray kTwoFilesBody = "Loftmere Datalog file nr:3\r\n"
                                 "Logged On: 05.03.2006               \r\n"
                                 "7\t12:30          \t98.5\r\n"
                                 "8\t12:31          \t0.25\r\n"
                                 "Log Ends\r\n"
                                 "Loftmere Datalog file nr:4\r\n"
                                 "Logged On: 06.03.2006               \r\n"
                                 "Log Ends\r\n";

// A marker instead of empty bytes makes a missing file fail visibly, even against an expectation
// of empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class ReportsTest : public QObject
{
    Q_OBJECT

private:
    // Cleared before each test and passed to DownloadRig for the download test.
    TempSettings m_settings;
    // One folder for the whole object; failedSavesSayNotSaved compares its listing before and
    // after, so files left by earlier tests do no harm.
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        m_settings.clear();
        // A copy that writes nothing would leave "before" in place and fail the comparison.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // Resets the default locale that the separator tests set, so later tests see a point and a
    // colon.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void copyAllBeforeAnyDownload()
    {
        WindowRig rig;
        rig->mnuCopyAll->trigger();
        // With an empty store only the frame lines are copied.
        QCOMPARE(WindowRig::clipboardText(), QStringLiteral("Loftmere Logged data\r\nEnd Of Data\r\n"));
        // Messages are recorded as title and text joined by "|".
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Copied to Clipboard"});
    }

    void copyAllLogs()
    {
        WindowRig rig;
        fillTwoFiles(rig->store());
        rig->mnuCopyAll->trigger();
        // Compared as Latin-1 bytes so the expected text can be built from the byte constant.
        QCOMPARE(WindowRig::clipboardText().toLatin1(), "Loftmere Logged data\r\n" + kTwoFilesBody + "End Of Data\r\n");
    }

    // The clipboard shows every character as the store holds it; the saved file holds one
    // byte per character, "?" for one beyond a byte. Checked on logs large enough to be
    // written in many pieces, with the unusual text in the first, a middle and the last entry.
    void copyAllAndSaveOfEveryCharacter_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("ASCII") << QStringLiteral("12:30") << QByteArray("12:30");
        QTest::newRow("Latin-1") << QString::fromLatin1("12\xe9" "30") << QByteArray("12\xe9" "30");
        QTest::newRow("beyond one byte") << QStringLiteral("12\u20ac30") << QByteArray("12?30");
    }
    void copyAllAndSaveOfEveryCharacter()
    {
        QFETCH(QString, stamp);
        QFETCH(QByteArray, saved);
        // Twenty thousand entries make the output large enough to be written in many pieces.
        constexpr int kEntries = 20000;
        WindowRig rig;
        QList<LogEntry> entries;
        for (int j = 1; j <= kEntries; ++j)
            entries << entry(qint16(j % 1000), j == 1 || j == kEntries / 2 || j == kEntries ? stamp : QStringLiteral("08:00"), float(j) / 4);
        addFile(rig->store(), 1, QStringLiteral("05.03.2006"), entries);
        rig->mnuCopyAll->trigger();
        // The fake save dialog returns this path when the save action asks.
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("pieces.txt"));
        rig->mnuSave->trigger();

        QByteArray body = "Loftmere Datalog file nr:1\r\nLogged On: 05.03.2006               \r\n";
        // Every stamp here is five characters, so the padding is 10 spaces for the unusual and the
        // "08:00" stamps alike.
        const QByteArray padding(15 - stamp.size(), ' ');
        for (int j = 1; j <= kEntries; ++j) {
            // Readings are quarters written in shortest form, e.g. j = 1 gives "0.25", j = 4 gives
            // "1" and j = 19999 gives "4999.75".
            body += QByteArray::number(j % 1000) + '\t' + (j == 1 || j == kEntries / 2 || j == kEntries ? saved : QByteArray("08:00"))
                + padding + '\t' + QByteArray::number(double(j) / 4) + "\r\n";
        }
        body += "Log Ends\r\n";
        // The saved file has its own two header lines and no "End Of Data" line.
        QCOMPARE(readFile(rig.dialogs.saveAnswer), "Loftmere Handheld Saved Datalog file \r\n05:03:2006\t14:07:09\r\n" + body);
        const QString copied = WindowRig::clipboardText();
        // 22 and 13 are the lengths of "Loftmere Logged data\r\n" and "End Of Data\r\n"; each
        // stamp character counts once, whatever it is.
        QCOMPARE(copied.size(), 22 + body.size() + 13);
        // Swapping the stamp for its saved bytes lets the clipboard be compared with the same body
        // as the file.
        QCOMPARE(copied.toLatin1().replace(stamp.toLatin1(), saved), "Loftmere Logged data\r\n" + body + "End Of Data\r\n");
        // Exactly three copies prove the clipboard kept the characters themselves, even the one
        // beyond a byte.
        QCOMPARE(copied.count(stamp), 3);
    }

    void readingsUseTheUsersDecimalSeparator()
    {
        // A German default locale makes readings come out as "98,5" and "0,25".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        WindowRig rig;
        fillTwoFiles(rig->store());
        rig->mnuCopyAll->trigger();
        QVERIFY(WindowRig::clipboardText().contains(QStringLiteral("7\t12:30          \t98,5\r\n")));
        QVERIFY(WindowRig::clipboardText().contains(QStringLiteral("\t0,25\r\n")));
    }

    void copyCurrentTakesItsEntriesFromTheView()
    {
        WindowRig rig;
        fillTwoFiles(rig->store());
        // Choosing slot 1 alone leaves the view empty, so the first copy has the heading and "Log
        // ends" but no entries.
        rig->SelectedFile = 1;
        rig->mnuCopyCurrent->trigger();
        QCOMPARE(WindowRig::clipboardText(),
                 QStringLiteral("Loftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\nLog ends"));
        // Filling the view from file 1 is what brings its entries into the second copy.
        rig->update_file(1);
        rig->mnuCopyCurrent->trigger();
        QCOMPARE(WindowRig::clipboardText(),
                 QStringLiteral("Loftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\n"
                                "7\t12:30          \t98.5\r\n8\t12:31          \t0.25\r\nLog ends"));
        QCOMPARE(rig.dialogs.messages, (QStringList{"LMRK|Copied to Clipboard", "LMRK|Copied to Clipboard"}));
    }

    void copyCurrentOfASlotTheDownloadHasNot()
    {
        WindowRig rig;
        fillTwoFiles(rig->store());
        // Slot 9 is past the two files, so the copy shows file number 0 and a blank date.
        rig->SelectedFile = 9;
        rig->mnuCopyCurrent->trigger();
        QCOMPARE(WindowRig::clipboardText(), QStringLiteral("Loftmere Datalog file nr:0\r\nLogged On: ") + kBlankDate + QStringLiteral("\r\nLog ends"));
    }

    void saveBeforeAnyDownload()
    {
        WindowRig rig;
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("empty.txt"));
        rig->mnuSave->trigger();
        // Before any download only the saved-file header is written.
        QCOMPARE(readFile(rig.dialogs.saveAnswer), QByteArray("Loftmere Handheld Saved Datalog file \r\n05:03:2006\t14:07:09\r\n"));
        QCOMPARE(rig.dialogs.saveFilters, (QStringList{"Text Files(*.txt)", "Data Files (*.dat)"}));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    void saveAllFilesReplacingAnOldFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("logs.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An old file longer than the new content; comparing the whole file proves it was cut down
        // and not overwritten with its tail left over.
        old.write(QByteArray(5000, 'o'));
        old.close();
        WindowRig rig;
        fillTwoFiles(rig->store());
        rig.dialogs.saveAnswer = path;
        rig->mnuSave->trigger();
        QCOMPARE(readFile(path), "Loftmere Handheld Saved Datalog file \r\n05:03:2006\t14:07:09\r\n" + kTwoFilesBody);
        QVERIFY(rig.dialogs.messages.isEmpty());
        // Success is reported in List1 with the path in native separators, not in a dialog.
        QCOMPARE(WindowRig::lines(rig->List1), QStringList{"Saved to " + QDir::toNativeSeparators(path)});
    }

    void saveUsesTheUsersTimeSeparatorAndOneBytePerCharacter()
    {
        // A Finnish default locale gives "." between time parts and a decimal comma, and the é
        // stamp must be saved as one byte.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        WindowRig rig;
        addFile(rig->store(), 1, QStringLiteral("05.03.2006"), {entry(1, QString::fromLatin1("12\xe9" "30"), 1.5f)});
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("latin1.dat"));
        rig->mnuSave->trigger();
        const QByteArray bytes = readFile(rig.dialogs.saveAnswer);
        QVERIFY(bytes.contains("05.03.2006\t14.07.09\r\n"));
        QVERIFY(bytes.contains("1\t12\xe9" "30          \t1,5\r\n"));
    }

    void failedSavesSayNotSaved_data()
    {
        QTest::addColumn<QString>("name");
        // An empty answer stands for a cancelled dialog.
        QTest::newRow("cancelled") << QString();
        QTest::newRow("folder missing") << QStringLiteral("no-such-folder/x.txt");
        // "." names the temporary folder itself, a folder and not a file.
        QTest::newRow("a folder") << QStringLiteral(".");
    }
    void failedSavesSayNotSaved()
    {
        QFETCH(QString, name);
        WindowRig rig;
        fillTwoFiles(rig->store());
        // Listed before the save so the check below proves no file, stray or partial, was left
        // behind.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        rig.dialogs.saveAnswer = name.isEmpty() ? QString() : m_dir.filePath(name);
        rig->mnuSave->trigger();
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Saved"});
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    }

    void saveOverAFileInAFolderWithoutWriteAccess_data()
    {
        QTest::addColumn<bool>("fileWritable");
        QTest::newRow("writable file is written in place") << true;
        QTest::newRow("read-only file is not saved") << false;
    }
    void saveOverAFileInAFolderWithoutWriteAccess()
    {
        QFETCH(bool, fileWritable);
        // A subfolder whose write access is taken away below.
        QDir folder(m_dir.filePath(QStringLiteral("shared")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("logs.txt"));
        const QByteArray old(5000, 'o');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        // Read access for everyone; only the writable row also gets write access for the owner.
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (fileWritable)
            permissions |= QFileDevice::WriteOwner;
        QVERIFY(QFile::setPermissions(path, permissions));

        // Removes write access to the folder; the test is skipped when that cannot be done.
        UnwritableFolder locked(folder.path());
        if (!locked.failure().isEmpty())
            QSKIP(qPrintable(locked.failure()));
        WindowRig rig;
        fillTwoFiles(rig->store());
        rig.dialogs.saveAnswer = path;
        rig->mnuSave->trigger();

        // A new file cannot be created in the folder, so the save has to go into the existing file
        // in place.
        if (fileWritable) {
            QVERIFY(rig.dialogs.messages.isEmpty());
            QCOMPARE(readFile(path), "Loftmere Handheld Saved Datalog file \r\n05:03:2006\t14:07:09\r\n" + kTwoFilesBody);
        } else {
            QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Saved"});
            QCOMPARE(readFile(path), old);
        }
        // Only logs.txt may remain, hidden files included, so no temporary or backup file is left
        // behind.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"logs.txt"});
    }

    void downloadedLogsOnTheClipboard()
    {
        // The transcript runs the entry number and stamp together, as in "712:30"; the expected
        // copy shows 7 with 12:30 and the reading 1E-5 written as "1E-05".
        DownloadRig d(m_settings, unpaced("Printing datalog with 3 entries\r\n"
                                          "Log File nr:0003\r\n"
                                          "Log started on 05.03.2006\r\n"
                                          "Entry  712:30 98.5\r\n"
                                          "Entry  812:31 1E-5\r\n"
                                          "Datalog ends\r\n"));
        d.download();
        d.rig->mnuCopyAll->trigger();
        QCOMPARE(WindowRig::clipboardText(), QStringLiteral("Loftmere Logged data\r\n"
                                                           "Loftmere Datalog file nr:3\r\n"
                                                           "Logged On: 05.03.2006               \r\n"
                                                           "7\t12:30          \t98.5\r\n"
                                                           "8\t12:31          \t1E-05\r\n"
                                                           "Log Ends\r\n"
                                                           "End Of Data\r\n"));
    }
};

QTEST_MAIN(ReportsTest)
#include "tst_reports.moc"
