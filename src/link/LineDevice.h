#pragma once

#include "LineTimes.h"
#include "PortSetting.h"
#include "Transcript.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <optional>

namespace lmrk::link {

// What draining the line read and dropped: how many bytes, the last of them, and
// whether the line went quiet.
struct Drained
{
    qint64 count = 0;
    QByteArray last; // up to the last kKept bytes
    bool quiet = false;

    static constexpr int kKept = 80;
};

// Why the last open of a line raised, for a front end that words its own advice.
enum class OpenFailure {
    None,         // it raised nothing
    Missing,      // no such device
    InUse,        // another program holds the port (its lock file, or the device is busy)
    NotPermitted, // this user may not open the device
    Other,        // the device refused for another reason (the failure names it)
};

// What a link talks over: the serial port, a device of a test, or a download's recorded
// events played back. Each read comes back as the event it was (Transcript.h), so the
// link reads live replies and played-back ones the same way. Every call comes on the
// thread that made the device; the link calls open() only on a closed device, and the
// others only while it is open. A read or a drain that has to wait for the line awaits
// its events (bytes, a timer, the line closing) and never runs an event loop of its own.
class LineDevice : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the line for `port` and drops what waited on it; raises a LineFailure that
    // says why it could not (and sets openFailure()).
    virtual void open(const PortSetting &port) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    OpenFailure openFailure() const { return m_openFailure; }

    // Writes `line` as it is (the command with its CR LF). False, writing nothing, when
    // the line has closed (closed() was emitted); raises a LineFailure, and closes, when
    // the write fails.
    virtual bool write(const QByteArray &line) = 0;
    // Sends on what write() took.
    virtual void flush() {}

    // Reads and drops what arrives until nothing has come for times.quiet, or
    // times.quietBound have passed. nullopt when the line has closed.
    virtual QCoro::Task<std::optional<Drained>> drain(LineTimes times) = 0;

    // One reply of at most `length` characters, as the event that ended it: a line end,
    // its length, or nothing complete within times.reply (End::TimeOut). What follows it
    // stays for the next read. Bytes that came before the line closed are still read;
    // nullopt when the line has closed and nothing complete is left.
    virtual QCoro::Task<std::optional<LineEvent>> read(ReplyRole role, qint16 length, LineTimes times) = 0;

signals:
    // The line closed by itself (lost, or a recorded closing played back), with why;
    // `interrupted` when the user ended it.
    void closed(const QString &reason, bool interrupted);

protected:
    OpenFailure m_openFailure = OpenFailure::None;
};

} // namespace lmrk::link
