#pragma once

#include "LineDevice.h"
#include "LineFraming.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QTimer>

#include <memory>

namespace lmrk::link {

// A line over a QIODevice: bytes arrive in any pieces and are cut into replies here. The
// device is lost when it reports the end of its input (readChannelFinished, with its
// errorString()); a subclass may tell lost() itself. A read that has to wait awaits the
// device's next event (bytes, its time-out, the line closing) and returns to the
// thread's event loop meanwhile, so a window stays live and the CPU idle while the
// instrument is silent; while lines stream in, it gives the loop a turn about 60 times a
// second.
class IoDeviceLine : public LineDevice
{
    Q_OBJECT

public:
    // Opens `device` for reading and writing at open(); takes it.
    explicit IoDeviceLine(std::unique_ptr<QIODevice> device, QObject *parent = nullptr);
    ~IoDeviceLine() override;

    void open(const PortSetting &port) override;
    bool isOpen() const override { return m_device->isOpen(); }
    void close() override;
    bool write(const QByteArray &line) override;
    void flush() override;
    QCoro::Task<std::optional<Drained>> drain(LineTimes times) override;
    QCoro::Task<std::optional<LineEvent>> read(ReplyRole role, qint16 length, LineTimes times) override;

protected:
    // Opens the device for `port`; raises a LineFailure when it cannot. The default opens
    // it for reading and writing.
    virtual void openDevice(const PortSetting &port);
    // Sends on what was written; the default does nothing more.
    virtual void flushDevice() {}
    QIODevice &device() { return *m_device; }

    // The device is gone: what waits in it is kept for the reads still to come, the
    // device closes, and closed() tells why.
    void lost(const QString &why);

signals:
    // Something a waiting read or drain looks at changed: bytes came, a time ran out, the
    // line closed.
    void changed();

private:
    // Moves what waits in the device into the framer; true when anything came.
    bool readWaiting();
    // Once kEventInterval has passed since the loop last had a turn, awaits one.
    QCoro::Task<> letEventsRun();

    std::unique_ptr<QIODevice> m_device;
    LineFramer m_framer;
    QTimer m_readTimeout;
    bool m_timedOut = false;
    QElapsedTimer m_sinceEvents;
};

} // namespace lmrk::link
