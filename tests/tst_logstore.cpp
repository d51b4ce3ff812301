/*
 * Checks LogStore's bookkeeping. A fresh store has slot 0, which takes entries that arrive before
 * any file header, plus an empty slot 1 and two debug-record slots. Each addFile opens the next
 * slot and restarts the entry count, and addEntry always appends to the newest slot, so a file's
 * header must be added before its entries. The totals, reset, setCount and the separate
 * debug-listing count are checked against worked numbers, including counts above 32,767.
 */
#include "store/LogStore.h"

#include <QTest>

using namespace lmrk::store;
using namespace lmrk::text;

class LogStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Slot 1 exists before any header, so LogFiles[1] can be read at once; its LoggedOn text
    // starts as 25 spaces.
    void startsWithTwoEmptySlots()
    {
        LogStore store;
        QCOMPARE(store.FilesDownloaded, 0);
        QCOMPARE(store.EntryCounter(), 0);
        QCOMPARE(store.debugRecordCount(), 0);
        QCOMPARE(store.LogFiles.size(), size_t(2));
        QCOMPARE(store.DebugRecords.size(), size_t(2));
        QCOMPARE(store.LogFiles[1].Count(), 0);
        QVERIFY(store.LogFiles[1].entries().empty());
        QVERIFY(store.files().empty());
        QCOMPARE(store.LogFiles[1].LoggedOn.text(), QString(25, QLatin1Char(' ')));
    }

    // Each new file starts its own count without help from the caller.
    void eachFileCountsItsOwnEntries()
    {
        LogStore store;
        store.addFile().FileNr = 3;
        store.addEntry().Nr = 1;
        store.addEntry().Nr = 2;
        QCOMPARE(store.EntryCounter(), 2);
        store.addFile().FileNr = 4;
        // Opening file 4 sets EntryCounter back to 0, although file 3 already holds two entries.
        QCOMPARE(store.EntryCounter(), 0);
        store.addFile().FileNr = 5;
        store.addEntry().Nr = 9;
        QCOMPARE(store.EntryCounter(), 1);

        // Three addFile calls give FilesDownloaded 3 and four slots: slot 0 plus files in slots 1
        // to 3. files() lists only the three files, and files()[0] is the first one added.
        QCOMPARE(store.FilesDownloaded, 3);
        QCOMPARE(store.LogFiles.size(), size_t(4));
        QCOMPARE(store.files().size(), size_t(3));
        QCOMPARE(store.files()[0].FileNr, qint16(3));
        QCOMPARE(store.LogFiles[1].Count(), 2);
        // entry() counts from 1: entry(1) and entry(2) are the first and second added, and
        // entries().back() is entry(2).
        QCOMPARE(store.LogFiles[1].entry(1).Nr, qint16(1));
        QCOMPARE(store.LogFiles[1].entry(2).Nr, qint16(2));
        QCOMPARE(store.LogFiles[1].entries().size(), size_t(2));
        QCOMPARE(store.LogFiles[1].entries().back().Nr, qint16(2));
        QCOMPARE(store.LogFiles[2].Count(), 0);
        QVERIFY(store.LogFiles[2].entries().empty());
        QCOMPARE(store.LogFiles[3].Count(), 1);
        QCOMPARE(store.LogFiles[3].entry(1).Nr, qint16(9));
    }

    // An entry added before any addFile lands in slot 0 and counts towards no file. A later
    // addFile leaves it there and starts the new file at zero.
    void entriesBeforeAnyHeaderGoToSlotZero()
    {
        LogStore store;
        store.addEntry().Nr = 9;
        QCOMPARE(store.LogFiles[0].Count(), 1);
        QCOMPARE(store.LogFiles[0].entry(1).Nr, qint16(9));
        QCOMPARE(store.FilesDownloaded, 0);
        QVERIFY(store.files().empty());
        store.addFile();
        QCOMPARE(store.EntryCounter(), 0);
        QCOMPARE(store.LogFiles[0].Count(), 1);
    }

    // The entries of the files, all told: an empty file adds none, and entries before the
    // first header are in no file.
    void entryTotalCountsTheFilesEntries_data()
    {
        QTest::addColumn<int>("beforeFirstHeader");
        QTest::addColumn<QList<int>>("perFile");
        QTest::addColumn<qint64>("total");
        QTest::newRow("nothing downloaded") << 0 << QList<int>{} << qint64(0);
        QTest::newRow("one file") << 0 << QList<int>{326} << qint64(326);
        QTest::newRow("an empty file among others") << 0 << QList<int>{2, 0, 1} << qint64(3);
        // The four entries before the first header are left out of the total: 5 + 6 = 11.
        QTest::newRow("entries before the first header") << 4 << QList<int>{5, 6} << qint64(11);
        // 80,000 is past the 32,767 a signed 16-bit value can hold, and the total is compared as
        // qint64.
        QTest::newRow("two files of 40,000 entries") << 0 << QList<int>{40000, 40000} << qint64(80000);
    }
    void entryTotalCountsTheFilesEntries()
    {
        QFETCH(int, beforeFirstHeader);
        QFETCH(QList<int>, perFile);
        QFETCH(qint64, total);
        LogStore store;
        for (int i = 0; i < beforeFirstHeader; ++i)
            store.addEntry();
        for (const int entries : perFile) {
            store.addFile();
            for (int i = 0; i < entries; ++i)
                store.addEntry();
        }
        QCOMPARE(store.entryTotal(), total);
        // reset drops every file, so the total falls back to 0 whatever was added before.
        store.reset();
        QCOMPARE(store.entryTotal(), qint64(0));
    }

    // A single file counts and stores 40,000 entries; Count is not capped at a 16-bit limit.
    void noLimitAt32767Entries()
    {
        LogStore store;
        store.addFile();
        for (int i = 0; i < 40000; ++i)
            store.addEntry();
        QCOMPARE(store.LogFiles[1].Count(), 40000);
        QCOMPARE(store.LogFiles[1].entries().size(), size_t(40000));
    }

    // setCount resizes the entry list to match. After setCount(3), entry(3) exists. After
    // setCount(0) the list is empty and the next addEntry becomes entry 1.
    void setCountKeepsEntriesInStep()
    {
        LogFile file;
        file.setCount(3);
        QCOMPARE(file.Count(), 3);
        QCOMPARE(file.entries().size(), size_t(3));
        file.entry(3).Nr = 7;
        file.setCount(0);
        QCOMPARE(file.Count(), 0);
        QVERIFY(file.entries().empty());
        file.addEntry().Nr = 4;
        QCOMPARE(file.Count(), 1);
        QCOMPARE(file.entry(1).Nr, qint16(4));
    }

    // reset also clears the debug listing and AnnouncedLines, and shrinks both vectors back to two
    // slots. After that, file() gives nullptr for slot 2 and for negative numbers, but slot 1
    // still exists.
    void resetEmptiesEveryCount()
    {
        LogStore store;
        store.addFile();
        store.addFile();
        store.addEntry();
        store.startDebugListing(4);
        store.AnnouncedLines = 12;
        store.reset();
        QCOMPARE(store.FilesDownloaded, 0);
        QCOMPARE(store.EntryCounter(), 0);
        QCOMPARE(store.debugRecordCount(), 0);
        QCOMPARE(store.AnnouncedLines, qint16(0));
        QCOMPARE(store.LogFiles.size(), size_t(2));
        QCOMPARE(store.DebugRecords.size(), size_t(2));
        QVERIFY(store.file(2) == nullptr);
        QVERIFY(store.file(1) != nullptr);
        QVERIFY(store.file(-1) == nullptr);
    }

    // The debug listing has a count of its own: files and their entries do not touch it.
    void debugListingCountsItsOwnRecords()
    {
        LogStore store;
        // A value left in DebugRecords[0] is cleared by startDebugListing, so each listing starts
        // from default records.
        store.DebugRecords[0].rowB[0] = 5;
        store.startDebugListing(3);
        QCOMPARE(store.debugRecordCount(), 3);
        // startDebugListing(3) sizes DebugRecords to 4, one more than the count announced; adding
        // an entry does not change it.
        QCOMPARE(store.DebugRecords.size(), size_t(4));
        QCOMPARE(store.DebugRecords[0].rowB[0], qint16(0));
        QCOMPARE(store.EntryCounter(), 0);
        store.addEntry();
        QCOMPARE(store.debugRecordCount(), 3);
        QCOMPARE(store.debugRecordsArrived(), 0);
        store.setDebugRecordsArrived(2);
        QCOMPARE(store.debugRecordsArrived(), 2);
        store.setDebugRecordsArrived(9); // never more than were announced
        QCOMPARE(store.debugRecordsArrived(), 3);

        // A negative count is taken as zero: a single record remains and the arrivals drop to 0.
        store.startDebugListing(-2);
        QCOMPARE(store.debugRecordCount(), 0);
        QCOMPARE(store.debugRecordsArrived(), 0);
        QCOMPARE(store.DebugRecords.size(), size_t(1));
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(LogStoreTest)
#include "tst_logstore.moc"
