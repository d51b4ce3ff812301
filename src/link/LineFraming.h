#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace lmrk::link {

// How many bytes at the front of `pending` one receive takes for a reply that already
// holds `replyLength` characters and may hold `limit`: up to and including the first LF,
// or a CR at reply position 2 or later (with the LF right after it, when that has
// arrived), and never past `limit`. The rest stays for the next read.
qsizetype takeCount(qsizetype replyLength, const QByteArray &pending, qsizetype limit);

// True once a reply of this text is complete: it reached `limit`, or holds an LF, or a
// CR at position 2 or later.
bool replyComplete(const QByteArray &reply, qsizetype limit);

// Cuts the received bytes into replies. Bytes arrive in any pieces; a reply is what one
// read of the instrument returns. Nothing received is dropped except the last character
// of each finished reply and the LF that follows a reply ended on its CR.
class LineFramer
{
public:
    // Bytes received from the line.
    void append(const QByteArray &bytes);

    // Moves what belongs to the reply being gathered out of the received bytes;
    // true when it took any.
    bool gather(qsizetype limit);

    bool complete(qsizetype limit) const { return replyComplete(m_reply, limit); }

    // The finished reply without its last character; the next reply starts empty.
    QByteArray finish();

    // Every byte the last finished reply took, its line end included.
    const QByteArray &lastTaken() const { return m_lastTaken; }

    // False when the last finished reply stopped at its length limit, before its line end.
    bool lastEndedLine() const { return m_lastEndedLine; }

    // Gives up the reply being gathered: its bytes stay for the next read.
    void abandon();

    // Bytes received and not yet returned in a finished reply.
    qsizetype buffered() const { return m_pending.size() + m_reply.size(); }

    // Forgets everything received.
    void clear();

private:
    QByteArray m_pending;
    QByteArray m_reply;
    QByteArray m_lastTaken;
    bool m_dropLeadingLf = false; // the last reply ended on a CR whose LF has not come yet
    bool m_lastEndedLine = true;
};

} // namespace lmrk::link
