#include "IoDeviceLine.h"

#include "LinkLog.h"
#include "NextSignal.h"
#include "text/Failure.h"

#include <QCoroTimer>

namespace lmrk::link {

namespace {
constexpr qint64 kEventInterval = 16; // ms

// Outside the coroutines: a logging statement's holder may not live in their frames.
void logDrained(const Drained &drained)
{
    qCDebug(linkLog) << "drained" << drained.count << "bytes" << (drained.quiet ? "and the line fell silent" : "and the line kept sending")
                     << drained.last;
}

void logTimeOut(int interval)
{
    qCDebug(linkLog) << "time-out after" << interval << "ms";
}

} // namespace

IoDeviceLine::IoDeviceLine(std::unique_ptr<QIODevice> device, QObject *parent)
    : LineDevice(parent), m_device(std::move(device))
{
    m_readTimeout.setSingleShot(true);
    connect(&m_readTimeout, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        emit changed();
    });
    connect(m_device.get(), &QIODevice::readyRead, this, &IoDeviceLine::changed);
    connect(m_device.get(), &QIODevice::aboutToClose, this, &IoDeviceLine::changed);
    connect(m_device.get(), &QIODevice::readChannelFinished, this, [this] {
        if (m_device->isOpen())
            lost(m_device->errorString());
    });
}

IoDeviceLine::~IoDeviceLine()
{
    close();
}

void IoDeviceLine::openDevice(const PortSetting &port)
{
    if (!m_device->open(QIODevice::ReadWrite)) {
        m_openFailure = OpenFailure::Other;
        throw text::LineFailure(QStringLiteral("%1 cannot be opened: %2").arg(port.label(), m_device->errorString()));
    }
}

void IoDeviceLine::open(const PortSetting &port)
{
    m_openFailure = OpenFailure::None;
    openDevice(port);
    m_device->readAll(); // what waited before the line was opened is no reply to us
    m_framer.clear();
}

void IoDeviceLine::close()
{
    m_readTimeout.stop();
    if (!m_device->isOpen())
        return;
    m_device->close();
    m_framer.clear();
    qCDebug(linkLog) << "closed";
}

bool IoDeviceLine::write(const QByteArray &line)
{
    qCDebug(linkLog) << "sent" << line;
    if (m_device->write(line) != line.size()) {
        const QString reason = QStringLiteral("Writing to the COM port failed: %1").arg(m_device->errorString());
        m_framer.append(m_device->readAll());
        m_device->close();
        qCDebug(linkLog) << "line failed:" << reason;
        throw text::LineFailure(reason);
    }
    return true;
}

void IoDeviceLine::flush()
{
    flushDevice();
}

void IoDeviceLine::lost(const QString &why)
{
    const QString reason = QStringLiteral("The COM port was lost (%1); check the cable and the LoftReader").arg(why);
    qCDebug(linkLog) << "line failed:" << reason;
    m_framer.append(m_device->readAll());
    m_device->close();
    emit closed(reason, false);
}

QCoro::Task<std::optional<Drained>> IoDeviceLine::drain(LineTimes times)
{
    Drained drained;
    QTimer quiet;
    quiet.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, this, [this, &drained] {
        drained.quiet = true;
        emit changed();
    });
    QElapsedTimer since;
    since.start();
    drained.count = m_framer.buffered();
    m_framer.clear();
    quiet.start(times.quiet);
    while (true) {
        const QByteArray bytes = m_device->readAll();
        if (!bytes.isEmpty()) {
            drained.count += bytes.size();
            drained.last = (drained.last + bytes).right(Drained::kKept);
            drained.quiet = false; // the time-out may have come with these bytes
            quiet.start(times.quiet);
        }
        if (drained.quiet || since.elapsed() >= times.quietBound.count()) {
            logDrained(drained);
            co_return drained;
        }
        co_await NextSignal(this, &IoDeviceLine::changed);
        if (!m_device->isOpen())
            co_return std::nullopt;
    }
}

bool IoDeviceLine::readWaiting()
{
    if (!m_device->isOpen())
        return false;
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return false;
    qCDebug(linkLog) << "received" << bytes;
    m_framer.append(bytes);
    return true;
}

QCoro::Task<std::optional<LineEvent>> IoDeviceLine::read(ReplyRole role, qint16 length, LineTimes times)
{
    m_timedOut = false;
    m_readTimeout.setInterval(times.reply);
    while (!m_framer.complete(length)) {
        if (!m_timedOut && !m_readTimeout.isActive())
            m_readTimeout.start();
        if (readWaiting() && m_timedOut) {
            // The time-out fired while bytes waited unread (a modal dialog ran its own
            // loop meanwhile): the line did not fail, so the wait starts again.
            m_timedOut = false;
            m_readTimeout.start();
        }
        if (m_framer.gather(length)) {
            co_await letEventsRun();
            continue;
        }
        if (m_timedOut) {
            // What came of an unfinished reply stays for the next read.
            m_framer.abandon();
            logTimeOut(m_readTimeout.interval());
            co_return LineEvent::read(role, length, LineEvent::End::TimeOut);
        }
        // Lines that arrived before the line was lost are still read; only then does it fail.
        if (!m_device->isOpen()) {
            m_framer.abandon();
            m_readTimeout.stop();
            co_return std::nullopt;
        }
        co_await NextSignal(this, &IoDeviceLine::changed);
        m_sinceEvents.start();
    }
    m_readTimeout.stop();

    m_framer.finish();
    QByteArray taken = m_framer.lastTaken();
    LineEvent::End end = LineEvent::End::Length;
    if (taken.endsWith('\n')) {
        taken.chop(1);
        end = LineEvent::End::LineFeed;
    } else if (taken.endsWith('\r') && taken.size() >= 2) {
        end = LineEvent::End::CarriageReturn; // its LF, when it comes, is dropped
    }
    co_return LineEvent::read(role, length, end, std::move(taken));
}

QCoro::Task<> IoDeviceLine::letEventsRun()
{
    // While lines stream in, the window gets its events about 60 times a second rather
    // than after every line: a repaint per line would cost far more than the line.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventInterval)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    m_sinceEvents.start();
}

} // namespace lmrk::link
