#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace framing {

// How many bytes at the front of `pending` one receive takes for a reply that already
// holds `replyLength` characters and may hold `limit`: up to and including the first LF,
// or a CR at reply position 2 or later (with the LF right after it, when that has
// arrived), and never past `limit`. The rest stays for the next read.
qsizetype takeCount(qsizetype replyLength, const QByteArray &pending, qsizetype limit);

// True once a reply of this text is complete: it reached `limit`, or holds an LF, or a
// CR at position 2 or later.
bool replyComplete(const QByteArray &reply, qsizetype limit);

} // namespace framing
