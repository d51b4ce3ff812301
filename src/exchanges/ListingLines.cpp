#include "ListingLines.h"

namespace lmrk::exchanges {

bool ListingLines::next(QString &line)
{
    const bool read = m_guard([&] {
        line = m_link.gets(300, link::ReplyRole::ListingLine);
        m_silentReplies = line.isEmpty() ? m_silentReplies + 1 : 0;
        if (m_silentReplies >= kSilentRepliesAllowed)
            throw text::LineFailure(QStringLiteral("The LoftReader stopped answering"));
    });
    if (!read && !m_link.isOpen())
        return false;
    m_status.AddStatus(line, link::StatusKind::Progress);
    m_status.ScrollStatus();
    return true;
}

} // namespace lmrk::exchanges
