#pragma once

#include "DownloadGuard.h"

#include <QString>

namespace lmrk::exchanges {

// Reads the lines of a listing, each one under the guard and into the status list. An
// instrument that sends only empty replies for kSilentRepliesAllowed reads in a row
// (about 3 s) counts as gone: that is a line failure, so no listing waits for ever.
class ListingLines
{
public:
    static constexpr int kSilentRepliesAllowed = 10;

    ListingLines(link::HandheldLink &link, link::StatusList &status, DownloadGuard &guard)
        : m_link(link), m_status(status), m_guard(guard) {}

    // One reply into `line` (empty after a time-out); false when the listing must end
    // because the line is lost or the instrument has stopped answering.
    bool next(QString &line);

private:
    link::HandheldLink &m_link;
    link::StatusList &m_status;
    DownloadGuard &m_guard;
    int m_silentReplies = 0;
};

} // namespace lmrk::exchanges
