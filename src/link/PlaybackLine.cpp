/*
 * Replays recorded LineEvents through the LineDevice interface, keeping one cursor, m_next, over
 * them. Every write(), drain() and read() first plays any recorded closings at the cursor. It then
 * checks that the next event matches the call, consumes it and returns what was recorded. The
 * first event that does not match is stored in m_mismatch and ends the line with that reason.
 * Events with role Any come from older records: they accept any role and length, and pass commands
 * and drains without consuming anything.
 */
#include "PlaybackLine.h"

#include "text/Failure.h"

namespace lmrk::link {

namespace {
const QString kPlaybackEnds = QStringLiteral("The recorded replies end here");
} // namespace

PlaybackLine::PlaybackLine(QList<LineEvent> events, QObject *parent) : LineDevice(parent), m_events(std::move(events))
{
}

void PlaybackLine::open(const PortSetting &)
{
    m_open = true;
}

QString PlaybackLine::mismatch() const
{
    // While the line is open, or once a mismatch is stored, that stored text is the answer. Only
    // after the exchange has closed the line are leftover events counted, and trailing closings
    // are not counted.
    if (!m_mismatch.isEmpty() || m_open)
        return m_mismatch;
    for (qsizetype i = m_next; i < m_events.size(); ++i)
        if (m_events.at(i).kind != LineEvent::Kind::Closed)
            return QStringLiteral("%1 records are left after the exchange ended").arg(m_events.size() - i);
    return {};
}

void PlaybackLine::end(const QString &reason)
{
    m_open = false;
    emit closed(reason, false);
}

bool PlaybackLine::applyClosings()
{
    // Consumes every Closed event in a row and emits each with its recorded reason and interrupted
    // flag. The result is false whenever the line is closed, even with no closing to play.
    while (m_next < m_events.size() && m_events.at(m_next).kind == LineEvent::Kind::Closed) {
        const LineEvent &closing = m_events.at(m_next++);
        m_open = false;
        emit closed(closing.text, closing.interrupted);
    }
    return m_open;
}

void PlaybackLine::doesNotFit(const QString &what)
{
    // Only the first mismatch is kept, and its number counts events from 1. Later ones still end
    // the line but keep that first reason.
    if (m_mismatch.isEmpty())
        m_mismatch = QStringLiteral("record %1 does not fit %2").arg(m_next + 1).arg(what);
    end(m_mismatch);
}

bool PlaybackLine::olderRecordOrEnd() const
{
    return m_next >= m_events.size() || m_events.at(m_next).role == ReplyRole::Any;
}

bool PlaybackLine::write(const QByteArray &line)
{
    applyClosings();
    // A write that failed: the line may have been lost during it, but the write's own
    // failure is what the exchange was told.
    if (m_next < m_events.size() && m_events.at(m_next).kind == LineEvent::Kind::SendFailed) {
        m_open = false;
        throw text::LineFailure(m_events.at(m_next++).text);
    }
    if (!m_open)
        return false;
    if (olderRecordOrEnd())
        return true; // the record ends here, or is an older one that kept no commands
    const LineEvent &event = m_events.at(m_next);
    // Sent records hold the command without its CRLF, so the CRLF is stripped before comparing.
    const QByteArray command = line.endsWith("\r\n") ? line.chopped(2) : line;
    if (event.kind != LineEvent::Kind::Sent || event.bytes != command) {
        doesNotFit(QStringLiteral("the command \"%1\"").arg(QString::fromLatin1(command)));
        return false;
    }
    ++m_next;
    return true;
}

QCoro::Task<std::optional<Drained>> PlaybackLine::drain(LineTimes)
{
    co_return drainNow();
}

std::optional<Drained> PlaybackLine::drainNow()
{
    if (!applyClosings())
        return std::nullopt;
    Drained drained;
    drained.quiet = true;
    // At the end of the record, or on an older one, a drain finds the line quiet with nothing
    // drained.
    if (olderRecordOrEnd())
        return drained;
    const LineEvent &event = m_events.at(m_next);
    if (event.kind != LineEvent::Kind::Drained) {
        doesNotFit(QStringLiteral("draining the line"));
        return std::nullopt;
    }
    ++m_next;
    drained.count = event.count;
    drained.last = event.bytes;
    drained.quiet = event.quiet;
    return drained;
}

QCoro::Task<std::optional<LineEvent>> PlaybackLine::read(ReplyRole role, qint16 length, LineTimes)
{
    co_return readNow(role, length);
}

std::optional<LineEvent> PlaybackLine::readNow(ReplyRole role, qint16 length)
{
    applyClosings();
    // Past the last event, the first read ends the line like a hang-up. Reads after that only
    // return nullopt.
    if (m_next >= m_events.size()) {
        if (m_open)
            end(kPlaybackEnds);
        return std::nullopt;
    }
    const LineEvent &event = m_events.at(m_next);
    const bool any = event.role == ReplyRole::Any;
    if (event.kind != LineEvent::Kind::Read || (!any && (event.role != role || event.length != length))) {
        doesNotFit(QStringLiteral("a read of %1 characters").arg(length));
        return std::nullopt;
    }
    // An Any record met while the line is closed returns nullopt and is not consumed.
    if (any && !m_open)
        return std::nullopt; // an older record holds only the replies that came
    ++m_next;
    // A recorded failed read consumes its event, closes the line with the recorded reason and
    // returns nothing.
    if (event.end == LineEvent::End::Failed) {
        m_open = false;
        emit closed(event.text, false);
        return std::nullopt;
    }
    // The copy carries the caller's role and length, so an Any record reads as the reply that was
    // asked for.
    LineEvent played = event;
    played.role = role;
    played.length = length;
    return played;
}

} // namespace lmrk::link
