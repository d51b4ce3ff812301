/*
 * Qt Test suite for reading an instrument's debug listing and for setting its clock. Each test
 * drives a scripted or simulated instrument through a rig and checks what it leaves behind: the
 * status lines, the clipboard text, the store's debug records and the outcome record that a
 * download or clock sync returns. init resets the shared settings before every test, and cleanup
 * puts back the C locale, which syncSendsDateAndTime changes. The sync tests that use real threads
 * let a helper thread wait until all three commands have arrived before injecting replies, so
 * those replies reach the reads that are already waiting.
 */
#include "session/RunToEnd.h"
#include "DownloadRig.h"
#include "ExchangeRig.h"
#include "exchanges/ClockSync.h"

#include <QLabel>
#include <QTest>

#include <thread>

using namespace lmrk::exchanges;
using namespace lmrk::link;
using namespace lmrk::store;
using namespace lmrk::text;
using namespace lmrk::window;

namespace {

// The clipboard report is expected between these two frame strings, even when no record arrives.
const QString kStarts = QStringLiteral("Loftmere Handheld Datalog Starts\r\n");
const QString kEnds = QStringLiteral("\r\nDebug data Ends");

// The announced count is independent of the records that follow, so tests can announce more
// records than are sent (4 with one) or a count that cannot be valid (-3).
QByteArray debugListing(int count, const QByteArray &records)
{
    return "Printing debug data with " + QByteArray::number(count) + " entries\r\n" + records;
}

// One debug record is five value lines in the order B, S, X, Ar, AR. B and S hold integers, X and
// Ar hold floats (with 2e3 as an exponent form), and AR holds a single value.
const QByteArray kRecord = "B\t1\t2\t3\t4\t5\t\r\n"
                           "S\t-1\t-2\t-3\t-4\t-5\t\r\n"
                           "X\t0.5\t1.25\t2e3\t7\t\r\n"
                           "Ar\t10.5\t-0.25\t3\t4\t\r\n"
                           "AR\t9.5\r\n";
// This is the expected clipboard text for one kRecord. It matches the lines as received, except
// that the AR line ends in CR CR LF.
const QString kRecordReport = QStringLiteral("B\t1\t2\t3\t4\t5\t\r\nS\t-1\t-2\t-3\t-4\t-5\t\r\nX\t0.5\t1.25\t2e3\t7\t"
                                             "\r\nAr\t10.5\t-0.25\t3\t4\t\r\nAR\t9.5\r\r\n");

} // namespace

