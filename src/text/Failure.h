#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace lmrk::text {

// A failed operation, carrying the message the user sees after "Data transfer error: ".
// A plain Failure concerns the content of one field of one reply and leaves the line
// open; a LineFailure means the serial line can no longer be trusted and must be closed.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : Failure(std::move(message), false) {}

    const QString &message() const noexcept { return m_message; }
    bool isLineFailure() const noexcept { return m_lineFailure; }
    const char *what() const noexcept override { return m_utf8.constData(); }

protected:
    Failure(QString message, bool lineFailure)
        : m_message(std::move(message)), m_lineFailure(lineFailure), m_utf8(m_message.toUtf8()) {}

private:
    QString m_message;
    bool m_lineFailure;
    QByteArray m_utf8;
};

// The line failed (open, write, read, hang-up, an instrument that stopped answering).
class LineFailure : public Failure
{
public:
    explicit LineFailure(QString message) : Failure(std::move(message), true) {}
};

} // namespace lmrk::text
