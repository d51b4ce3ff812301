#include "LineFraming.h"

namespace framing {

qsizetype takeCount(qsizetype replyLength, const QByteArray &pending, qsizetype limit)
{
    const qsizetype room = qMax<qsizetype>(limit - replyLength, 0);
    const qsizetype available = qMin(pending.size(), room);
    for (qsizetype i = 0; i < available; ++i) {
        const char c = pending.at(i);
        if (c == '\n')
            return i + 1;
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

} // namespace framing
