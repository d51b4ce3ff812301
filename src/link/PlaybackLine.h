#pragma once

#include "LineDevice.h"

#include <QList>

namespace lmrk::link {

// A download's recorded events played back as its line: open() opens nothing, and every
// drain, command and read gets what it got then, in order, at once; when they run out
// the line ends as a hang-up would end it. Nothing it does waits: a read's task has
// ended when the read returns. An operation that does not fit the next event
// (another read, role or length) ends the line and is kept in mismatch(). Reads of an
// older record (role Any) take no commands or drain.
class PlaybackLine : public LineDevice
{
    Q_OBJECT

public:
    explicit PlaybackLine(QList<LineEvent> events, QObject *parent = nullptr);

    void open(const PortSetting &port) override;
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    bool write(const QByteArray &line) override;
    QCoro::Task<std::optional<Drained>> drain(LineTimes times) override;
    QCoro::Task<std::optional<LineEvent>> read(ReplyRole role, qint16 length, LineTimes times) override;

    // Why the playback did not fit its events; empty while it fits. Also set when
    // events other than a closing are left once the line is closed by the exchange.
    QString mismatch() const;

private:
    std::optional<Drained> drainNow();
    std::optional<LineEvent> readNow(ReplyRole role, qint16 length);
    // Plays the recorded closings that come next; false when the line is closed.
    bool applyClosings();
    void end(const QString &reason);
    void doesNotFit(const QString &what);
    bool olderRecordOrEnd() const;

    QList<LineEvent> m_events;
    qsizetype m_next = 0; // the next event to take
    bool m_open = false;
    QString m_mismatch;
};

} // namespace lmrk::link
