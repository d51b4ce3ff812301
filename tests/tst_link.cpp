/*
 * Exercises HandheldLink, the serial line to a handheld instrument, from its pure framing rules up
 * to whole sessions. takeCount and LineFramer are checked on bytes alone; other tests open the
 * link over a SimulatedInstrument's pseudo-terminal, over ScriptedDevice objects wrapped in
 * IoDeviceLine, or over the simulator run as its own program. Each read is a task from gets that
 * runToEnd drives to its end, so calls queued and timers started beforehand fire while the read
 * waits. The settings, simulator and status recorder are fields shared by the tests; init clears
 * the settings and status before each test and cleanup releases the simulator after it.
 */
#include "session/RunToEnd.h"
#include "Listing.h"
#include "ScriptedDevice.h"
#include "SamplePorts.h"
#include "SimulatedInstrument.h"
#include "StatusRecorder.h"
#include "TestSupport.h"
#include "link/HandheldLink.h"
#include "link/IoDeviceLine.h"
#include "link/MissingPort.h"
#include "link/LineFraming.h"
#include "link/PortSetting.h"
#include "text/Failure.h"
#include "window/LMRK.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSerialPort>
#include <QTest>
#include <memory>

using namespace lmrk::link;
using namespace lmrk::text;
using namespace lmrk::window;

// Qt Test fixture: each private slot is a test, and each slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class LinkTest : public QObject
{
    Q_OBJECT

private:
    // Settings the link reads; a mapCom entry here decides which device a COM number opens.
    TempSettings m_settings;
    // Simulator behind COM1 in most tests; replacing or resetting it ends the previous one.
    std::unique_ptr<SimulatedInstrument> m_sim;
    // Receives the link's status lines, such as "COM Timeout"; comparing its lines shows whether a
    // read timed out.
    StatusRecorder m_status;

    // A link on COM1, mapped to a fresh simulated instrument.
    std::unique_ptr<HandheldLink> openLink(SimScenario scenario = {})
    {
        // Unpaced, so the simulator adds no delays of its own and the timings in the tests depend
        // on the link alone.
        scenario.paced = false;
        m_sim = std::make_unique<SimulatedInstrument>(scenario);
        // userPortSetting reads COM1 from these settings, so the mapping must be in place before
        // setPort.
        m_settings.mapCom(1, m_sim->devicePath());
        auto link = std::make_unique<HandheldLink>(m_status);
        link->setPort(userPortSetting());
        // qFatal ends the whole run, not just this test.
        if (!link->OpenComPort())
            qFatal("the link did not open");
        return link;
    }

    static PortSetting userPortSetting() { return loadPortSetting(lmrk::settings::UserSettings()); }

    // Runs call and returns the message of a Failure it throws, or an empty string if it returns
    // normally; any other exception passes through, so an empty result means the call succeeded.
    static QString failureOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return {};
    }

