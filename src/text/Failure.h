#pragma once

#include <QString>
#include <exception>

// A failed operation, carrying the message the user sees after "Data transfer error: ".
// A line failure means the serial line can no longer be trusted and must be closed;
// a content failure concerns one field of one reply and leaves the line open.
class Failure : public std::exception
{
public:
    enum class Kind { Content, Line };

    explicit Failure(QString message, Kind kind = Kind::Content)
        : m_message(std::move(message)), m_kind(kind), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    bool isLineFailure() const noexcept { return m_kind == Kind::Line; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    Kind m_kind;
    QByteArray m_utf8;
};

inline Failure LineFailure(QString message) { return Failure(std::move(message), Failure::Kind::Line); }
