#pragma once

#include <QByteArray>
#include <QString>
#include <QCoroTask>
#include <exception>

namespace lmrk::link {
class HandheldLink;
class StatusList;
}

namespace lmrk::exchanges {

// The instrument goes on sending a listing to its end, whoever stopped reading it. An
// exchange that met such a listing ends with this, naming what it dropped, rather than
// take a listing line for a reply. It is no step failure: no guard catches it, the
// whole exchange ends.
class StillSending : public std::exception
{
public:
    explicit StillSending(const QString &discarded);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Before an exchange asks anything on the open line: what still arrives is read and
// dropped until the line is silent for the link's times().quiet. A warning status line
// counts it; raises StillSending when the line does not fall silent in time.
QCoro::Task<> requireCleanLine(link::HandheldLink &link, link::StatusList &status);

// Raises StillSending when `reply`, read where the serial number, the announcement or a
// clock reply is expected, has the shape of a line of a datalog or debug listing. `reply`
// is the whole line as it came, the rest of a long one included.
void refuseListingLine(const QString &reply);

// A reply as a message quotes it: without its line end, control characters as escapes,
// at most `longest` characters (then "...").
QString quotedReply(const QString &reply, qsizetype longest = 60);

} // namespace lmrk::exchanges