private slots:
    void init()
    {
        m_settings.clear();
        m_status.lines.clear();
    }
    // Links from openLink are locals destroyed when the test returns, so the simulator goes only
    // after the line that used it.
    void cleanup() { m_sim.reset(); }

    // takeCount gives how many pending bytes join a reply that already holds replyLength bytes:
    // through an LF, through a CR that is not the reply's first byte (with its LF when that
    // follows), or all of them, but never more than limit minus replyLength; with 8 held, limit 10
    // and "ABCD", that is 2.
    void takeCount_data()
    {
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("up to the LF") << 0 << QByteArray("ABC\r\nDEF\r\n") << 100 << 5;
        QTest::newRow("no line end takes all") << 0 << QByteArray("ABC") << 100 << 3;
        QTest::newRow("CR at the end waits for nothing") << 0 << QByteArray("ABC\r") << 100 << 4;
        QTest::newRow("lone CR before more text") << 0 << QByteArray("ABC\rDEF") << 100 << 4;
        // A CR as the reply's first byte does not end it, so the scan goes on to the LF at index 4
        // and takes 5.
        QTest::newRow("CR at position 1 does not end") << 0 << QByteArray("\rAB\r\n") << 100 << 5;
        // With 2 bytes held, the CR is the reply's third byte, so it ends the reply and the LF
        // right after it is taken too: 2.
        QTest::newRow("CR continuing a reply") << 2 << QByteArray("\r\nX") << 100 << 2;
        QTest::newRow("LF alone") << 0 << QByteArray("\nABC") << 100 << 1;
        QTest::newRow("stops at the limit") << 0 << QByteArray("0123456789ABC") << 10 << 10;
        QTest::newRow("limit counts what the reply holds") << 8 << QByteArray("ABCD") << 10 << 2;
        // Limit 4 stops just after the CR, so the LF stays pending.
        QTest::newRow("CR on the limit leaves its LF") << 0 << QByteArray("ABC\r\n") << 4 << 4;
    }
    void takeCount()
    {
        QFETCH(int, replyLength);
        QFETCH(QByteArray, pending);
        QFETCH(int, limit);
        QFETCH(int, expected);
        QCOMPARE(lmrk::link::takeCount(replyLength, pending, limit), expected);
    }

    // Replies cut from bytes that arrive in the given pieces, as reads would take them.
    void framerReplies_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<QByteArray>>("replies");
        // A reply is the taken bytes less their last one: "ABC\r\n" gives "ABC\r", a cut "ABC\r"
        // gives "ABC", a lone "\n" gives an empty reply.
        QTest::newRow("CR LF in one piece keeps the CR") << QList<QByteArray>{"ABC\r\n"} << 100 << QList<QByteArray>{"ABC\r"};
        // After a reply that ended on a CR, an LF that comes next is thrown away rather than read
        // as an empty reply.
        QTest::newRow("LF in a later piece is dropped")
            << QList<QByteArray>{"ABC\r", "\n", "DEF\r\n"} << 100 << QList<QByteArray>{"ABC", "DEF\r"};
        // Limit 4 takes "ABC\r" for "ABC"; the LF is dropped, "DEF\r" is taken for "DEF", and its
        // LF dropped as well.
        QTest::newRow("LF already waiting after a cut CR")
            << QList<QByteArray>{"ABC\r\nDEF\r\n"} << 4 << QList<QByteArray>{"ABC", "DEF"};
        QTest::newRow("two lines in one piece") << QList<QByteArray>{"L1\r\nL2\r\n"} << 100 << QList<QByteArray>{"L1\r", "L2\r"};
        QTest::newRow("lone LF is an empty reply") << QList<QByteArray>{"\n"} << 100 << QList<QByteArray>{""};
        QTest::newRow("CR first does not end") << QList<QByteArray>{"\rAB\r\n"} << 100 << QList<QByteArray>{"\rAB\r"};
        QTest::newRow("lone CR line ends") << QList<QByteArray>{"A1\rB2\r"} << 100 << QList<QByteArray>{"A1", "B2"};
        // Limit 10 takes "0123456789" and drops its last byte like a line end, so "9" is in
        // neither reply; "AB" waits and joins "C\r\n".
        QTest::newRow("limit cuts, the rest follows")
            << QList<QByteArray>{"0123456789AB", "C\r\n"} << 10 << QList<QByteArray>{"012345678", "ABC\r"};
        QTest::newRow("byte by byte") << QList<QByteArray>{"O", "K", "\r", "\n", "X", "\r", "\n"} << 100
                                      << QList<QByteArray>{"OK", "X"};
    }
    void framerReplies()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, limit);
        QFETCH(QList<QByteArray>, replies);
        LineFramer framer;
        QList<QByteArray> got;
        for (const QByteArray &piece : pieces) {
            framer.append(piece);
            // gather moves pending bytes into the reply and returns true while it moves any;
            // complete says whether the reply has ended. The loop runs while either holds, so
            // every reply already in a piece is finished before the next piece is appended.
            while (framer.gather(limit) || framer.complete(limit)) {
                if (framer.complete(limit))
                    got << framer.finish();
            }
        }
        QCOMPARE(got, replies);
    }

    // abandon gives up a read that did not end without losing its bytes: "PART" stays at the start
    // of the reply, and "IAL\r\n" completes "PARTIAL\r".
    void abandonedReplyIsReadAgain()
    {
        LineFramer framer;
        framer.append("PART");
        QVERIFY(framer.gather(100));
        QVERIFY(!framer.complete(100));
        framer.abandon();
        framer.append("IAL\r\n");
        QVERIFY(framer.gather(100));
        QCOMPARE(framer.finish(), QByteArray("PARTIAL\r"));
    }

    // Without a mapping, COM n opens /dev/ttyS(n-1); a mapping replaces that path, read here
    // through a UserSettings made after mapCom.
    void deviceNames()
    {
        const lmrk::settings::UserSettings settings;
        QCOMPARE(deviceName(1, settings), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(deviceName(3, settings), QStringLiteral("/dev/ttyS2"));
        m_settings.mapCom(1, QStringLiteral("/dev/ttyUSB0"));
        const lmrk::settings::UserSettings reread;
        QCOMPARE(deviceName(1, reread), QStringLiteral("/dev/ttyUSB0"));
    }

    // Reply shapes as the instrument writes them: each piece a write of its own, made
    // while a read waits for it over the pseudo-terminal (the first read the first piece,
    // the second read the second).
    void replyShapes_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("replies");
        QTest::newRow("CR LF in one write") << QList<QByteArray>{"ABC\r\n"} << 100 << QStringList{"ABC\r"};
        QTest::newRow("CR and LF split") << QList<QByteArray>{"ABC\r", "\nDEF\r\n"} << 100 << QStringList{"ABC", "DEF\r"};
        QTest::newRow("lone LF at position 1") << QList<QByteArray>{"\n", "X\r\n"} << 100 << QStringList{"", "X\r"};
        QTest::newRow("CR at position 1") << QList<QByteArray>{"\rAB\r\n"} << 100 << QStringList{"\rAB\r"};
        QTest::newRow("limit without a line end") << QList<QByteArray>{"0123456789ABC", "\r\n"} << 10
                                                  << QStringList{"012345678", "ABC\r"};
        QTest::newRow("two lines in one write") << QList<QByteArray>{"L1\r\nL2\r\n"} << 100 << QStringList{"L1\r", "L2\r"};
    }
    // The queued inject runs only once runToEnd spins the event loop, so each write lands while
    // gets already waits; rows with more replies than writes read the later replies from bytes an
    // earlier write left.
    void replyShapes()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, limit);
        QFETCH(QStringList, replies);
        auto link = openLink();
        QStringList got;
        for (qsizetype i = 0; i < replies.size(); ++i) {
            if (i < writes.size())
                QMetaObject::invokeMethod(this, [this, piece = writes.at(i)] { m_sim->inject(piece); }, Qt::QueuedConnection);
            got << lmrk::session::runToEnd(link->gets(qint16(limit)));
        }
        QCOMPARE(got, replies);
        // No status line means no read timed out.
        QVERIFY(m_status.lines.isEmpty());
    }

    // The reply time is a single deadline from the start of each read: bytes without a line end do
    // not restart it, and bytes taken by a read that times out are kept for the next one.
    void timeOutIsNotPutOffByTricklingBytes()
    {
        auto link = openLink();
        // Nine bytes, one every 100 ms, while the read counts down its 300 ms.
        constexpr int kBytes = 9;
        int trickled = 0;
        QTimer trickle;
        trickle.setTimerType(Qt::PreciseTimer);
        connect(&trickle, &QTimer::timeout, this, [&] {
            m_sim->inject("x");
            if (++trickled == kBytes)
                trickle.stop();
        });
        // At 100 ms apart, about three bytes fit in a 300 ms countdown; a countdown restarted by
        // each byte would end only after the ninth, so fewer than seven shows one countdown.
        trickle.start(100);
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QString());
        // One countdown per read: it ended while the bytes still came.
        QVERIFY2(trickled < 7, qPrintable(QStringLiteral("%1 bytes came before the time-out").arg(trickled)));
        QCOMPARE(m_status.lines, QStringList{"COM Timeout"});
        // All nine bytes must be in before the line end, so the last read finds them all.
        QTRY_COMPARE_WITH_TIMEOUT(trickled, kBytes, 5000);
        m_sim->inject("\r\n");
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QStringLiteral("xxxxxxxxx\r")); // nothing of it was lost
    }

    // %SER makes the simulator answer with scenario.serial; the answer comes as one write ending
    // CR LF, so the reply keeps its CR.
    void replyInOnePieceKeepsItsCr()
    {
        SimScenario scenario;
        scenario.serial = "ABC";
        auto link = openLink(scenario);
        link->sendCommand(QStringLiteral("%SER"));
        QCOMPARE(lmrk::session::runToEnd(link->gets(10)), QStringLiteral("ABC\r"));
        // waitForCommands gives the simulator up to 2000 ms to have recorded the command.
        QVERIFY(m_sim->waitForCommands(1, 2000));
        QCOMPARE(m_sim->commands().first(), QByteArray("%SER"));
    }

    void lateLfIsDroppedNotAnEmptyReply()
    {
        // The LF arrives alone, after the read that took "ABC\r" has returned; it is dropped
        // rather than returned as an empty reply, so the next read gives "DEF\r".
        auto link = openLink();
        m_sim->inject("ABC\r");
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QStringLiteral("ABC"));
        m_sim->inject("\n");
        QVERIFY(m_sim->waitUntilWaiting(1, 5000)); // the LF is there on its own
        m_sim->inject("DEF\r\n");
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QStringLiteral("DEF\r"));
        QVERIFY(m_status.lines.isEmpty());
    }

    // Three lines in one write come out as three reads, each keeping its CR; the rest stays
    // pending between reads.
    void linesArrivingTogetherAreReadOneByOne()
    {
        auto link = openLink();
        m_sim->inject("L1\r\nL2\r\nL3\r\n");
        QCOMPARE(lmrk::session::runToEnd(link->gets(300)), QStringLiteral("L1\r"));
        QCOMPARE(lmrk::session::runToEnd(link->gets(300)), QStringLiteral("L2\r"));
        QCOMPARE(lmrk::session::runToEnd(link->gets(300)), QStringLiteral("L3\r"));
    }

    // Limit 10 takes "0123456789" and returns "012345678"; "ABC" stays pending and with the CR LF
    // makes the next reply.
    void lengthLimitLeavesTheRestForTheNextRead()
    {
        auto link = openLink();
        m_sim->inject("0123456789ABC");
        QCOMPARE(lmrk::session::runToEnd(link->gets(10)), QStringLiteral("012345678"));
        m_sim->inject("\r\n");
        QCOMPARE(lmrk::session::runToEnd(link->gets(10)), QStringLiteral("ABC\r"));
    }

    void silenceTimesOut()
    {
        auto link = openLink();
        bool quarterSecondPassed = false;
        // The flag being set when the empty reply comes shows the read waited at least 250 ms
        // before timing out.
        QTimer::singleShot(250, Qt::PreciseTimer, this, [&] { quarterSecondPassed = true; });
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QString());
        QVERIFY2(quarterSecondPassed, "the time-out came within 250 ms");
        QCOMPARE(m_status.lines, QStringList{QStringLiteral("COM Timeout")});
        // TimedOut reports that the last read ended by time-out.
        QVERIFY(link->TimedOut());
    }

    // A call queued before the read runs during it, because the read waits in the event loop
    // instead of blocking the thread; the read itself times out empty.
    void windowEventsRunWhileAReadWaits()
    {
        auto link = openLink();
        bool handled = false;
        QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QString());
        QVERIFY(handled);
    }

    // A second OpenComPort on an open line returns false and leaves the line as it was: the reply
    // bytes already at the device are still read.
    void openOnAnOpenLineIsRefusedUntouched()
    {
        SimScenario scenario;
        scenario.serial = "S1";
        auto link = openLink(scenario);
        link->sendCommand(QStringLiteral("%SER"));
        QVERIFY(m_sim->waitForCommands(1, 2000));
        QVERIFY(m_sim->waitUntilWaiting(4, 5000)); // the reply, "S1" CR LF
        QVERIFY(!link->OpenComPort());
        QVERIFY(link->isOpen());
        QCOMPARE(lmrk::session::runToEnd(link->gets(10)), QStringLiteral("S1\r"));
    }

    // Opening discards what waited at the device while the line was closed: the seven bytes of
    // "stale\r\n" are gone and the first read gives what came after opening.
    void openDrainsWhatWaited()
    {
        auto link = openLink();
        link->close();
        m_sim->inject("stale\r\n");
        QVERIFY(m_sim->waitUntilWaiting(7, 5000));
        QVERIFY(link->OpenComPort());
        m_sim->inject("fresh\r\n");
        QCOMPARE(lmrk::session::runToEnd(link->gets(100)), QStringLiteral("fresh\r"));
    }

    // What arrived before a hang-up is still read; then the read fails once, says the
    // line was lost, and the line stays closed.
    void hangUpKeepsWhatArrived_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("replies");
        QTest::newRow("after whole lines") << QByteArray("L1\r\nL2\r\n") << QStringList{"L1\r", "L2\r"};
        QTest::newRow("in mid-reply") << QByteArray("L1\r\nPAR") << QStringList{"L1\r"};
    }
    void hangUpKeepsWhatArrived()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, replies);
        auto link = openLink();
        m_sim->inject(sent);
        // Arrived: at the device, then taken by the link, before the line goes dead.
        QVERIFY(m_sim->waitUntilWaiting(int(sent.size()), 5000));
        // waiting() back at 0 means the link has taken every byte before stop() hangs the
        // simulator up.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->waiting(), 0, 5000);
        m_sim->stop();
        for (const QString &reply : replies)
            QCOMPARE(lmrk::session::runToEnd(link->gets(300)), reply);
        // Once the arrived lines are read, the next read throws; in the mid-reply row "PAR" is
        // never returned.
        const QString message = failureOf([&] { lmrk::session::runToEnd(link->gets(300)); });
        QVERIFY2(message.contains(QStringLiteral("lost")), qPrintable(message));
        QVERIFY(!link->isOpen());
        // After the loss the line is closed, so a command fails too.
        QVERIFY(!failureOf([&] { link->sendCommand(QStringLiteral("%SER")); }).isEmpty());
    }

    // The link over a device it is given: replies as they come, a reply later than the
    // reply time (a time-out, and then the next read's), none at all, and a device that
    // goes after its answer (what came is still read; then the line is lost).
    void linkOverAGivenDevice_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("never");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("answer at once") << QList<QByteArray>{"S1\r\n"} << 0 << false << false << QStringList{"S1\r"} << QStringList{};
        QTest::newRow("CR and LF apart") << QList<QByteArray>{"ABC\r", "\nDEF\r\n"} << 0 << false << false
                                         << QStringList{"ABC", "DEF\r"} << QStringList{};
        QTest::newRow("answer after the reply time") << QList<QByteArray>{"S1\r\n"} << 150 << false << false
                                                     << QStringList{"", "S1\r"} << QStringList{"COM Timeout"};
        QTest::newRow("no answer") << QList<QByteArray>{"S1\r\n"} << 0 << true << false << QStringList{""}
                                   << QStringList{"COM Timeout"};
        QTest::newRow("unplugged in mid-reply") << QList<QByteArray>{"L1\r\n", "PAR"} << 0 << false << true
                                                << QStringList{"L1\r"} << QStringList{};
    }
    void linkOverAGivenDevice()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, delayMs);
        QFETCH(bool, never);
        QFETCH(bool, unplug);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, status);
        // The device answers "%SER" with the row's pieces after delayMs, or never, or unplugging
        // after them; "stale\r\n" waits before the link opens, and no reply contains it because
        // opening drains it.
        auto owned = std::make_unique<ScriptedDevice>(QList<ScriptedAnswer>{{"%SER", pieces, delayMs, never, unplug}}, "stale\r\n");
        // Kept for checks; the device stays usable while link, which owns it after setDevice,
        // lives.
        ScriptedDevice *device = owned.get();
        HandheldLink link(m_status);
        PortSetting port;
        // A 40 ms reply time, so the row that answers after 150 ms times out its first read.
        port.times.reply = std::chrono::milliseconds(40);
        link.setPort(port);
        link.setDevice(std::make_unique<IoDeviceLine>(std::move(owned)));
        QVERIFY(link.OpenComPort());
        link.sendCommand(QStringLiteral("%SER"));
        // Checked with no wait: the command has reached the device by the time sendCommand
        // returns.
        QCOMPARE(device->commands(), QList<QByteArray>{"%SER"});
        QStringList got;
        for (qsizetype i = 0; i < replies.size(); ++i) {
            // After a time-out, wait for the late answer to reach the device so the next read does
            // not time out as well.
            if (i > 0 && link.TimedOut())
                QTRY_VERIFY(device->bytesAvailable() > 0); // the late answer came
            got << lmrk::session::runToEnd(link.gets(100));
        }
        QCOMPARE(got, replies);
        QCOMPARE(m_status.lines, status);
        if (unplug) {
            const QString message = failureOf([&] { lmrk::session::runToEnd(link.gets(100)); });
            QCOMPARE(message, QStringLiteral("The COM port was lost (No such device); check the cable and the LoftReader"));
            QVERIFY(!link.isOpen());
            // A later command fails with the same message, so the loss is kept, not reported only
            // once.
            QCOMPARE(failureOf([&] { link.sendCommand(QStringLiteral("=")); }), message);
        } else {
            QVERIFY(link.isOpen());
        }
    }

    // Two links on one thread: a read that waits holds up no other. The second link's
    // read ends while the first still waits, and the first ends when its answer comes.
    void readsOnTwoLinksWaitSideBySide()
    {
        PortSetting port;
        // A 60 s reply time, so the silent link cannot time out here and its read ends only
        // through the injected answer.
        port.times.reply = std::chrono::milliseconds(60000);
        auto silentDevice = std::make_unique<ScriptedDevice>(QList<ScriptedAnswer>{{"%SER", {}, 0, true}});
        ScriptedDevice *silent = silentDevice.get();
        HandheldLink waiting(m_status);
        waiting.setPort(port);
        waiting.setDevice(std::make_unique<IoDeviceLine>(std::move(silentDevice)));
        HandheldLink answered(m_status);
        answered.setPort(port);
        answered.setDevice(std::make_unique<IoDeviceLine>(
            std::make_unique<ScriptedDevice>(QList<ScriptedAnswer>{{"%SER", {"B1\r\n"}}})));
        QVERIFY(waiting.OpenComPort());
        QVERIFY(answered.OpenComPort());
        waiting.sendCommand(QStringLiteral("%SER"));
        answered.sendCommand(QStringLiteral("%SER"));
        // Held without being driven while the answered link's read runs to its end.
        QCoro::Task<QString> first = waiting.gets(10);
        QCOMPARE(lmrk::session::runToEnd(answered.gets(10)), QStringLiteral("B1\r"));
        // The first read still unfinished shows it did not end along with the other.
        QVERIFY(!first.isReady());
        silent->inject("A1\r\n");
        QCOMPARE(lmrk::session::runToEnd(std::move(first)), QStringLiteral("A1\r"));
        QVERIFY(m_status.lines.isEmpty());
    }

    // A link never opened: reads and commands both throw "The COM port is not open", and close
    // does nothing.
    void operationsOnAClosedLineFail()
    {
        HandheldLink link(m_status);
        QCOMPARE(failureOf([&] { lmrk::session::runToEnd(link.gets(10)); }), QStringLiteral("The COM port is not open"));
        QCOMPARE(failureOf([&] { link.sendCommand(QStringLiteral("=")); }), QStringLiteral("The COM port is not open"));
        link.close(); // closing a closed line does nothing
    }

    void missingPortNamesThePortsThatExist_data()
    {
        QTest::addColumn<QList<lmrk::ports::PortInfo>>("ports");
        QTest::addColumn<QString>("existing");
        // With ports found, each is listed with what the port source reports for it, separated by
        // "; "; with none, the message says so.
        QTest::newRow("ports found") << QList{samples::ftdiAdapter(), samples::builtIn()}
                                     << "found: /dev/ttyUSB0, FT232R USB UART, 0403:6001; /dev/ttyS0";
        QTest::newRow("none found") << QList<lmrk::ports::PortInfo>{} << "no serial ports were found; check the cable";
    }
    void missingPortNamesThePortsThatExist()
    {
        QFETCH(QList<lmrk::ports::PortInfo>, ports);
        QFETCH(QString, existing);
        m_settings.mapCom(5, QStringLiteral("/dev/lmrk-no-such-port"));
        FedPorts fed;
        fed.ports = ports;
        HandheldLink link(m_status);
        // The existing ports come from fed rather than the system, so the message is the same on
        // any machine.
        link.setPortSource(fed);
        link.setPort(portSettingFor(QStringLiteral("5"), lmrk::settings::UserSettings()));
        const QString message = failureOf([&] { link.OpenComPort(); });
        const QString settingsFile = lmrk::settings::UserSettings().fileName();
        // The link says what is wrong; each front end adds its own advice.
        QCOMPARE(message, QStringLiteral("COM5 (/dev/lmrk-no-such-port) does not exist; %1").arg(existing));
        // A second attempt, caught as MissingPort, carries the details front ends use: the
        // settings file holding the mapping and the ports found.
        try {
            link.OpenComPort();
            QFAIL("the port opened");
        } catch (const lmrk::link::MissingPort &missing) {
            QCOMPARE(missing.port().settingsFile, settingsFile);
            QCOMPARE(missing.found().size(), ports.size());
        }
        QVERIFY(!link.isOpen());
    }

    // Another QSerialPort holds the pseudo-terminal open first, so the link's open fails with a
    // message containing "in use" and the link stays closed.
    void busyPortSaysInUse()
    {
        m_sim = std::make_unique<SimulatedInstrument>(SimScenario{});
        m_settings.mapCom(1, m_sim->devicePath());
        QSerialPort other(m_sim->devicePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        HandheldLink link(m_status);
        link.setPort(userPortSetting());
        const QString message = failureOf([&] { link.OpenComPort(); });
        QVERIFY2(message.contains(QStringLiteral("in use")), qPrintable(message));
        QVERIFY(!link.isOpen());
    }

    // Runs the simulator as its own process: it prints its device path as its first line and makes
    // the --link path a symbolic link to it, which COM1 is then mapped to.
    void simulatorAsAProgram()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM1"));
        QProcess sim;
        sim.start(QStringLiteral(LMRK_SIM_PROGRAM),
                  {QStringLiteral("--listing"), QStringLiteral(LMRK_SCENARIOS "/no-data.txt"), QStringLiteral("--unpaced"),
                   QStringLiteral("--serial"), QStringLiteral("LR-1"), QStringLiteral("--link"), link});
        QVERIFY(sim.waitForReadyRead(5000));
        const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QCOMPARE(QFileInfo(link).symLinkTarget(), device);
        m_settings.mapCom(1, link);
        HandheldLink port(m_status);
        port.setPort(userPortSetting());
        QVERIFY(port.OpenComPort());
        port.sendCommand(QStringLiteral("%SER"));
        QCOMPARE(lmrk::session::runToEnd(port.gets(10)), QStringLiteral("LR-1\r"));
        port.sendCommand(QStringLiteral("="));
        // "=" makes the simulator print its datalog; the no-data listing gives 0 entries.
        QCOMPARE(lmrk::session::runToEnd(port.gets(100)), QStringLiteral("Printing datalog with 0 entries\r"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link));
        QVERIFY_THROWS_EXCEPTION(Failure, lmrk::session::runToEnd(port.gets(10))); // the program's end is a hang-up
    }

    // The main window, built with scripted services, owns a link; closing it while a read waits
    // makes that read fail and leaves the line closed.
    void exitDuringAReadClosesTheLine()
    {
        ScriptedDialogs dialogs;
        FixedClock clock;
        SystemClipboard clipboard;
        FedPorts ports;
        m_sim = std::make_unique<SimulatedInstrument>(SimScenario{});
        m_settings.mapCom(1, m_sim->devicePath());
        LMRK window(WindowServices{dialogs, clock, clipboard, ports});
        QVERIFY(window.link().OpenComPort());
        // Queued, so the close runs during the read's wait in the event loop.
        QMetaObject::invokeMethod(&window, [&] { window.close(); }, Qt::QueuedConnection);
        QVERIFY(!failureOf([&] { lmrk::session::runToEnd(window.link().gets(300)); }).isEmpty());
        QVERIFY(!window.link().isOpen());
    }
};

QTEST_MAIN(LinkTest)
#include "tst_link.moc"
