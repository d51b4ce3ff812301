// The reply framing of a read fed in pieces cut at any points: every reply respects its
// limit and holds no LF, and no byte goes missing beyond the one character each reply
// drops and the LF that may follow a reply ended on its CR.
#include "FuzzCheck.h"
#include "link/LineFraming.h"

#include <cstdint>

using namespace lmrk::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype limit = 1 + data[0] % 300;
    const uint8_t cutSeed = data[1];
    const QByteArray input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    LineFramer framer;
    qsizetype delivered = 0;
    qsizetype replyBytes = 0;
    qsizetype replies = 0;
    uint32_t cut = cutSeed;
    for (qsizetype at = 0; at < input.size();) {
        cut = cut * 1103515245u + 12345u;
        const qsizetype piece = qMin<qsizetype>(1 + (cut >> 16) % 40, input.size() - at);
        framer.append(input.mid(at, piece));
        at += piece;
        delivered += piece;
        while (framer.gather(limit) || framer.complete(limit)) {
            if (!framer.complete(limit))
                continue;
            const QByteArray reply = framer.finish();
            FUZZ_CHECK(reply.size() <= limit - 1);
            FUZZ_CHECK(!reply.contains('\n'));
            replyBytes += reply.size();
            ++replies;
        }
    }
    const qsizetype accounted = replyBytes + replies + framer.buffered();
    FUZZ_CHECK(accounted <= delivered);
    FUZZ_CHECK(accounted + replies >= delivered); // at most one dropped LF per reply
    return 0;
}
