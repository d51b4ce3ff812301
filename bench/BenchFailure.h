#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lmrk::bench {

// Why an area could not measure what it measures. Thrown rather than ended on the spot,
// so that the guards of what the area started (the simulator, lmrk-cli, a PostgreSQL
// server) end it on the way out; main says why and exits non-zero.
class BenchFailure : public std::exception
{
public:
    explicit BenchFailure(const QString &why) : m_why(why.toUtf8()) {}
    const char *what() const noexcept override { return m_why.constData(); }

private:
    QByteArray m_why;
};

[[noreturn]] inline void fail(const QString &why)
{
    throw BenchFailure(why);
}

} // namespace lmrk::bench
