#pragma once

#include "LineFraming.h"
#include "PortSetting.h"
#include "LineObserver.h"
#include "StatusList.h"
#include "Transcript.h"
#include "ports/PortSource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace lmrk::link {

// Where a link that plays back a download's events stands.
struct Playback
{
    QList<LineEvent> events;
    qsizetype next = 0; // the next event to take
    bool open = false;
    bool lastCut = false;
    QString mismatch;
};

// The serial line to the LoftReader (9600 baud, 8N1, no flow control, DTR raised).
// Every operation runs on the thread that made the link. Reads wait inside that
// thread's event loop, so a window stays live and the CPU idle while the instrument is
// silent. Failures of the line raise a LineFailure; the line is then closed and every
// later operation on it fails with a message that says why.
class HandheldLink : public QObject
{
    Q_OBJECT

public:
    explicit HandheldLink(StatusList &status, QObject *parent = nullptr);
    ~HandheldLink() override;

    // The port the next OpenComPort opens, and the times the link waits on it; the front
    // end reads them from the settings. Takes effect from the next operation.
    const PortSetting &port() const { return m_setting; }
    void setPort(PortSetting setting);
    const LineTimes &times() const { return m_setting.times; }
    qint16 portNumber() const { return m_setting.number; }

    // Where a missing port's message finds the ports that do exist; the system's ports
    // unless set. `ports` must outlive the link.
    void setPortSource(const ports::PortSource &ports) { m_ports = &ports; }

    // False at once, touching nothing, when the line is already open. Otherwise opens
    // port() and drains what waits; raises a LineFailure that names the port and what to
    // do when the port is missing (with the ports that exist), in use or not permitted.
    bool OpenComPort();

    // Why the last OpenComPort raised, for a front end that words its own advice.
    enum class OpenFailure {
        None,         // it raised nothing
        Missing,      // no such device
        InUse,        // another program holds the port (its lock file, or the device is busy)
        NotPermitted, // this user may not open the device
        Other,        // the device refused for another reason (the failure names it)
    };
    OpenFailure lastOpenFailure() const { return m_openFailure; }

    // What drain() read and dropped: how many bytes, the last of them, and whether the
    // line went quiet.
    struct Drained
    {
        qint64 count = 0;
        QByteArray last; // up to the last kDrainedKept bytes
        bool quiet = false;
    };
    static constexpr int kDrainedKept = 80;

    // Reads and drops what arrives until nothing has come for times().quiet, or
    // times().quietBound have passed. Events run while it waits. Raises a LineFailure
    // when the line fails.
    Drained drain();

    // Writes the command followed by CR LF.
    void sendCommand(const QString &command);

    // One reply: what arrives up to its line end or `length` characters, returned
    // without its last character; what follows stays for the next read. The empty text
    // when it has not ended within times().reply ("COM Timeout" in the status list).
    // Events run while it waits, and about 60 times a second while lines stream in.
    // `role` says what the reply is for; the transcript keeps it.
    QString gets(qint16 length, ReplyRole role = ReplyRole::Reply);

    // True when the last reply gets returned stopped at its length, before its line end.
    bool lastReplyCut() const { return m_player ? m_player->lastCut : !m_framer.lastEndedLine(); }

    // Every character the last reply took as it came, the one gets drops included, and its
    // line end but for a final LF; empty after a time-out.
    const QString &lastTaken() const { return m_lastTaken; }

    // Until this is called again (nullptr stops it): every non-empty reply is appended
    // to `rawLines` as it arrived (the bytes it took, but for a final LF), and every
    // event of the line (Transcript.h) to `transcript`, one line each.
    void recordTo(QStringList *rawLines, QByteArray *transcript)
    {
        m_rawLines = rawLines;
        m_transcript = transcript;
    }

    // `observer` is told of every event of the line until this is called again (nullptr
    // stops it). It must outlive its use.
    void observeEvents(LineObserver *observer) { m_observer = observer; }

    // Plays back the events a download recorded instead of using the port: OpenComPort
    // opens nothing, and every drain, command and read gets what it got then, in
    // order; when they run out the line ends as a hang-up would end it. An operation
    // that does not fit the next event (another read, role or length) ends the line
    // and is kept in playbackMismatch(). Reads of an older record (role Any) take no
    // commands or drain.
    void playBack(QList<LineEvent> events);
    // Why the playback did not fit its events; empty while it fits. Also set when
    // events other than a closing are left once the line is closed by the exchange.
    QString playbackMismatch() const;

    void close();

    bool isOpen() const { return m_port.isOpen() || (m_player && m_player->open); }

    // The user ended the program or the command while the line may be in use: the line
    // closes and the operation waiting on it, and every later one, fails with `reason`.
    // Safe to call from an event that a waiting read lets run.
    void interrupt(const QString &reason);
    // True from interrupt() until the line is opened again.
    bool interrupted() const { return m_interrupted; }

    bool TimedOut() const { return m_timedOut; }

private:
    void requireOpen() const;
    QString playedBackReply(qint16 length, ReplyRole role);
    void playedBackSend(const QString &command);
    Drained playedBackDrain();
    void applyPlayedBackClosings();
    [[noreturn]] void playbackDoesNotFit(const QString &what);
    // Moves what waits in the port into the framer; true when anything came.
    bool readWaiting();
    QString finishReply(qint16 length, ReplyRole role);
    void record(const LineEvent &event);
    void letEventsRun();
    void failLine(const QString &reason);
    void onPortError(QSerialPort::SerialPortError error);

    StatusList &m_status;
    ports::SystemPorts m_systemPorts;
    const ports::PortSource *m_ports = &m_systemPorts;
    QSerialPort m_port;
    QTimer m_readTimeout;
    PortSetting m_setting;
    bool m_timedOut = false;
    LineFramer m_framer;
    QElapsedTimer m_sinceEvents;
    QString m_closedReason;
    QStringList *m_rawLines = nullptr;
    QByteArray *m_transcript = nullptr;
    LineObserver *m_observer = nullptr;
    std::optional<Playback> m_player;
    bool m_interrupted = false;
    OpenFailure m_openFailure = OpenFailure::None;
    QString m_lastTaken;
};

} // namespace lmrk::link
