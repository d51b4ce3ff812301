/*
 * Tests the LoftReader download from the serial line to the store, the record and the window. A
 * simulated or scripted device answers "%SER" and "=". ExchangeRig runs the exchange against a
 * host that records status lines, serial, progress and list calls; DownloadRig runs it through the
 * LMRK window; ScriptedRig gives fixed answers per command. The checks cover the status lines and
 * their kinds, the LogStore contents, and the DownloadRecord with its outcome and reason. Further
 * tests cover the count parsers, time-outs, hang-ups, cancelling, modal boxes during reads, export
 * of each download, leftovers of a stopped listing, and downloads started by a port appearing.
 */
#include "DownloadRig.h"
#include "UnwritableFolder.h"
#include "ExchangeRig.h"
#include "SameLogs.h"
#include "exchanges/ListingFields.h"
#include "exchanges/Replay.h"
#include "ports/PortWatcher.h"
#include "text/Failure.h"
#include "window/PortChooser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lmrk::exchanges;
using namespace lmrk::link;
using namespace lmrk::store;
using namespace lmrk::text;
using namespace lmrk::window;

// Lets these types be columns of QTest data tables.
Q_DECLARE_METATYPE(SimScenario)
Q_DECLARE_METATYPE(ScriptedAnswer)

namespace {

// Listing bytes read from a scenario file. As verifyTwoFiles checks, it announces 8 lines and
// holds files 3 and 4 with three entries each.
const QByteArray kTwoFiles = scenarioFile(QStringLiteral("two-files.txt"));

// The status of a clean download in order. Lines from the instrument keep their CR, and the date
// lines are not shown. Window downloads add the archive line after "Ready".
const QStringList kTwoFilesStatus{
    "Reading LMRK Datalog", "Retrieving 8 lines of data", "Log File nr:0003\r", "Entry  712:30 98.5\r",
    "Entry  812:31 99.25\r", "Entry  912:32 -1.5\r", "Log File nr:0004\r", "Entry  113:00 10\r",
    "Entry  213:01 11\r", "Entry  313:02 12\r", "Datalog ends\r", "2 files downloaded.", "Ready"};

// Whether a line keeps its CR depends on whether its LF came in the same pass; where
// the bytes trickle in, compare without it.
QStringList withoutCr(QStringList lines)
{
    // "Log File nr:0003\r" becomes "Log File nr:0003"; other lines stay as they are. The list is
    // taken by value, so the caller's copy is untouched.
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace

class DownloadTest : public QObject
{
    Q_OBJECT

private:
    // Cleared and set up again by init before each test row.
    TempSettings m_settings;

    static void verifyTwoFiles(DownloadRig &d)
    {
        // Files start at index 1 of LogFiles; slot 0 holds entries that come before any header.
        const LogStore &store = d.rig->store();
        QCOMPARE(store.FilesDownloaded, 2);
        QCOMPARE(store.AnnouncedLines, qint16(8));
        QCOMPARE(store.LogFiles[1].FileNr, qint16(3));
        // LoggedOn is padded with spaces to 25 characters, and Stamp to 15 in the entry checks
        // below.
        QCOMPARE(store.LogFiles[1].LoggedOn.text(), QStringLiteral("05.03.2006               "));
        QCOMPARE(store.LogFiles[1].Count(), 3);
        // "Entry  712:30 98.5" gives entry number 7, stamp "12:30" and reading 98.5.
        QCOMPARE(store.LogFiles[1].entry(1).Nr, qint16(7));
        QCOMPARE(store.LogFiles[1].entry(1).Stamp.text(), QStringLiteral("12:30          "));
        QCOMPARE(store.LogFiles[1].entry(2).Reading, 99.25f);
        QCOMPARE(store.LogFiles[1].entry(3).Reading, -1.5f);
        QCOMPARE(store.LogFiles[2].FileNr, qint16(4));
        QCOMPARE(store.LogFiles[2].Count(), 3);
        QCOMPARE(store.LogFiles[2].entry(3).Reading, 12.0f);
        QCOMPARE(WindowRig::lines(d.rig->lHeaders),
                 (QStringList{"FileNR: 3 Date:05.03.2006               ", "FileNR: 4 Date:06.03.2006               "}));
        // Both the bar's maximum and its value equal the 8 announced lines.
        QCOMPARE(d.rig->ProgressBar1->maximum(), 8);
        QCOMPARE(d.rig->ProgressBar1->value(), 8);
        // A finished download closes the link.
        QVERIFY(!d.rig->link().isOpen());
    }

    // File, Choose Port...: COM1 is the device at `device`, downloaded when it is
    // connected as `downloadOnConnect` says. The window follows it with short waits.
    static void choosePort(LMRK &window, const QString &device, bool downloadOnConnect)
    {
        // Short timings, so the window reacts to a port coming or going within the test's waits.
        window.downloadOnConnect().setTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(0));
        window.choosePortAction->trigger();
        auto *chooser = window.findChild<PortChooser *>();
        QVERIFY(chooser != nullptr);
        // A freshly cleared setting must leave the box unchecked.
        QVERIFY2(!chooser->downloadOnConnect()->isChecked(), "off until the user sets it");
        chooser->deviceField()->setText(device);
        chooser->downloadOnConnect()->setChecked(downloadOnConnect);
        chooser->accept();
        // Accepting the chooser sets the link's port device and stores the download-on-connect
        // choice in the user settings.
        QCOMPARE(window.link().port().device, device);
        QCOMPARE(lmrk::settings::UserSettings().downloadOnConnect(), downloadOnConnect);
    }

    static lmrk::ports::PortWatcher *portWatcher(LMRK &window)
    {
        // The PortWatcher is found as a child of the window's DownloadOnConnect object.
        return window.downloadOnConnect().findChild<lmrk::ports::PortWatcher *>();
    }

    static QString connectedLine(LMRK &window)
    {
        // The status line expected when a connection starts a download; the port's label is filled
        // in.
        return QStringLiteral("Read Datalog(s) started by itself: the LoftReader on %1 was connected")
            .arg(window.link().port().label());
    }

private slots:
    void init()
    {
        // Clears the settings first, then sets them up again with quickLine for the row.
        m_settings.clear();
        m_settings.quickLine();
    }

    void wholeDownload_data()
    {
        // The line end written after each listing line.
        QTest::addColumn<QByteArray>("lineEnd");
        // paced delivers bytes at line speed, in bursts of burst bytes; splitCrLf writes the CR
        // and the LF apart; keepsCr says whether status lines keep their CR.
        QTest::addColumn<bool>("paced");
        QTest::addColumn<int>("burst");
        QTest::addColumn<bool>("splitCrLf");
        QTest::addColumn<bool>("keepsCr");
        // Only unpaced CR LF brings each LF in the same read as its CR, so only here do the status
        // lines keep it.
        QTest::newRow("CR LF unpaced") << QByteArray("\r\n") << false << 0 << false << true;
        QTest::newRow("CR LF in 16-byte bursts") << QByteArray("\r\n") << true << 16 << false << false;
        QTest::newRow("CR LF byte by byte") << QByteArray("\r\n") << true << 1 << false << false;
        QTest::newRow("CR and LF written apart") << QByteArray("\r\n") << false << 0 << true << false;
        QTest::newRow("lone LF") << QByteArray("\n") << false << 0 << false << false;
        QTest::newRow("lone CR") << QByteArray("\r") << false << 0 << false << false;
    }
    void wholeDownload()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, paced);
        QFETCH(int, burst);
        QFETCH(bool, splitCrLf);
        QFETCH(bool, keepsCr);
        // The listing with the row's line ends; the row's pacing then overrides the scenario's.
        SimScenario scenario = unpaced(listing::withLineEnds(kTwoFiles, lineEnd));
        scenario.serial = "LR-04711";
        scenario.paced = paced;
        scenario.burst = burst;
        scenario.splitCrLf = splitCrLf;
        DownloadRig d(m_settings, scenario);
        const QStringList status = d.download();
        // A window download adds the archive's line after "Ready".
        const QStringList expected = kTwoFilesStatus + QStringList{DownloadRig::archivedLine()};
        if (keepsCr)
            QCOMPARE(status, expected);
        else
            QCOMPARE(withoutCr(status), withoutCr(expected));
        QCOMPARE(d.rig->lSerial->text(), QStringLiteral("LR-04711")); // whatever framing the reply came in
        // "Ready" is not scrolled to; the archive's line after it is.
        QCOMPARE(d.rig->List1->currentRow(), d.rig->List1->count() - 1);
        verifyTwoFiles(d);
        // Exactly two commands go out in every framing.
        QCOMPARE(d.sim->commands(), (QList<QByteArray>{"%SER", "="}));
    }

    void announcementCounts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fails");
        // The count sits after "Printing datalog with ", at the columns each row's name gives.
        QTest::newRow("with its CR: columns 23-25") << "Printing datalog with 12 entries\r" << 12 << false;
        QTest::newRow("without CR: columns 23-24") << "Printing datalog with 12 entries" << 12 << false;
        // A negative count is read as it stands, not refused.
        QTest::newRow("negative") << "Printing datalog with -4 entries" << -4 << false;
        // A line ending before any count throws rather than reading 0.
        QTest::newRow("too short for a count") << "Printing datalog with" << 0 << true;
        // 40000 exceeds a qint16, so it throws Failure.
        QTest::newRow("beyond 16 bits") << "Printing datalog with 40000 entries" << 0 << true;
    }
    void announcementCounts()
    {
        QFETCH(QString, line);
        QFETCH(int, count);
        QFETCH(bool, fails);
        if (fails)
            QVERIFY_THROWS_EXCEPTION(Failure, datalogCount(line));
        else
            QCOMPARE(int(datalogCount(line)), count);
    }

    void debugCountDropsTheLastEightCharacters()
    {
        // The last eight characters are dropped before reading. With "35" and eight X after it,
        // only "35" remains, giving 35.
        QCOMPARE(int(debugCount(QStringLiteral("Printing debug data with 3 entries\r"))), 3);
        QCOMPARE(int(debugCount(QStringLiteral("Printing debug data with 3 entries"))), 3);
        QCOMPARE(int(debugCount(QStringLiteral("Printing debug data with 35XXXXXXXX"))), 35);
        // Too short to leave a count once the characters are dropped, so it throws Failure.
        QVERIFY_THROWS_EXCEPTION(Failure, debugCount(QStringLiteral("Printing debug data with 3")));
    }

    void fastStreamLosesNothing()
    {
        // 20 files of 99 entries each, with no pacing, to check that a fast stream loses no line.
        ExchangeRig x(unpaced(listing::datalog(20, 99)));
        const DownloadRecord record = x.download();
        const QStringList &status = x.host.status;
        // Two opening lines, then 20 headers plus 1980 entries is 2000 lines, then "Datalog ends",
        // then the two closing lines.
        QCOMPARE(status.size(), 2 + 2000 + 1 + 2);
        QCOMPARE(status.mid(status.size() - 2), (QStringList{"20 files downloaded.", "Ready"}));
        QCOMPARE(x.store.FilesDownloaded, 20);
        for (int f = 1; f <= 20; ++f) {
            QCOMPARE(x.store.LogFiles[size_t(f)].FileNr, qint16(f));
            QCOMPARE(x.store.LogFiles[size_t(f)].Count(), 99);
        }
        QCOMPARE(x.store.LogFiles[20].entry(99).Nr, qint16(99));
        // Progress counts the header and entry lines: 2000 here, since date lines do not count.
        QCOMPARE(x.host.progress, 2000);
        QCOMPARE(record.rawLines.size(), 1 + 1 + 2000 + 20 + 1); // serial, announcement, lines, dates, end
        QVERIFY(record.complete());
    }

    // A serial number reply is read to its line end before "=" goes out, so a long one
    // does not stand in for the announcement; the label shows what a 10-character read gives.
    void serialReplyOfAnyLength_data()
    {
        // shown is the first nine characters of the reply: "LR-0471199" gives "LR-047119", and 40
        // S give nine S.
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << QByteArray("LR-1") << "LR-1";
        QTest::newRow("9 characters") << QByteArray("LR-047110") << "LR-047110";
        QTest::newRow("10 characters") << QByteArray("LR-0471199") << "LR-047119";
        QTest::newRow("40 characters") << QByteArray(40, 'S') << QString(9, QLatin1Char('S'));
    }
    void serialReplyOfAnyLength()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, shown);
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.serial = serial;
        ExchangeRig x(scenario);
        const DownloadRecord record = x.download();
        // The host, the store and the record all agree on the cut serial, and the whole listing is
        // still read.
        QCOMPARE(x.host.serial, shown);
        QCOMPARE(x.store.FilesDownloaded, 2);
        QCOMPARE(x.host.status.mid(x.host.status.size() - 2), (QStringList{"2 files downloaded.", "Ready"}));
        // The rest of a long reply is read away before "=", so only the two commands go out and no
        // reply is taken for the announcement.
        QCOMPARE(x.sim->commands(), (QList<QByteArray>{"%SER", "="}));
        QCOMPARE(record.serial, shown);
        QVERIFY(record.complete());
    }

    void listingWithoutFileHeadersReportsNoFiles()
    {
        // An entry before any file header is stored in slot 0, and no file is counted.
        ExchangeRig x(unpaced("Printing datalog with 1 entries\r\nEntry  109:00 1\r\nDatalog ends\r\n"));
        x.download();
        QCOMPARE(x.host.status.mid(x.host.status.size() - 2), (QStringList{"0 files downloaded.", "Ready"}));
        // The window scrolls to the "0 files downloaded." line, the last but one.
        QCOMPARE(x.host.scrolledTo, int(x.host.status.size()) - 2);
        QCOMPARE(x.store.LogFiles[0].Count(), 1);
    }

    // Each way a download can end, from the instrument's side, as the value the front
    // ends and the archive read; and the kinds of the status lines that tell it.
    // Each outcome where it happens, on a scripted device with time-outs of milliseconds:
    // the port, silence, answers that are no listing, the listing whole, cut by a device
    // that goes or an instrument that falls silent, and counts that cannot be kept.
    void everyOutcomeIsSetWhereItHappens_data()
    {
        QTest::addColumn<QList<ScriptedAnswer>>("script");
        QTest::addColumn<QString>("device"); // a serial device in place of the script
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reason"); // how the reason starts
        QTest::addColumn<QStringList>("failures"); // the status lines of the failure kind
        const QList<QByteArray> twoFiles = listing::lines(kTwoFiles);
        // Answers nothing to either command.
        const QList<ScriptedAnswer> silent{{"%SER", {}, 0, true}, {"=", {}, 0, true}};
        // The one row with a device path: a real serial line on a path that does not exist.
        QTest::newRow("port not opened") << QList<ScriptedAnswer>{} << "/dev/lmrk-no-such-port" << int(Outcome::PortNotOpened)
                                         << "COM1 (/dev/lmrk-no-such-port) does not exist"
                                         << QStringList{"Data transfer error: COM1 (/dev/lmrk-no-such-port) does not exist",
                                                        "Opening of COM1 failed"};
        QTest::newRow("no answer") << silent << QString() << int(Outcome::NoAnswer) << QString() << QStringList{};
        // "Busy" in place of an announcement is NoListing, and the reason quotes it.
        QTest::newRow("no listing") << ScriptedDevice::instrument("LR-04711", "Busy\r\n") << QString() << int(Outcome::NoListing)
                                    << "the answer to \"=\" was \"Busy\", not the announcement of a listing" << QStringList{};
        QTest::newRow("no answer to the listing command")
            << QList<ScriptedAnswer>{{"%SER", {"LR-04711\r\n"}}, {"=", {}, 0, true}} << QString() << int(Outcome::NoListing)
            << "nothing came in time for \"=\"" << QStringList{};
        // A count of 0 is NoDataStored, with no failure line.
        QTest::newRow("no data stored") << ScriptedDevice::instrument("LR-04711", "Printing datalog with 0 entries\r\n") << QString()
                                        << int(Outcome::NoDataStored) << QString() << QStringList{};
        QTest::newRow("complete") << ScriptedDevice::instrument("LR-04711", kTwoFiles) << QString() << int(Outcome::Complete)
                                  << QString() << QStringList{};
        // The first six listing lines come, then the device goes, as the row's name says.
        QTest::newRow("device gone after the first file")
            << QList<ScriptedAnswer>{{"%SER", {"LR-04711\r\n"}}, {"=", twoFiles.mid(0, 6), 0, false, true}} << QString()
            << int(Outcome::CutShort) << "The COM port was lost" << QStringList{"Data transfer error: The COM port was lost"};
        // The first four listing lines come, then nothing more.
        QTest::newRow("instrument falls silent")
            << QList<ScriptedAnswer>{{"%SER", {"LR-04711\r\n"}}, {"=", twoFiles.mid(0, 4)}} << QString() << int(Outcome::CutShort)
            << "The LoftReader stopped answering" << QStringList{"Data transfer error: The LoftReader stopped answering"};
        QTest::newRow("count that does not fit")
            << ScriptedDevice::instrument("LR-04711", QByteArray(kTwoFiles).replace("with 8 entries", "with 200000 entries"))
            << QString() << int(Outcome::ContentFailure) << "Number 200000 does not fit a 16-bit integer"
            << QStringList{"Data transfer error: Number 200000 does not fit a 16-bit integer"};
        // The reason may start any way; one failure line is expected.
        QTest::newRow("negative debug count") << ScriptedDevice::instrument("LR-04711", "Printing debug data with -3 entries\r\n")
                                              << QString() << int(Outcome::ContentFailure) << "" << QStringList{"Data transfer error: "};
    }
    void everyOutcomeIsSetWhereItHappens()
    {
        QFETCH(QList<ScriptedAnswer>, script);
        QFETCH(QString, device);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        QFETCH(QStringList, failures);
        ScriptedRig x(script);
        // Swaps the scripted device for a serial line on the row's missing path, with the rig's
        // short timings.
        if (!device.isEmpty()) {
            PortSetting port;
            port.number = 1;
            port.device = device;
            port.times = ScriptedRig::quickTimes();
            x.link.setPort(port);
            x.link.setDevice(std::make_unique<SerialLine>());
        }
        const DownloadRecord record = x.download();
        QCOMPARE(int(record.outcome()), outcome);
        // An empty expected reason matches any reason, since every string starts with it.
        QVERIFY2(record.ended.reason.startsWith(reason), qPrintable(record.ended.reason));
        const QStringList failed = x.host.linesOf(StatusKind::Failure);
        QCOMPARE(failed.size(), failures.size());
        for (qsizetype i = 0; i < failed.size(); ++i)
            QVERIFY2(failed.at(i).startsWith(failures.at(i)), qPrintable(failed.at(i)));
        QVERIFY(!x.link.isOpen());
        // The commands are only known for the scripted device, not for the port that never opened.
        if (device.isEmpty())
            QCOMPARE(x.device->commands(), (QList<QByteArray>{"%SER", "="}));
    }

    // The status lines of a clean download, by kind: what a quiet front end leaves out.
    void statusLinesCarryTheirKind()
    {
        ExchangeRig x(unpaced(kTwoFiles));
        x.download();
        // A clean download shows only the closing lines as information and nothing as failure or
        // warning.
        QCOMPARE(x.host.linesOf(StatusKind::Information), (QStringList{"2 files downloaded.", "Ready"}));
        QCOMPARE(x.host.linesOf(StatusKind::Progress).mid(0, 2), (QStringList{"Reading LMRK Datalog", "Retrieving 8 lines of data"}));
        QVERIFY(x.host.linesOf(StatusKind::Failure).isEmpty());
        QVERIFY(x.host.linesOf(StatusKind::Warning).isEmpty());
    }

    void timeOutOnTheListingCommand()
    {
        // An empty listing: the serial number comes, "=" gets no answer.
        ExchangeRig x(unpaced({})); // answers "%SER" but not "="
        const DownloadRecord record = x.download();
        // One time-out for "=", then "Ready".
        QCOMPARE(x.host.status, (QStringList{"Reading LMRK Datalog", "COM Timeout", "Ready"}));
        QCOMPARE(x.host.serial, QStringLiteral("LR-04711"));
        // Kind::None, as no announcement came.
        QCOMPARE(record.kind, DownloadRecord::Kind::None);
        QVERIFY(!x.link.isOpen());
    }

    void countZeroEndsWithoutReady()
    {
        // A count of 0 ends with "No Data stored in LoftReader", with no "Ready", and empties the
        // header list, including the line added before.
        DownloadRig d(m_settings, unpaced("Printing datalog with 0 entries\r\n"));
        d.rig->lHeaders->addItem(QStringLiteral("old"));
        QCOMPARE(d.download(), (QStringList{"Reading LMRK Datalog", "No Data stored in LoftReader"}));
        QCOMPARE(d.rig->lHeaders->count(), 0);
        QVERIFY(!d.rig->link().isOpen());
    }

    // An announcement whose count cannot be read is a failure of the download, never
    // "no data"; the listing after it is read all the same.
    void countBeyond16BitsIsAContentFailure()
    {
        // The announcement says 200000 in place of 8, which no 16-bit count holds.
        DownloadRig d(m_settings, unpaced(QByteArray(kTwoFiles).replace("with 8 entries", "with 200000 entries")));
        const QStringList status = d.download();
        // The count's failure comes right after "Reading LMRK Datalog", and the listing is read
        // all the same.
        QCOMPARE(status.at(1), QStringLiteral("Data transfer error: Number 200000 does not fit a 16-bit integer"));
        QVERIFY(!status.contains(QStringLiteral("No Data stored in LoftReader")));
        QCOMPARE(status.mid(status.size() - 3), (QStringList{"2 files downloaded.", "Ready", DownloadRig::archivedLine()}));
        // The unreadable count leaves AnnouncedLines at 0, while both files still reach the header
        // list.
        QCOMPARE(d.rig->store().AnnouncedLines, qint16(0));
        QCOMPARE(d.rig->lHeaders->count(), 2);
    }

    void replyWithoutAnnouncementEndsAtOnce()
    {
        // A reply that is no announcement ends the download before any list is updated.
        ExchangeRig x(unpaced("Hello\r\n"));
        x.download();
        QCOMPARE(x.host.status, (QStringList{"Reading LMRK Datalog", "Ready"}));
        QCOMPARE(x.host.serial, QStringLiteral("LR-04711"));
        // Only Start_New_Data ran; Update_Datalogs never did.
        QCOMPARE(x.host.listCalls, QStringList{"Start_New_Data"});
    }

    void silentInstrumentTimesOut()
    {
        // A device that answers nothing at all.
        SimScenario scenario;
        scenario.silent = true;
        DownloadRig d(m_settings, scenario);
        d.rig->lSerial->setText(QStringLiteral("previous"));
        // One time-out for each of the two commands.
        QCOMPARE(d.download(), (QStringList{"Reading LMRK Datalog", "COM Timeout", "COM Timeout", "Ready"}));
        // The serial label is cleared even though no reply came.
        QCOMPARE(d.rig->lSerial->text(), QString());
    }

    void portThatCannotBeOpened()
    {
        // COM1 points to a path that does not exist, so opening fails.
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
        WindowRig rig;
        rig->lSerial->setText(QStringLiteral("kept"));
        rig->b_readDatalog->click();
        const QStringList status = WindowRig::lines(rig->List1);
        // Three status lines: the start, the error naming COM1 and its path, and "Opening of COM1
        // failed".
        QCOMPARE(status.size(), 3);
        QVERIFY2(status.at(1).startsWith(QStringLiteral("Data transfer error: COM1 (/dev/lmrk-no-such-port)")), qPrintable(status.at(1)));
        QCOMPARE(status.at(2), QStringLiteral("Opening of COM1 failed"));
        // A failed open leaves the serial label as it was.
        QCOMPARE(rig->lSerial->text(), QStringLiteral("kept"));
    }

    void lineHeldOpenIsRefused()
    {
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        // The test holds the port open itself, so the download's own open is refused.
        QVERIFY(d.rig->link().OpenComPort());
        QCOMPARE(d.download(), (QStringList{"Reading LMRK Datalog", "Opening of COM1 failed"}));
        // The refused download leaves the test's open link untouched.
        QVERIFY(d.rig->link().isOpen());
    }

    void hangUpKeepsWhatWasRead()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        // The six lines after "%SER" are the announcement, the header, the date line and three
        // entries; then the device hangs up.
        scenario.hangUpAfterLine = 6; // after the first file's last entry
        ExchangeRig x(scenario);
        const DownloadRecord record = x.download();
        const QStringList &status = x.host.status;
        // The first six status lines come as in a clean download; the failure line follows, then
        // one file counted.
        QCOMPARE(status.mid(0, 6), kTwoFilesStatus.mid(0, 6));
        QVERIFY2(status.at(6).startsWith(QStringLiteral("Data transfer error: The COM port was lost")), qPrintable(status.at(6)));
        QCOMPARE(status.mid(7), (QStringList{"1 files downloaded.", "Ready"}));
        QCOMPARE(x.store.LogFiles[1].Count(), 3);
        // Update_Datalogs still runs, so the first file reaches the window.
        QCOMPARE(x.host.listCalls, (QStringList{"Start_New_Data", "Update_Datalogs"}));
        // the record keeps every reply that came and says why the listing was cut
        QCOMPARE(record.kind, DownloadRecord::Kind::Datalog);
        QCOMPARE(record.announced, 8);
        // The raw lines keep their CRs and include the serial reply and the date line that the
        // status leaves out.
        QCOMPARE(record.rawLines, (QStringList{"LR-04711\r", "Printing datalog with 8 entries\r", "Log File nr:0003\r",
                                               "Log started on 05.03.2006\r", "Entry  712:30 98.5\r", "Entry  812:31 99.25\r",
                                               "Entry  912:32 -1.5\r"}));
        QCOMPARE(record.outcome(), Outcome::CutShort);
        QVERIFY2(record.ended.reason.startsWith(QStringLiteral("The COM port was lost")), qPrintable(record.ended.reason));
        QVERIFY(record.startedUtc.isValid() && record.startedUtc <= record.endedUtc);
        // The record names the simulator's device path as its port.
        QCOMPARE(record.port, x.sim->devicePath());
    }

    void instrumentFallingSilentEndsTheListing()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        ExchangeRig x(scenario);
        const DownloadRecord record = x.download();
        const QStringList &status = x.host.status;
        QCOMPARE(status.mid(0, 4), kTwoFilesStatus.mid(0, 4));
        // Ten time-outs in a row end the listing as "stopped answering".
        QCOMPARE(status.count(QStringLiteral("COM Timeout")), 10);
        QCOMPARE(status.mid(status.size() - 3),
                 (QStringList{"Data transfer error: The LoftReader stopped answering", "1 files downloaded.", "Ready"}));
        QCOMPARE(x.store.LogFiles[1].Count(), 1); // empty replies store nothing
        // The header and entry 7 are the two lines counted.
        QCOMPARE(x.host.progress, 2);
        QCOMPARE(record.outcome(), Outcome::CutShort);
        QCOMPARE(record.ended.reason, QStringLiteral("The LoftReader stopped answering"));
        QVERIFY(!x.link.isOpen());
    }

    void exitWhileTheListingWaitsEndsTheDownload()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        // Exit at 500 ms, while the listing waits in its time-outs.
        QTimer::singleShot(500, d.rig.window.get(), [&] { d.rig->mnuExit->trigger(); });
        const QStringList status = d.download();
        QVERIFY(!d.rig->link().isOpen());
        QVERIFY(status.count(QStringLiteral("COM Timeout")) < 10); // it did not wait for the silence to run out
        QVERIFY(!status.contains(QStringLiteral("Data transfer error: The LoftReader stopped answering")));
        // The window's closing is given as the reason, in place of the silence.
        QVERIFY(status.contains(QStringLiteral("Data transfer error: LMRK was closed during the transfer")));
        // "Ready" and the archive's line still follow, and the one entry read is kept.
        QCOMPARE(status.mid(status.size() - 2), (QStringList{"Ready", DownloadRig::archivedLine()}));
        QCOMPARE(d.rig->store().LogFiles[1].Count(), 1);
    }

    // A listing the user stopped goes on arriving to its end. The next download must not
    // take its lines for replies: it ends with a clear failure, with no serial number,
    // no "Ready" and nothing in the store.
    void leftoverListingIsNeverTakenForAReply()
    {
        m_settings.instrumentLine(); // the line must not fall quiet while the listing goes on
        SimScenario scenario;
        scenario.listing = listing::datalog(5, 100); // about ten seconds at 9600 baud
        ExchangeRig x(scenario);
        // The user's stop at 800 ms ends the first download, while the simulator goes on sending
        // the listing.
        QTimer::singleShot(800, &x.link, [&] { x.link.interrupt(QStringLiteral("stopped by the user")); });
        QCOMPARE(x.download().outcome(), Outcome::Interrupted);
        const QString firstSerial = x.host.serial;

        const DownloadRecord second = x.download();
        // The second download finds the lines still arriving and refuses them as StillSending,
        // with no kind.
        QCOMPARE(second.outcome(), Outcome::StillSending);
        QCOMPARE(second.kind, DownloadRecord::Kind::None);
        QVERIFY2(second.ended.reason.startsWith(QStringLiteral("The LoftReader is still sending an earlier listing; wait until "
                                                               "it ends or switch it off and on, then try again (discarded: ")),
                 qPrintable(second.ended.reason));
        // Two status lines only: no serial, no "Ready".
        QCOMPARE(x.host.status, (QStringList{"Reading LMRK Datalog", "Data transfer error: " + second.ended.reason}));
        QCOMPARE(x.host.linesOf(StatusKind::Failure).size(), 1);
        // The serial from the first download is not overwritten.
        QCOMPARE(x.host.serial, firstSerial);
        QCOMPARE(x.store.FilesDownloaded, 0);
        QCOMPARE(x.sim->commands(), (QList<QByteArray>{"%SER", "="})); // the second asked nothing
        QVERIFY(!x.link.isOpen());
    }

    void leftoverListingInTheWindow()
    {
        m_settings.instrumentLine(); // the line must not fall quiet while the listing goes on
        SimScenario scenario;
        scenario.listing = listing::datalog(5, 100);
        DownloadRig d(m_settings, scenario);
        // Exit at 800 ms ends the first download while the listing goes on.
        QTimer::singleShot(800, d.rig.window.get(), [&] { d.rig->mnuExit->trigger(); });
        d.download();
        const QString firstSerial = d.rig->lSerial->text();

        const QStringList status = d.download();
        // The second download shows only its start and the refusal, leaves the header list empty
        // and gives back the button.
        QCOMPARE(status.size(), 2);
        QVERIFY2(status.at(1).startsWith(QStringLiteral("Data transfer error: The LoftReader is still sending an earlier listing")),
                 qPrintable(status.at(1)));
        QCOMPARE(d.rig->lSerial->text(), firstSerial);
        QCOMPARE(d.rig->lHeaders->count(), 0);
        QVERIFY(d.rig->b_readDatalog->isEnabled());
    }

    // A reply with the shape of any line of a listing where the serial number is expected
    // is refused, whole: the 10-character read alone ("Log File ") looks like no line.
    void serialRepliesShapedLikeListingLines_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("refused");
        // Refused rows copy a listing line either word for word or only in its column layout, as
        // "Line   712:30 98.5" does for an entry.
        QTest::newRow("file header") << QByteArray("Log File nr:0001") << true;
        QTest::newRow("date line") << QByteArray("Log started on 05.03.2006") << true;
        QTest::newRow("date line by its columns") << QByteArray("Started at the 05.03.2006") << true;
        QTest::newRow("entry") << QByteArray("Entry1911 12:00 1") << true;
        QTest::newRow("entry by its columns") << QByteArray("Line   712:30 98.5") << true;
        QTest::newRow("end of a datalog") << QByteArray("Datalog ends") << true;
        QTest::newRow("announcement") << QByteArray("Printing datalog with 8 entries") << true;
        QTest::newRow("debug data") << QByteArray("Debug data") << true;
        QTest::newRow("debug B line") << QByteArray("B\t11\t21\t31\t41\t51\t") << true;
        QTest::newRow("debug AR line") << QByteArray("AR\t19.5") << true;
        // Serial-like replies pass, including one with a time inside and one starting with "Log".
        QTest::newRow("serial number") << QByteArray("LR-04711") << false;
        QTest::newRow("serial number with a time in it") << QByteArray("LR 12:30 B") << false;
        QTest::newRow("serial number starting like a header") << QByteArray("Log-0042") << false;
    }
    void serialRepliesShapedLikeListingLines()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, refused);
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.serial = reply;
        ExchangeRig x(scenario);
        const DownloadRecord record = x.download();
        if (!refused) {
            QCOMPARE(record.outcome(), Outcome::Complete);
            // For a passing reply, the shown serial is what serialNumber makes of its first nine
            // characters.
            QCOMPARE(x.host.serial, serialNumber(QString::fromLatin1(reply.left(9))));
            return;
        }
        QCOMPARE(record.outcome(), Outcome::StillSending);
        // Tabs appear as "\t" in the reason, so "AR\t19.5" is quoted with a backslash and a t.
        const QString whole = QString::fromLatin1(reply).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        QVERIFY2(record.ended.reason.endsWith(QStringLiteral("(discarded: the reply \"%1\")").arg(whole)), qPrintable(record.ended.reason));
        // A refused reply is never shown as the serial.
        QCOMPARE(x.host.serial, QStringLiteral("(not shown)"));
        QVERIFY(!x.host.status.contains(QStringLiteral("Ready")));
        // The refusal comes before "=" is sent.
        QCOMPARE(x.sim->commands(), QList<QByteArray>{"%SER"}); // nothing more was asked
        QCOMPARE(x.store.FilesDownloaded, 0);
    }

    // An instrument that answers "%SER" after the 300 ms a reply may take: its serial
    // number comes where the announcement is awaited, and the outcome says so.
    void lateAnswerIsNamed()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        // Every answer comes 400 ms late, past the 300 ms a reply may take.
        scenario.answerDelayMs = 400;
        ExchangeRig x(scenario);
        const DownloadRecord record = x.download();
        // "%SER" times out; the serial then arrives where the announcement is awaited, and the
        // download ends.
        QCOMPARE(x.host.status, (QStringList{"Reading LMRK Datalog", "COM Timeout", "Ready"}));
        QCOMPARE(record.outcome(), Outcome::NoListing);
        QCOMPARE(record.ended.reason, QStringLiteral("the LoftReader answered late: nothing came in time for \"%SER\", and "
                                                     "\"LR-04711\" came after it, where the answer to \"=\" was expected"));
    }

    // How long a reply may take is the settings' "Line/ReplyTimeoutMs": answers 400 ms
    // late come in time under a longer time-out, and a value that is no time leaves the
    // instrument's 300 ms.
    void replyTimeOutComesFromTheSettings_data()
    {
        QTest::addColumn<QVariant>("replyTimeoutMs"); // invalid: unset
        QTest::addColumn<bool>("inTime");
        // Unset, text and zero each leave the 300 ms, so the 400 ms answers come too late.
        QTest::newRow("unset") << QVariant() << false;
        QTest::newRow("longer than the answers take") << QVariant(5000) << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("soon")) << false;
        QTest::newRow("zero") << QVariant(0) << false;
    }
    void replyTimeOutComesFromTheSettings()
    {
        QFETCH(QVariant, replyTimeoutMs);
        QFETCH(bool, inTime);
        if (replyTimeoutMs.isValid()) {
            // Written before the rig is built, so the download reads it.
            QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            settings.setValue(QStringLiteral("Line/ReplyTimeoutMs"), replyTimeoutMs);
            settings.sync();
        }
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.answerDelayMs = 400;
        DownloadRig d(m_settings, scenario);
        const QStringList status = d.download();
        // With 5000 ms, no time-out comes and both files arrive; otherwise nothing is downloaded.
        QCOMPARE(status.contains(QStringLiteral("COM Timeout")), !inTime);
        QCOMPARE(d.rig->store().FilesDownloaded, inTime ? 2 : 0);
    }

    // Why no listing came, for each way it does not: the answer to "=" names itself.
    void noListingSaysWhatCame_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("reason");
        // Any other answer is quoted in the reason.
        QTest::newRow("another answer") << QByteArray("Busy\r\n") << "the answer to \"=\" was \"Busy\", not the announcement of a listing";
        // No answer at all gives the time-out reason for "=".
        QTest::newRow("no answer to the listing command") << QByteArray() << "nothing came in time for \"=\"";
    }
    void noListingSaysWhatCame()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QString, reason);
        ExchangeRig x(unpaced(listing));
        const DownloadRecord record = x.download();
        QCOMPARE(record.outcome(), Outcome::NoListing);
        QCOMPARE(record.ended.reason, reason);
        QCOMPARE(x.host.serial, QStringLiteral("LR-04711"));
    }

    // While a download waits, "Read Datalog(s)" reads "Cancel" and ends it at once; what
    // arrived stays, and the controls come back.
    void cancelMidListing()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        LMRK &window = *d.rig;
        QStringList during;
        QTimer::singleShot(500, &window, [&] {
            // Records the button's text and the enabled state of the button, Open, Choose Port,
            // Command1, Settings and Save, while the download waits.
            during << window.b_readDatalog->text() << QString::number(window.b_readDatalog->isEnabled())
                   << QString::number(window.openAction()->isEnabled()) << QString::number(window.choosePortAction->isEnabled())
                   << QString::number(window.Command1->isEnabled()) << QString::number(window.mnuSettings->isEnabled())
                   << QString::number(window.mnuSave->isEnabled());
            // A real mouse click on the button, which now reads "Cancel".
            QTest::mouseClick(window.b_readDatalog, Qt::LeftButton);
        });
        const QStringList status = d.download();
        // The button reads Cancel and stays enabled; Open and Choose Port are disabled; Command1,
        // Settings and Save stay enabled.
        QCOMPARE(during, (QStringList{"Cancel", "1", "0", "0", "1", "1", "1"}));
        // Cancel ends the wait before the ten time-outs run out.
        QVERIFY(status.count(QStringLiteral("COM Timeout")) < 10); // it did not wait for the silence to run out
        QVERIFY2(status.contains(QStringLiteral("Data transfer error: Cancelled by the user")), qPrintable(status.join('\n')));
        // The click never started a second download that emptied the lists of the first.
        QCOMPARE(status.mid(0, 4), kTwoFilesStatus.mid(0, 4));
        // The click started no second download.
        QCOMPARE(status.count(QStringLiteral("Reading LMRK Datalog")), 1);
        // The one entry read is kept, with "Ready" and the archive's line after it.
        QCOMPARE(status.mid(status.size() - 3), (QStringList{"1 files downloaded.", "Ready", DownloadRig::archivedLine()}));
        QCOMPARE(window.store().LogFiles[1].Count(), 1);
        QCOMPARE(WindowRig::lines(window.lHeaders).size(), 1);
        QVERIFY(!window.link().isOpen());
        // After the download the button reads "Read Datalog(s)" again, and the controls are
        // enabled.
        QCOMPARE(window.b_readDatalog->text(), QStringLiteral("Read Datalog(s)"));
        for (QWidget *control : std::initializer_list<QWidget *>{window.b_readDatalog, window.Command1})
            QVERIFY(control->isEnabled());
        QVERIFY(window.openAction()->isEnabled() && window.choosePortAction->isEnabled());
    }

    // A modal box held open during a download at line speed runs its own loop while the
    // read's time-out passes; the bytes that came meanwhile are read, not called a time-out.
    void modalBoxDuringTheDownloadCutsNothing()
    {
        const QByteArray listingBytes = listing::datalog(2, 60); // about 2.5 s at 9600 baud
        // An unpaced download of the same listing, as the status and readings to compare with.
        ExchangeRig undisturbed(unpaced(listingBytes));
        undisturbed.download();

        SimScenario scenario;
        scenario.listing = listingBytes;
        // No pacing override, so the listing arrives at line speed.
        DownloadRig d(m_settings, scenario);
        LMRK &window = *d.rig;
        bool boxShown = false;
        // Once the status list has ten lines, opens one modal box for two seconds; the box's own
        // loop runs while the read's time-out passes.
        connect(window.List1->model(), &QAbstractItemModel::rowsInserted, &window, [&] {
            if (boxShown || window.List1->count() < 10)
                return;
            boxShown = true;
            // Queued, so the box opens outside the rowsInserted signal.
            QTimer::singleShot(0, &window, [&] {
                QMessageBox box(QMessageBox::Information, QStringLiteral("LMRK"), QStringLiteral("Held open"), QMessageBox::Ok, &window);
                QTimer::singleShot(2000, &box, &QDialog::accept);
                box.exec();
            });
        });
        const QStringList status = d.download();
        QVERIFY(boxShown);
        QVERIFY2(!status.contains(QStringLiteral("COM Timeout")), qPrintable(status.join('\n')));
        // CRs are dropped, as paced reads may split them from their lines; otherwise the status
        // matches the undisturbed run plus the archive line.
        QCOMPARE(withoutCr(status), withoutCr(undisturbed.host.status + QStringList{DownloadRig::archivedLine()}));
        QCOMPARE(window.store().FilesDownloaded, 2);
        // Every reading of both files matches the undisturbed run.
        for (const size_t file : {size_t(1), size_t(2)})
            for (int e = 1; e <= 60; ++e)
                QCOMPARE(window.store().LogFiles[file].entry(e).Reading, undisturbed.store.LogFiles[file].entry(e).Reading);
    }

    // The window exports every download as the settings ask; one that could not be
    // written waits and is written, once, with the next download.
    void everyDownloadIsExported_data()
    {
        QTest::addColumn<bool>("readOnly"); // else the folder is away (a share not mounted)
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder that is away") << false << "the folder does not exist";
        QTest::newRow("a read-only folder") << true << "Permission denied";
    }
    void everyDownloadIsExported()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("share"));
        // Exports each download into "share" in the "saved" format, named after the serial.
        m_settings.exportTo(folder, {"saved"}, QStringLiteral("{serial}"));
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        {
            // The folder is locked only for the read-only row, and the lock ends with this block's
            // scope.
            std::optional<UnwritableFolder> locked;
            if (readOnly) {
                QVERIFY(QDir().mkpath(folder));
                locked.emplace(folder);
                QVERIFY2(locked->failure().isEmpty(), qPrintable(locked->failure()));
            }
            const QStringList away = d.download();
            // The message names the folder, the row's reason and the one file left waiting on this
            // PC.
            QVERIFY2(away.contains("Export: Cannot write in " + folder + ": " + why
                                   + "; 1 files wait on this PC and are written there once it can be written"),
                     qPrintable(away.join('\n')));
        }

        // With the folder there and writable, the next download writes the waiting file first.
        QVERIFY(QDir().mkpath(folder));
        const QStringList back = d.download();
        // The waiting file takes LR-04711.txt, and the new one becomes LR-04711-2.txt since that
        // name is taken.
        QVERIFY2(back.contains("Exported what waited: " + folder + "/LR-04711.txt"), qPrintable(back.join('\n')));
        QVERIFY2(back.contains("Exported to " + folder + ": LR-04711-2.txt"), qPrintable(back.join('\n')));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"LR-04711-2.txt", "LR-04711.txt"}));
        QFile saved(folder + "/LR-04711.txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The waiting file holds the first download's readings, 99.25 among them.
        QVERIFY2(bytes.contains("99.25"), bytes.constData());
    }

    // What a front end's interruption leaves: the data so far, and a record that says so.
    void interruptedDownloadIsRecordedAsSuch()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        ExchangeRig x(scenario);
        QTimer::singleShot(500, &x.link, [&] { x.link.interrupt(QStringLiteral("stopped by the user")); });
        const DownloadRecord record = x.download();
        QCOMPARE(record.outcome(), Outcome::Interrupted);
        QCOMPARE(record.ended.reason, QStringLiteral("stopped by the user"));
        // The record keeps its Datalog kind, and the one entry read stays in the store.
        QCOMPARE(record.kind, DownloadRecord::Kind::Datalog);
        QCOMPARE(x.store.LogFiles[1].Count(), 1);
        QVERIFY(!x.link.isOpen());
    }

    // A field that cannot be kept costs the download its "complete", says which entry and
    // why, and nothing else: the rest of the listing is read, the entry keeps its place
    // (its reading 0, marked unreadable), and the rest of a line longer than its read is
    // never taken for a line of its own.
    void fieldsThatCannotBeKeptAreAContentFailure_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("unreadable"); // "file.entry" of each reading left unreadable
        // Replaces whole lines of kTwoFiles, matched with their CR LF, so only the named lines
        // change.
        const auto changed = [](std::initializer_list<std::pair<QByteArray, QByteArray>> lines) {
            QByteArray listing = kTwoFiles;
            for (const auto &[from, to] : lines)
                listing.replace(from + "\r\n", to + "\r\n");
            return listing;
        };
        // A line whose first 300 characters fill the read, and its rest.
        const auto overlong = [](const QByteArray &line, const QByteArray &rest) { return line.leftJustified(300, ' ') + rest; };
        // The reason for a line longer than its read, quoting the rest that is dropped.
        const QString tooLong = QStringLiteral("the line is longer than 299 characters; its rest (\"%1\") is not read as a line of its own");
        // 1E39 exceeds the largest float, so entry 2 of file 1 stays unreadable, given as "1.2".
        QTest::newRow("reading beyond single precision")
            << changed({{"Entry  812:31 99.25", "Entry  812:31 1E39"}})
            << "entry 2 of file 1 (nr 3): Number 1e+39 does not fit single precision" << QStringList{"1.2"};
        // Two readings fail: the reason names the first and counts the other, and each gets a
        // failure line.
        QTest::newRow("two readings beyond single precision")
            << changed({{"Entry  812:31 99.25", "Entry  812:31 1E39"}, {"Entry  313:02 12", "Entry  313:02 -4E40"}})
            << "entry 2 of file 1 (nr 3): Number 1e+39 does not fit single precision; and 1 more that could not be read"
            << QStringList{"1.2", "2.3"};
        // The rest alone would read as an entry numbered 999; it must not become a fourth entry.
        QTest::newRow("entry line whose rest reads as an entry")
            << changed({{"Entry  812:31 99.25", overlong("Entry  812:31 99.25", "Entry99912:00 1e+32")}})
            << "entry 2 of file 1 (nr 3): " + tooLong.arg(QStringLiteral("Entry99912:00 1e+32")) << QStringList{"1.2"};
        // A long header or date line leaves no reading unreadable; only the reason names it.
        QTest::newRow("file header longer than its read")
            << changed({{"Log File nr:0004", overlong("Log File nr:0004", "Entry  999:00 7")}})
            << "the header of file 2 (nr 4): " + tooLong.arg(QStringLiteral("Entry  999:00 7")) << QStringList{};
        QTest::newRow("date line longer than its read")
            << changed({{"Log started on 06.03.2006", overlong("Log started on 06.03.2006", "Entry  999:00 7")}})
            << "the date line of file 2 (nr 4): " + tooLong.arg(QStringLiteral("Entry  999:00 7")) << QStringList{};
    }
    void fieldsThatCannotBeKeptAreAContentFailure()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QString, reason);
        QFETCH(QStringList, unreadable);
        ExchangeRig x(unpaced(listing));
        const DownloadRecord record = x.download();
        // The outcome and the reason are compared as one value.
        QCOMPARE(record.ended, (OutcomeReason{Outcome::ContentFailure, reason}));
        const QStringList failures = x.host.linesOf(StatusKind::Failure);
        // One failure line per unreadable reading, and at least one.
        QCOMPARE(failures.size(), unreadable.size() > 1 ? unreadable.size() : 1);
        // The first failure line holds the reason up to any "; and".
        QCOMPARE(failures.first(), QStringLiteral("Data transfer error: ") + reason.section(QStringLiteral("; and "), 0, 0));
        QCOMPARE(x.host.status.mid(x.host.status.size() - 2), (QStringList{"2 files downloaded.", "Ready"}));
        // File 2's date line is still read after a long header.
        QCOMPARE(x.store.LogFiles[2].LoggedOn.text().left(10), QStringLiteral("06.03.2006"));
        // Expected entry numbers per file; index 0 is slot 0 and is left empty.
        const QList<qint16> numbers[] = {{}, {7, 8, 9}, {1, 2, 3}};
        for (int f = 1; f <= 2; ++f) {
            QCOMPARE(x.store.LogFiles[size_t(f)].Count(), 3); // no entry made of the rest of a line
            for (int e = 1; e <= 3; ++e) {
                const LogEntry &entry = x.store.LogFiles[size_t(f)].entry(e);
                QCOMPARE(entry.Nr, numbers[f].at(e - 1));
                const bool expected = unreadable.contains(QStringLiteral("%1.%2").arg(f).arg(e));
                QCOMPARE(entry.readingUnreadable, expected);
                if (expected)
                    QCOMPARE(entry.Reading, 0.0f);
            }
        }
        // File 2's last reading is 12 unless the row made it unreadable.
        QCOMPARE(x.store.LogFiles[2].entry(3).Reading, unreadable.contains(QStringLiteral("2.3")) ? 0.0f : 12.0f);
        QCOMPARE(x.store.FilesDownloaded, 2);

        // What the line recorded rebuilds the same, the rest of a long line read apart again.
        LogStore rebuilt;
        // Replays the record's raw lines into a fresh store; logsDifference gives an empty string
        // when the two stores hold the same logs.
        const Replayed again = replayDownload(record, rebuilt);
        QCOMPARE(again.record.ended, record.ended);
        QCOMPARE(again.record.rawLines, record.rawLines);
        QCOMPARE(logsDifference(rebuilt, x.store), QString());
    }

    void garbageAndOverlongLinesLoseNothing()
    {
        listing::DatalogOptions options;
        // The listing option that adds garbage lines and an overlong line.
        options.garbage = true;
        ExchangeRig x(unpaced(listing::datalog(options)));
        const DownloadRecord record = x.download();
        QCOMPARE(record.outcome(), Outcome::ContentFailure);
        // The overlong line is entry 3 of file 1, and the failure names it.
        QVERIFY2(record.ended.reason.startsWith(QStringLiteral("entry 3 of file 1 (nr 1): the line is longer than 299 characters")),
                 qPrintable(record.ended.reason));
        const QStringList &status = x.host.status;
        QCOMPARE(status.last(), QStringLiteral("Ready"));
        QCOMPARE(x.store.FilesDownloaded, 2);
        // a line over the 300-character limit is cut there; its rest is shown, and read
        // as no line of its own
        QVERIFY(status.contains(QString(299, QLatin1Char('X'))));
        // The rest of the line is shown with its CR, as a status line of its own.
        QVERIFY(status.contains(QString(100, QLatin1Char('X')) + QLatin1Char('\r')));
        QCOMPARE(x.store.LogFiles[1].Count(), 5); // its entries, the garbage and the long line
        QVERIFY(x.store.LogFiles[1].entry(3).readingUnreadable);
        QCOMPARE(x.store.LogFiles[2].Count(), 3);
    }

    void unusualListingLines()
    {
        // entries before the first header go to slot 0; a header right after a header
        // gives a file without entries; short entry lines give what their columns hold;
        // "Datalog end" without the s is an entry that also ends the listing
        DownloadRig d(m_settings, unpaced("Printing datalog with 7 entries\r\n"
                                          "Entry  509:00 1.5\r\n"
                                          "Log File nr:0001\r\n"
                                          "Log started on 01.01.2006\r\n"
                                          "Log File nr:0002\r\n"
                                          "Log started on 02.01.2006\r\n"
                                          "Entry\r\n"
                                          "Entry  712:3\r\n"
                                          "Datalog end\r\n"
                                          "Entry  110:00 2\r\n"));
        const QStringList status = d.download();
        // "Datalog end" is the last line read; the entry after it is never read.
        QCOMPARE(status.mid(status.size() - 4), (QStringList{"Datalog end\r", "2 files downloaded.", "Ready", DownloadRig::archivedLine()}));
        QVERIFY(status.filter(QStringLiteral("Data transfer error")).isEmpty());
        const LogStore &store = d.rig->store();
        // Slot 0 holds the single entry from before the first header.
        QCOMPARE(store.LogFiles[0].Count(), 1);
        QCOMPARE(store.LogFiles[0].entry(1).Nr, qint16(5));
        // File 1 has a header and a date but no entries.
        QCOMPARE(store.LogFiles[1].Count(), 0);
        QVERIFY(store.LogFiles[1].entries().empty());
        // File 2's three entries are "Entry", "Entry  712:3" and "Datalog end".
        QCOMPARE(store.LogFiles[2].Count(), 3);
        // "Entry" alone yields a blank stamp and a reading of 0.
        QCOMPARE(store.LogFiles[2].entry(1).Stamp.text(), QString(15, QLatin1Char(' ')));
        QCOMPARE(store.LogFiles[2].entry(1).Reading, 0.0f);
        QCOMPARE(store.LogFiles[2].entry(2).Stamp.text(), QStringLiteral("12:3\r          ")); // columns 9-13, CR included
        QCOMPARE(store.LogFiles[2].entry(2).Nr, qint16(7));
        QCOMPARE(store.LogFiles[2].entry(2).Reading, 0.0f);
        // Six lines are counted: the first entry, two headers and file 2's three lines; date lines
        // do not count.
        QCOMPARE(d.rig->ProgressBar1->value(), 6);
        QCOMPARE(WindowRig::lines(d.rig->lHeaders),
                 (QStringList{"FileNR: 1 Date:01.01.2006               ", "FileNR: 2 Date:02.01.2006               "}));

        // slot 0 is in no list line and no all-logs report
        d.rig->mnuCopyAll->trigger();
        // The entry in slot 0 is in no report.
        QVERIFY(!WindowRig::clipboardText().contains(QStringLiteral("09:00")));
        // File 1 without entries reports its header, its date and "Log Ends" at once.
        QVERIFY(WindowRig::clipboardText().contains(QStringLiteral("Loftmere Datalog file nr:1\r\nLogged On: 01.01.2006               \r\nLog Ends\r\n")));
    }

    void moreLinesThanAnnouncedHoldTheBarAtItsMaximum()
    {
        QByteArray listing = kTwoFiles;
        // Announces 3 while 6 lines come; the bar stops at its maximum and does not overflow.
        listing.replace("with 8 entries", "with 3 entries");
        DownloadRig d(m_settings, unpaced(listing));
        d.download();
        QCOMPARE(d.rig->ProgressBar1->maximum(), 3);
        QCOMPARE(d.rig->ProgressBar1->value(), 3);
        QCOMPARE(d.rig->store().FilesDownloaded, 2);
    }

    // The LoftReader plugged in (its device appearing as a link on the chosen port)
    // starts "Read Datalog(s)" when the setting asks for it, and nothing otherwise.
    void connectingTheLoftReader_data()
    {
        QTest::addColumn<bool>("downloadOnConnect");
        QTest::newRow("setting on: downloads") << true;
        QTest::newRow("setting off: nothing starts") << false;
    }

    void connectingTheLoftReader()
    {
        QFETCH(bool, downloadOnConnect);
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        QTemporaryDir plugs;
        const QString plug = plugs.filePath(QStringLiteral("loftreader"));
        // A path that does not exist yet, chosen as COM1's device.
        choosePort(*d.rig, plug, downloadOnConnect);
        // Watches before the link is made, so its appearance is caught.
        QSignalSpy appeared(portWatcher(*d.rig), &lmrk::ports::PortWatcher::appeared);
        // A link to the simulator's device makes the chosen port appear.
        QVERIFY(QFile::link(d.sim->devicePath(), plug));
        QVERIFY(appeared.wait(30000));
        // What the connection starts is told from the event loop; it runs here, if at all.
        QCoreApplication::processEvents();
        d.rig->ProgressBar1->flush();
        if (downloadOnConnect) {
            // With the setting on, a full download runs, and the line saying what started it comes
            // after the archive's line.
            QCOMPARE(d.status(), (kTwoFilesStatus + QStringList{DownloadRig::archivedLine(), connectedLine(*d.rig)}));
            verifyTwoFiles(d);
        } else {
            // With the setting off, nothing is shown, nothing is sent and nothing is stored.
            QCOMPARE(d.status(), QStringList());
            QCOMPARE(d.sim->commands(), QList<QByteArray>());
            QCOMPARE(d.rig->store().FilesDownloaded, 0);
        }
        // The session is free again in both rows.
        QVERIFY(!d.rig->session().busy());
    }

    // A port there when it is chosen was not connected now.
    void aPortThereAlreadyStartsNothing()
    {
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        QTemporaryDir plugs;
        const QString plug = plugs.filePath(QStringLiteral("loftreader"));
        // The link exists before the port is chosen.
        QVERIFY(QFile::link(d.sim->devicePath(), plug));
        choosePort(*d.rig, plug, true);
        // The watcher counts it as present from the start, so no appearance follows and nothing
        // starts.
        QCOMPARE(portWatcher(*d.rig)->present().size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(d.status(), QStringList());
        QCOMPARE(d.sim->commands(), QList<QByteArray>());
    }

    // Connected while a download runs: no second download empties the lists under the
    // first, none waits for later, and the status list says why.
    void connectedDuringATransferStartsNothing()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 5;
        DownloadRig d(m_settings, scenario);
        LMRK &window = *d.rig;
        QTemporaryDir plugs;
        const QString plug = plugs.filePath(QStringLiteral("loftreader"));
        QVERIFY(QFile::link(d.sim->devicePath(), plug));
        choosePort(window, plug, true);

        // Once the listing comes the link is removed, and made again when the window saw it go.
        bool pulled = false;
        bool busyWhenConnected = false;
        QObject hooks; // ends the hooks below before what they use goes
        // At the first progress the link is removed, so the watcher sees the port go.
        connect(window.ProgressBar1, &QProgressBar::valueChanged, &hooks, [&](int value) {
            if (value > 0 && !pulled)
                pulled = QFile::remove(plug);
        });
        // The link is made again once the port is seen gone, so it appears during the transfer.
        connect(portWatcher(window), &lmrk::ports::PortWatcher::gone, &hooks,
                [&] { QVERIFY(QFile::link(d.sim->devicePath(), plug)); });
        // Once the window has answered the connection, the user ends the download.
        connect(
            &window.downloadOnConnect(), &DownloadOnConnect::connected, &hooks,
            [&] {
                // Queued, so this runs after the window has handled the connection; it checks the
                // session was busy, then clicks Cancel.
                busyWhenConnected = window.session().busy();
                QTest::mouseClick(window.b_readDatalog, Qt::LeftButton);
            },
            Qt::QueuedConnection);

        const QStringList status = d.download();
        QVERIFY(pulled);
        QVERIFY2(busyWhenConnected, qPrintable(status.join(QLatin1Char(10))));
        // The status line that refuses a download started by a connection during a transfer.
        const QString refused = QStringLiteral("The LoftReader on %1 was connected during another transfer: not "
                                               "downloading; choose Read Datalog(s) when it has ended")
                                    .arg(window.link().port().label());
        QVERIFY2(status.contains(refused), qPrintable(status.join('\n')));
        QVERIFY2(status.contains(QStringLiteral("Data transfer error: Cancelled by the user")), qPrintable(status.join('\n')));
        // Only one download started, and the one entry read is kept.
        QCOMPARE(status.count(QStringLiteral("Reading LMRK Datalog")), 1);
        QCOMPARE(window.store().LogFiles[1].Count(), 1);
        // Nothing was kept for later.
        const QList<QByteArray> commands = d.sim->commands();
        // Processing events afterwards adds no status line and sends no command, so nothing was
        // kept to start later.
        QCoreApplication::processEvents();
        QCOMPARE(d.status(), status);
        QCOMPARE(d.sim->commands(), commands);
        QVERIFY(!window.session().busy());
    }

    void aNewDownloadStartsAfresh()
    {
        DownloadRig d(m_settings, unpaced(kTwoFiles));
        d.download();
        // The selection is set before the second download, and the download leaves it at 2.
        d.rig->SelectedFile = 2;
        const QStringList status = d.download();
        // The second download shows the same status as a first; its lists are refilled, not
        // appended, so two headers remain.
        QCOMPARE(status, kTwoFilesStatus + QStringList{DownloadRig::archivedLine()});
        QCOMPARE(d.rig->store().FilesDownloaded, 2);
        QCOMPARE(d.rig->SelectedFile, qint16(2));
        QCOMPARE(d.rig->lHeaders->count(), 2);
    }
};

QTEST_MAIN(DownloadTest)
#include "tst_download.moc"
