/*
 * Splits the bytes received from the instrument into replies. append() queues bytes; gather()
 * moves the front of the queue into the reply being built, as far as takeCount() allows;
 * complete() tests that reply; finish() hands it out. A reply that ends on a bare CR sets a flag,
 * so the next gather() drops one leading LF that arrives late. abandon() puts an unfinished reply
 * back at the front of the queue, and clear() resets everything.
 */
#include "LineFraming.h"

namespace lmrk::link {

qsizetype takeCount(qsizetype replyLength, const QByteArray &pending, qsizetype limit)
{
    // Room left under the limit, never negative. For example, a reply of 5 with a limit of 4 takes
    // nothing.
    const qsizetype room = qMax<qsizetype>(limit - replyLength, 0);
    const qsizetype available = qMin(pending.size(), room);
    for (qsizetype i = 0; i < available; ++i) {
        const char c = pending.at(i);
        if (c == '\n')
            return i + 1;
        // A CR ends the reply only from its second character on, so a CR at reply position 0 is
        // kept as a character. With pending "OK\r\nX", a limit of 10 and an empty reply, this
        // takes 4 bytes ("OK\r\n"). An LF that lies past `available` is left in pending.
        if (c == '\r' && replyLength + i + 1 >= 2) {
            const bool lfFollows = i + 1 < pending.size() && pending.at(i + 1) == '\n';
            return qMin(lfFollows ? i + 2 : i + 1, qMax(available, i + 1));
        }
    }
    return available;
}

bool replyComplete(const QByteArray &reply, qsizetype limit)
{
    return reply.size() >= limit || reply.contains('\n') || reply.indexOf('\r', 1) >= 0;
}

void LineFramer::append(const QByteArray &bytes)
{
    m_pending += bytes;
}

bool LineFramer::gather(qsizetype limit)
{
    // The flag is cleared as soon as any byte has arrived, whether or not that byte is the LF.
    if (m_dropLeadingLf && !m_pending.isEmpty()) {
        if (m_pending.startsWith('\n'))
            m_pending.remove(0, 1);
        m_dropLeadingLf = false;
    }
    const qsizetype taken = takeCount(m_reply.size(), m_pending, limit);
    m_reply += m_pending.left(taken);
    m_pending.remove(0, taken);
    return taken > 0;
}

QByteArray LineFramer::finish()
{
    // m_lastTaken keeps the full bytes. The copy loses its last byte, so "OK\r" becomes "OK" and
    // "OK\r\n" becomes "OK\r".
    m_lastTaken = std::exchange(m_reply, {});
    QByteArray reply = m_lastTaken;
    m_dropLeadingLf = reply.endsWith('\r') && reply.size() >= 2;
    m_lastEndedLine = m_dropLeadingLf || reply.endsWith('\n');
    reply.chop(1);
    return reply;
}

void LineFramer::abandon()
{
    // The bytes go back in front of pending, so the next gather() scans them again in order.
    m_pending.prepend(std::exchange(m_reply, {}));
}

void LineFramer::clear()
{
    m_pending.clear();
    m_reply.clear();
    m_dropLeadingLf = false;
    m_lastEndedLine = true;
}

} // namespace lmrk::link
