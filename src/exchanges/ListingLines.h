#pragma once

#include "DownloadGuard.h"

#include <QString>
#include <QCoroTask>

namespace lmrk::exchanges {

// The read a listing line, its date line and the rest of a long reply each get: the
// reply holds one character less, so a line of 299 characters and its line end fit.
inline constexpr qint16 kListingLineRead = 300;

// After a reply that stopped at its length, before its line end: reads on to that line
// end and returns every character that came, as lastTaken() gives them (empty when
// nothing more came in time), so that the rest of
// a long line is never taken for the next reply. Reads of `role`; reads nothing when the
// last reply ended its line, timed out or failed. Raises a LineFailure when the line fails.
QCoro::Task<QString> readRestOfLine(link::HandheldLink &link, link::ReplyRole role);

// Reads the lines of a listing, each one under the guard and into the status list. An
// instrument that sends only empty replies for kSilentRepliesAllowed reads in a row
// (about 3 s at the instrument's reply time-out) counts as gone: that is a line
// failure, so no listing waits for ever.
class ListingLines
{
public:
    static constexpr int kSilentRepliesAllowed = 10;

    ListingLines(link::HandheldLink &link, link::StatusList &status, DownloadGuard &guard)
        : m_link(link), m_status(status), m_guard(guard) {}

    // One reply into `line` (empty after a time-out); false when the listing must end
    // because the line is lost or the instrument has stopped answering. The rest of a
    // line longer than its read follows it into the status list but not into `line`.
    // `line` must outlive the wait.
    QCoro::Task<bool> next(QString &line);

    // The last line was longer than its read: the rest() of it was read apart.
    bool cut() const { return m_cut; }
    const QString &rest() const { return m_rest; }

private:
    // One listing line into `line`; a LineFailure once the instrument stopped answering.
    QCoro::Task<> readLine(QString &line);
    QCoro::Task<> readRest();

    link::HandheldLink &m_link;
    link::StatusList &m_status;
    DownloadGuard &m_guard;
    int m_silentReplies = 0;
    bool m_cut = false;
    QString m_rest;
};

// The content failure of a line longer than its read, named by `place`.
QString lineTooLong(const QString &place, const QString &rest);

} // namespace lmrk::exchanges
