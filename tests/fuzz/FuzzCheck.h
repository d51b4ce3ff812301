#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken invariant is a crash, so the fuzzer keeps the input that shows it.
#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (false)

namespace fuzzing {

// A refusal "line N: why" of reading `bytes` names one of its lines, or the one after its last.
inline void checkRefusalNamesLine(const QString &message, const QByteArray &bytes)
{
    FUZZ_CHECK(message.startsWith(QLatin1String("line ")));
    bool isNumber = false;
    const qint64 line = message.mid(5, message.indexOf(QLatin1Char(':')) - 5).toLongLong(&isNumber);
    FUZZ_CHECK(isNumber && line >= 1 && line <= bytes.count('\n') + 1);
}

} // namespace fuzzing
