#pragma once

#include "LineDevice.h"
#include "LineObserver.h"
#include "PortSetting.h"
#include "SerialLine.h"
#include "StatusList.h"
#include "Transcript.h"
#include "ports/PortSource.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QCoroTask>

#include <memory>

namespace lmrk::link {

// The serial line to the LoftReader (9600 baud, 8N1, no flow control, DTR raised), or
// the device it is given instead (a recorded download played back, a test's device).
// Every operation runs on the thread that made the link. A read is awaited: it returns
// to that thread's event loop while it waits, so a window stays live and the CPU idle
// while the instrument is silent; the caller keeps the link until the read has ended.
// Failures of the line raise a LineFailure; the line is then closed and every later
// operation on it fails with a message that says why.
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
    void setPortSource(const ports::PortSource &ports) { m_serial.setPortSource(ports); }

    // From now on the link talks over `device` instead of the serial port: a download's
    // events played back (PlaybackLine), a test's device. Closes the line first.
    void setDevice(std::unique_ptr<LineDevice> device);

    // False at once, touching nothing, when the line is already open. Otherwise opens
    // port() and drains what waits; raises a LineFailure that names the port and what to
    // do when the port is missing (with the ports that exist), in use or not permitted.
    bool OpenComPort();

    // Why the last OpenComPort raised, for a front end that words its own advice.
    using OpenFailure = link::OpenFailure;
    OpenFailure lastOpenFailure() const { return m_openFailure; }

    // What drain() read and dropped.
    using Drained = link::Drained;

    // Reads and drops what arrives until nothing has come for times().quiet, or
    // times().quietBound have passed. Raises a LineFailure when the line fails.
    QCoro::Task<Drained> drain();

    // Writes the command followed by CR LF.
    void sendCommand(const QString &command);

    // One reply: what arrives up to its line end or `length` characters, returned
    // without its last character; what follows stays for the next read. The empty text
    // when it has not ended within times().reply ("COM Timeout" in the status list).
    // `role` says what the reply is for; the transcript keeps it.
    QCoro::Task<QString> gets(qint16 length, ReplyRole role = ReplyRole::Reply);

    // True when the last reply gets returned stopped at its length, before its line end.
    bool lastReplyCut() const { return m_lastCut; }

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

    void close();

    bool isOpen() const { return m_device->isOpen(); }

    // The user ended the program or the command while the line may be in use: the line
    // closes and the operation waiting on it, and every later one, fails with `reason`.
    // Safe to call while a read awaits the line.
    void interrupt(const QString &reason);
    // True from interrupt() until the line is opened again.
    bool interrupted() const { return m_interrupted; }

    bool TimedOut() const { return m_timedOut; }

private:
    void requireOpen() const;
    void record(const LineEvent &event);
    void onClosed(const QString &reason, bool interrupted);

    StatusList &m_status;
    SerialLine m_serial;
    std::unique_ptr<LineDevice> m_given;
    LineDevice *m_device = &m_serial;
    PortSetting m_setting;
    bool m_timedOut = false;
    bool m_lastCut = false;
    QString m_closedReason;
    QStringList *m_rawLines = nullptr;
    QByteArray *m_transcript = nullptr;
    LineObserver *m_observer = nullptr;
    bool m_interrupted = false;
    OpenFailure m_openFailure = OpenFailure::None;
    QString m_lastTaken;
};

} // namespace lmrk::link
