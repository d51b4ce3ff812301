#include "store/LogStore.h"

#include <QTest>

using namespace lmrk::store;
using namespace lmrk::text;

class LogStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTwoEmptySlots()
    {
        LogStore store;
        QCOMPARE(store.FilesDownloaded, 0);
        QCOMPARE(store.LogFiles.size(), size_t(2));
        QCOMPARE(store.DebugRecords.size(), size_t(2));
        QCOMPARE(store.LogFiles[1].Count, 0);
        QVERIFY(store.LogFiles[1].Entries.empty());
        QCOMPARE(store.LogFiles[1].LoggedOn.text(), QString(25, QLatin1Char(' ')));
    }

    void growsOneSlotAtATimeKeepingContent()
    {
        LogStore store;
        LogFile &first = store.addFile();
        first.FileNr = 3;
        store.EntryCounter = 0;
        store.addEntry().Nr = 1;
        store.addEntry().Nr = 2;
        store.addFile().FileNr = 4;
        store.EntryCounter = 0;
        QCOMPARE(store.FilesDownloaded, 2);
        QCOMPARE(store.LogFiles.size(), size_t(3));
        QCOMPARE(store.LogFiles[1].FileNr, qint16(3));
        QCOMPARE(store.LogFiles[1].Count, 2);
        QCOMPARE(store.LogFiles[1].Entries.size(), size_t(3));
        QCOMPARE(store.LogFiles[1].Entries[2].Nr, qint16(2));
        QCOMPARE(store.LogFiles[2].Count, 0);
        QVERIFY(store.LogFiles[2].Entries.empty());
    }

    void entriesBeforeAnyHeaderGoToSlotZero()
    {
        LogStore store;
        store.addEntry().Nr = 9;
        QCOMPARE(store.LogFiles[0].Count, 1);
        QCOMPARE(store.LogFiles[0].Entries[1].Nr, qint16(9));
        QCOMPARE(store.FilesDownloaded, 0);
    }

    void noLimitAt32767Entries()
    {
        LogStore store;
        store.addFile();
        store.EntryCounter = 0;
        for (int i = 0; i < 40000; ++i)
            store.addEntry();
        QCOMPARE(store.LogFiles[1].Count, 40000);
    }

    void resetKeepsSelectedFile()
    {
        LogStore store;
        store.addFile();
        store.addFile();
        store.AnnouncedLines = 12;
        store.EntryCounter = 5;
        store.SelectedFile = 2;
        store.reset();
        QCOMPARE(store.FilesDownloaded, 0);
        QCOMPARE(store.EntryCounter, 0);
        QCOMPARE(store.AnnouncedLines, qint16(0));
        QCOMPARE(store.LogFiles.size(), size_t(2));
        QCOMPARE(store.SelectedFile, qint16(2));
        QVERIFY(store.file(2) == nullptr);
        QVERIFY(store.file(1) != nullptr);
    }

    void debugListingSlots()
    {
        LogStore store;
        store.DebugRecords[0].rowB[0] = 5;
        store.EntryCounter = 3;
        store.startDebugListing();
        QCOMPARE(store.DebugRecords.size(), size_t(4));
        QCOMPARE(store.DebugRecords[0].rowB[0], qint16(0));
    }
};

QTEST_APPLESS_MAIN(LogStoreTest)
#include "tst_logstore.moc"