class DebugSyncTest : public QObject
{
    Q_OBJECT

private:
    // Shared by every test and cleared in init, so port mappings such as the one in
    // syncOnAMissingPort do not carry over.
    TempSettings m_settings;

private slots:
    void init()
    {
        m_settings.clear();
        // The clipboard is seeded with known text so a run starts from the same content each time.
        m_settings.quickLine();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // syncSendsDateAndTime sets a default locale, and later tests expect C formatting again.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Status indexes are the heading at 0, the first record's five lines at 1 to 5, the second
    // record's at 6 to 10, then the two closing lines from 11.
    void twoRecords()
    {
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(2, kRecord + kRecord)));
        x.download();
        const QStringList &status = x.host.status;
        QCOMPARE(x.host.clipboard, kStarts + kRecordReport + kRecordReport + kEnds);
        QCOMPARE(status.first(), QStringLiteral("Reading LMRK Datalog"));
        QCOMPARE(status.mid(1, 5), (QStringList{"B\t1\t2\t3\t4\t5\t\r", "S\t-1\t-2\t-3\t-4\t-5\t\r", "X\t0.5\t1.25\t2e3\t7\t\r",
                                                "Ar\t10.5\t-0.25\t3\t4\t\r", "AR\t9.5\r"}));
        QCOMPARE(status.mid(11), (QStringList{"Data copied to clipboard", "Ready"}));
        // The test asserts that the store holds three entries after two records, and it checks the
        // entry at index 1.
        const DebugRecord &record = x.store.DebugRecords[1];
        QCOMPARE(x.store.DebugRecords.size(), size_t(3));
        // B has five values, so the sixth slot keeps 0. X and Ar likewise leave their fifth slot
        // at 0.
        QCOMPARE(record.rowB, (std::array<qint16, 6>{1, 2, 3, 4, 5, 0}));
        QCOMPARE(record.rowS, (std::array<qint16, 6>{-1, -2, -3, -4, -5, 0}));
        QCOMPARE(record.rowX, (std::array<float, 5>{0.5f, 1.25f, 2000.0f, 7.0f, 0.0f}));
        QCOMPARE(record.rowAr, (std::array<float, 5>{10.5f, -0.25f, 3.0f, 4.0f, 0.0f}));
        QCOMPARE(record.valueAR, 9.5f);
        // Both progress values follow the announced count of 2.
        QCOMPARE(x.host.progressMax, 2);
        QCOMPARE(x.host.progress, 2);
        // A debug listing does not count as a downloaded file.
        QCOMPARE(x.store.FilesDownloaded, 0);
        QVERIFY(!x.link.isOpen());
    }

    void countZero()
    {
        // With zero announced, the clipboard carries only the two frames and no status line for a
        // value.
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(0, {})));
        x.download();
        QCOMPARE(x.host.status, (QStringList{"Reading LMRK Datalog", "Data copied to clipboard", "Ready"}));
        QCOMPARE(x.host.clipboard, QStringLiteral("Loftmere Handheld Datalog Starts\r\n\r\nDebug data Ends"));
        QCOMPARE(x.host.progress, 0);
    }

    void unusualValueLines_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("report");
        QTest::addColumn<float>("valueAR");
        QTest::addColumn<int>("errors");
        QByteArray six = kRecord;
        // The sixth B value is dropped, so the expected report is the unchanged kRecordReport.
        six.replace("B\t1\t2\t3\t4\t5\t", "B\t1\t2\t3\t4\t5\t6\t");
        QTest::newRow("six B values, the sixth ignored") << six << kRecordReport << 9.5f << 0;
        QByteArray tabs = kRecord;
        tabs.replace("AR\t9.5", "AR\t1\t2");
        // The AR value "1 TAB 2" is expected to read as 12 with no error.
        QTest::newRow("AR rest with TABs") << tabs << QString(kRecordReport).replace("AR\t9.5", "AR\t1\t2") << 12.0f << 0;
        QByteArray range = kRecord;
        range.replace("B\t1\t2", "B\t99999\t2");
        // 99999 gives exactly one error line, and the text still goes to the report as received.
        QTest::newRow("value out of range") << range << QString(kRecordReport).replace("B\t1\t2", "B\t99999\t2") << 9.5f << 1;
        QByteArray noTab = kRecord;
        noTab.replace("S\t-1\t-2\t-3\t-4\t-5\t", "S\t-1\t-2\t-3");
        // the values the line lacks repeat the last value text, as received, and store nothing
        QTest::newRow("S line short of TABs") << noTab << QString(kRecordReport).replace("S\t-1\t-2\t-3\t-4\t-5\t", "S\t-1\t-2\t-2\t-2\t-2\t")
                                              << 9.5f << 6;
    }
    // Only the first record varies. The second is always the plain kRecord, to show that reading
    // goes on after a faulty line.
    void unusualValueLines()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, report);
        QFETCH(float, valueAR);
        QFETCH(int, errors);
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(2, record + kRecord)));
        x.download();
        const QStringList &status = x.host.status;
        QCOMPARE(x.host.clipboard, kStarts + report + kRecordReport + kEnds);
        QCOMPARE(x.store.DebugRecords[0].valueAR, valueAR);
        // Each error shows up as a status line with this prefix, so counting those lines counts
        // the errors.
        QCOMPARE(status.filter(QStringLiteral("Data transfer error: ")).size(), errors);
        QCOMPARE(x.store.DebugRecords[1].rowB[0], qint16(1)); // the rest is still read
        QCOMPARE(status.mid(status.size() - 2), (QStringList{"Data copied to clipboard", "Ready"}));
    }

    // The value that does not fit leaves its slot at 0, while the next value in the same line is
    // still stored.
    void outOfRangeValueLeavesItsSlot()
    {
        QByteArray range = kRecord;
        range.replace("B\t1\t2", "B\t99999\t2");
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(1, range)));
        const DownloadRecord record = x.download();
        QCOMPARE(x.store.DebugRecords[0].rowB[0], qint16(0));
        QCOMPARE(x.store.DebugRecords[0].rowB[1], qint16(2));
        // Records are numbered from 1 in the reason text, and the line is named by its tag.
        QCOMPARE(record.ended, (OutcomeReason{Outcome::ContentFailure,
                                              QStringLiteral("debug record 1, its B line: Number 99999 does not fit a 16-bit integer")}));
    }

    // The rest of a value line longer than its read is no line of its own: the records
    // after it are read where they stand.
    void overlongValueLineIsAContentFailure()
    {
        QByteArray listing = kRecord + kRecord;
        // The padding makes the AR text 300 characters long, and the next record's B line follows
        // with no CR LF in between, so the line passes the 299-character limit.
        listing.replace("AR\t9.5\r\n", QByteArray("AR\t9.5").leftJustified(300, ' ') + "B\t7\t7\t7\t7\t7\t\r\n");
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(2, listing)));
        const DownloadRecord record = x.download();
        QCOMPARE(record.ended.outcome, Outcome::ContentFailure);
        QVERIFY2(record.ended.reason.startsWith(QStringLiteral("debug record 1, its AR line: the line is longer than 299 characters; "
                                                               "its rest (\"B\\t7\\t7")),
                 qPrintable(record.ended.reason));
        // Both records still arrive, and the second one is read with its normal values.
        QCOMPARE(x.store.debugRecordsArrived(), 2);
        QCOMPARE(x.store.DebugRecords[1].rowB[0], qint16(1));
        QCOMPARE(x.store.DebugRecords[1].valueAR, 9.5f);
        QCOMPARE(x.host.status.mid(x.host.status.size() - 2), (QStringList{"Data copied to clipboard", "Ready"}));
    }

    void hangUpInMidListing()
    {
        SimScenario scenario = unpaced(debugListing(3, kRecord + kRecord + kRecord));
        scenario.hangUpAfterLine = 8; // the announcement, one record and the next B and S lines
        ExchangeRig x(scenario);
        x.download();
        const QStringList &status = x.host.status;
        // The clipboard keeps every line that arrived, including a partial "X TAB" after the S
        // line, and then closes with the end frame.
        QCOMPARE(x.host.clipboard,
                 kStarts + kRecordReport + QStringLiteral("B\t1\t2\t3\t4\t5\t\r\nS\t-1\t-2\t-3\t-4\t-5\t\r\nX\t") + kEnds);
        const QStringList tail = status.mid(status.size() - 3);
        QVERIFY2(tail.at(0).startsWith(QStringLiteral("Data transfer error: The COM port was lost")), qPrintable(tail.at(0)));
        QCOMPARE(tail.mid(1), (QStringList{"Data copied to clipboard", "Ready"}));
        // The count is one heading, seven value lines (five plus B and S), and the error line with
        // the two closing lines.
        QCOMPARE(status.size(), 1 + 7 + 3);
    }

    // An instrument that stops in mid-listing ends it as a datalog listing ends: what
    // came goes to the store and, with its end line, to the clipboard.
    void silenceInMidListing()
    {
        // Four records are announced but only one is sent, so every later read times out.
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(4, kRecord)));
        const DownloadRecord record = x.download();
        const QStringList &status = x.host.status;
        // the ten empty replies are read as the value lines of two more records
        QVERIFY(x.host.clipboard.startsWith(kStarts + kRecordReport + QStringLiteral("B\t")));
        QVERIFY(x.host.clipboard.endsWith(QStringLiteral("\r\nAR\t") + kEnds));
        // Three B lines appear: the real one and the two built from empty replies.
        QCOMPARE(x.host.clipboard.count(QStringLiteral("\nB\t")), 3);
        // Two records of five value lines each account for the ten time-outs.
        QCOMPARE(status.count(QStringLiteral("COM Timeout")), 10);
        QCOMPARE(status.mid(status.size() - 3), (QStringList{"Data transfer error: The LoftReader stopped answering",
                                                             "Data copied to clipboard", "Ready"}));
        QCOMPARE(x.store.DebugRecords[0].valueAR, 9.5f);
        // Progress counts the real record plus the two built from empty replies, while the store
        // counts only the real one.
        QCOMPARE(x.host.progress, 3);
        QCOMPARE(x.store.debugRecordsArrived(), 1); // timed-out reads bring no record
        QCOMPARE(record.kind, DownloadRecord::Kind::Debug);
        QCOMPARE(record.announced, 4);
        QCOMPARE(record.ended, (OutcomeReason{Outcome::CutShort, QStringLiteral("The LoftReader stopped answering")}));
        // Seven raw lines remain, so none of the ten time-outs adds a raw line.
        QCOMPARE(record.rawLines.size(), 1 + 1 + 5);
    }

    void negativeCountIsAContentFailure()
    {
        // A negative count is refused before any record is read, so only the frames reach the
        // clipboard and the store gets no entry.
        ScriptedRig x(ScriptedDevice::instrument("LR-04711", debugListing(-3, kRecord)));
        x.download();
        QCOMPARE(x.host.status.mid(1), (QStringList{"Data transfer error: The LoftReader announced -3 debug records",
                                                    "Data copied to clipboard", "Ready"}));
        QCOMPARE(x.host.clipboard, QStringLiteral("Loftmere Handheld Datalog Starts\r\n\r\nDebug data Ends"));
        QCOMPARE(x.store.EntryCounter(), 0);
    }

    // The locale decides the separator: the UK locale gives colons and the Finnish locale gives
    // points. Each row holds the exact command bytes expected.
    void syncSendsDateAndTime_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("time");
        QTest::newRow("colon") << QLocale(QLocale::English, QLocale::UnitedKingdom) << QByteArray("#DATE:05:03:06") << QByteArray("#TIME:14:07:09");
        QTest::newRow("point") << QLocale(QLocale::Finnish, QLocale::Finland) << QByteArray("#DATE:05.03.06") << QByteArray("#TIME:14.07.09");
    }
    void syncSendsDateAndTime()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, time);
        QLocale::setDefault(locale);
        DownloadRig d(m_settings, unpaced({}));
        d.rig->AddStatus(QStringLiteral("earlier"));
        bool disabledMeanwhile = false;
        // A zero-delay timer fires while the click is being handled, which records whether the
        // button was disabled during the sync.
        QTimer::singleShot(0, d.rig.window.get(), [&] { disabledMeanwhile = !d.rig->Command1->isEnabled(); });
        d.rig->Command1->click();
        // The replies read were those to the date and the time; "%TD" may still be on its way.
        QVERIFY(d.sim->waitForCommands(3, 5000));
        QCOMPARE(d.sim->commands(), (QList<QByteArray>{date, time, "%TD"}));
        // mid(6) drops the six-character "#DATE:" or "#TIME:" prefix, so "#DATE:05:03:06" is
        // expected back as "Date set 05:03:06" plus the CR.
        QCOMPARE(d.status(), (QStringList{"earlier", "Date set " + QString::fromLatin1(date.mid(6)) + "\r",
                                          "Time set " + QString::fromLatin1(time.mid(6)) + "\r"}));
        QVERIFY(disabledMeanwhile);
        QVERIFY(d.rig->Command1->isEnabled());
        QVERIFY(!d.rig->link().isOpen());
    }

    // The date and time are fixed at 5 March 2006, 14:07:09, and the separator is a colon, so the
    // commands are fully known.
    void syncWithoutAnAnsweringInstrument()
    {
        SimScenario scenario;
        scenario.silent = true;
        ExchangeRig x(scenario);
        lmrk::session::runToEnd(synchroniseClock(x.link, x.host, [] { return QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9)); }, QStringLiteral(":")));
        // Each of the two reads times out and leaves "COM Timeout" followed by an empty line. All
        // three commands are still sent.
        QCOMPARE(x.host.status, (QStringList{"COM Timeout", "", "COM Timeout", ""}));
        QCOMPARE(x.sim->commands(), (QList<QByteArray>{"#DATE:05:03:06", "#TIME:14:07:09", "%TD"}));
        QVERIFY(!x.link.isOpen());
    }

    // The clock counts as set only when the replies are the date and the time sent; any
    // other replies are named, and lines of an earlier listing are refused as such.
    void syncClaimsOnlyWhatTheRepliesSay_data()
    {
        QTest::addColumn<bool>("answers");       // the instrument answers the commands itself
        QTest::addColumn<QByteArray>("replies"); // else: what comes once the three commands are in
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("failure"); // the failure status line; empty: none
        QTest::newRow("the date and time sent") << true << QByteArray() << int(Outcome::Complete) << QString();
        // A clock read back one second after the time sent still counts as set.
        QTest::newRow("the instrument's clock after it was set")
            << false << QByteArray("05.03.06 14:07:10\r\n05.03.2006 14:07:10\r\n") << int(Outcome::Complete) << QString();
        QTest::newRow("question marks") << false << QByteArray("?\r\n?\r\n") << int(Outcome::ContentFailure)
                                        << "The LoftReader answered \"?\" and \"?\", not the date and time sent (05:03:06 and 14:07:09)";
        QTest::newRow("another date") << false << QByteArray("Date set 01:01:00\r\nTime set 14:07:09\r\n") << int(Outcome::ContentFailure)
                                      << "The LoftReader answered \"Date set 01:01:00\" and \"Time set 14:07:09\", not the date and "
                                         "time sent (05:03:06 and 14:07:09)";
        // Ten minutes off the time sent is refused, although the date matches.
        QTest::newRow("a time far from the one sent")
            << false << QByteArray("Date set 05:03:06\r\nTime set 14:17:09\r\n") << int(Outcome::ContentFailure)
            << "The LoftReader answered \"Date set 05:03:06\" and \"Time set 14:17:09\", not the date and time sent (05:03:06 and "
               "14:07:09)";
        // Lines of an earlier listing give StillSending, and the message quotes the first
        // discarded reply.
        QTest::newRow("lines of an earlier listing")
            << false << QByteArray("Entry  712:30 98.5\r\nEntry  812:31 99.25\r\n") << int(Outcome::StillSending)
            << "COM port error: The LoftReader is still sending an earlier listing; wait until it ends or switch it off and on, "
               "then try again (discarded: the reply \"Entry  712:30 98.5\")";
        // A single reply ends as NoAnswer and adds no failure line.
        QTest::newRow("one reply") << false << QByteArray("Date set 05:03:06\r\n") << int(Outcome::NoAnswer) << QString();
    }
    void syncClaimsOnlyWhatTheRepliesSay()
    {
        QFETCH(bool, answers);
        QFETCH(QByteArray, replies);
        QFETCH(int, outcome);
        QFETCH(QString, failure);
        SimScenario scenario;
        scenario.silent = !answers;
        ExchangeRig x(scenario);
        // The replies go out the moment the last command is in, well within a read's time.
        std::thread instrument([&] {
            // Replies are sent only once all three commands are in, so they reach the reads rather
            // than arriving before the commands.
            if (!replies.isEmpty() && x.sim->waitForCommands(3, 10000))
                x.sim->inject(replies);
        });
        const ClockSyncResult result = lmrk::session::runToEnd(synchroniseClock(
            x.link, x.host, [] { return QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9)); }, QStringLiteral(":")));
        instrument.join();
        QCOMPARE(int(result.ended.outcome), outcome);
        // Two replies are always reported, even when fewer arrive.
        QCOMPARE(result.replies.size(), 2);
        QCOMPARE(x.host.linesOf(StatusKind::Failure), failure.isEmpty() ? QStringList() : QStringList{failure});
        // As received: each without its LF, an empty one after a time-out.
        QStringList received{"Date set 05:03:06\r", "Time set 14:07:09\r"};
        if (!answers) {
            // Splitting at LF keeps each CR. Two replies split into three parts, and resize(2)
            // drops the empty tail. One reply splits into itself and an empty string, which stands
            // for the timed-out read.
            received = QString::fromLatin1(replies).split(QLatin1Char('\n'));
            received.resize(2);
        }
        QCOMPARE(result.replies, received);
        QVERIFY(!x.link.isOpen());
    }

    // The window says so too: after the replies as received, the line that the clock
    // was not set.
    void syncInTheWindowSaysWhenTheClockWasNotSet()
    {
        SimScenario scenario;
        scenario.silent = true;
        DownloadRig d(m_settings, scenario);
        // The instrument is silent, so only the injected question marks answer the date and time.
        std::thread instrument([&] {
            if (d.sim->waitForCommands(3, 10000))
                d.sim->inject("?\r\n?\r\n");
        });
        d.rig->Command1->click();
        instrument.join();
        const QStringList status = d.status();
        // The status list holds the two replies and one failure line, with no earlier line.
        QCOMPARE(status.size(), 3);
        QCOMPARE(status.mid(0, 2), (QStringList{"?\r", "?\r"}));
        QVERIFY2(status.at(2).startsWith(QStringLiteral("The LoftReader answered \"?\" and \"?\", not the date and time sent (")),
                 qPrintable(status.at(2)));
        QVERIFY(d.rig->Command1->isEnabled());
    }

    void syncOnAMissingPort()
    {
        // COM1 is mapped to a path that does not exist, so opening the port fails.
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
        WindowRig rig;
        rig->AddStatus(QStringLiteral("earlier"));
        rig->Command1->click();
        const QStringList status = WindowRig::lines(rig->List1);
        // The failure replaces the "earlier" line, leaving one status line.
        QCOMPARE(status.size(), 1);
        QVERIFY2(status.first().startsWith(QStringLiteral("Opening of COM port failed: COM1 (/dev/lmrk-no-such-port)")),
                 qPrintable(status.first()));
        QVERIFY(rig->Command1->isEnabled());
    }

    void syncWhileADownloadWaits()
    {
        // About 0.6 s at 9600 baud: the click at 150 ms comes while the download waits.
        QByteArray listing = "Printing datalog with 31 entries\r\nLog File nr:0001\r\nLog started on 01.01.2006\r\n";
        // rightJustified pads single digits, so entry 7 becomes "Entry  709:00 1".
        for (int e = 1; e <= 30; ++e)
            listing += "Entry " + QByteArray::number(e).rightJustified(2, ' ') + "09:00 1\r\n";
        SimScenario scenario = unpaced(listing + "Datalog ends\r\n");
        scenario.paced = true;
        DownloadRig d(m_settings, scenario);
        bool enabledMeanwhile = false;
        // The timer fires during the paced download, which records whether the sync button was
        // still enabled and then clicks it.
        QTimer::singleShot(150, d.rig.window.get(), [&] {
            enabledMeanwhile = d.rig->Command1->isEnabled();
            d.rig->Command1->click();
        });
        const QStringList status = d.download();
        // The line is held: the sync's refusal empties the status list, the download goes on.
        QVERIFY(enabledMeanwhile);
        // The refused sync leaves its line first. After it, the download's own heading never
        // appears.
        QCOMPARE(status.first(), QStringLiteral("Opening of COM port failed"));
        QVERIFY(!status.contains(QStringLiteral("Reading LMRK Datalog")));
        QCOMPARE(status.mid(status.size() - 3), (QStringList{"1 files downloaded.", "Ready", DownloadRig::archivedLine()}));
        QCOMPARE(d.rig->store().LogFiles[1].Count(), 30);
        // Only the download's two commands reach the instrument, so the refused sync sent nothing.
        QCOMPARE(d.sim->commands(), (QList<QByteArray>{"%SER", "="}));
        QVERIFY(d.rig->Command1->isEnabled());
    }
};

// QTEST_MAIN provides main() to run every private slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(DebugSyncTest)
#include "tst_debug_sync.moc"
