/*
 * Reads a listing one reply at a time through the handheld link, each read under the download
 * guard so that its failure is reported and not thrown. A reply cut at its read length is followed
 * by reads of its rest up to the line end, kept apart from the line. A run of empty replies
 * becomes a line failure.
 */
#include "ListingLines.h"

#include "CleanLine.h"

namespace lmrk::exchanges {

QCoro::Task<QString> readRestOfLine(link::HandheldLink &link, link::ReplyRole role)
{
    QString rest;
    // Only a reply that stopped at its length, on an open line that did not time out, has a rest
    // to read.
    bool cut = link.isOpen() && !link.TimedOut() && link.lastReplyCut();
    while (cut) {
        co_await link.gets(kListingLineRead, role);
        rest += link.lastTaken();
        cut = !link.TimedOut() && link.lastReplyCut();
    }
    co_return rest;
}

QCoro::Task<bool> ListingLines::next(QString &line)
{
    m_cut = false;
    m_rest.clear();
    const bool read = co_await m_guard.awaitStep(readLine(line));
    // Only a closed link ends the listing; report() closes it on a line failure.
    if (!read && !m_link.isOpen())
        co_return false;
    m_status.AddStatus(line, link::StatusKind::Progress);
    m_status.ScrollStatus();
    if (read && !m_link.TimedOut() && m_link.lastReplyCut()) {
        m_cut = true;
        // A line lost while its rest is read ends the listing at the next read; the
        // part that came is still this line.
        co_await m_guard.awaitStep(readRest());
        if (!m_rest.isEmpty()) {
            m_status.AddStatus(m_rest, link::StatusKind::Progress);
            m_status.ScrollStatus();
        }
    }
    co_return true;
}

QCoro::Task<> ListingLines::readLine(QString &line)
{
    line = co_await m_link.gets(kListingLineRead, link::ReplyRole::ListingLine);
    // Nine empty replies in a row leave the count at 9; the tenth reaches kSilentRepliesAllowed
    // and throws, and any non-empty reply resets it to 0.
    m_silentReplies = line.isEmpty() ? m_silentReplies + 1 : 0;
    if (m_silentReplies >= kSilentRepliesAllowed)
        throw text::LineFailure(QStringLiteral("The LoftReader stopped answering"));
}

QCoro::Task<> ListingLines::readRest()
{
    m_rest = co_await readRestOfLine(m_link, link::ReplyRole::LineRest);
}

QString lineTooLong(const QString &place, const QString &rest)
{
    return QStringLiteral("%1: the line is longer than %2 characters; its rest (\"%3\") is not read as a line of its own")
        .arg(place)
        .arg(kListingLineRead - 1)
        .arg(quotedReply(rest, 40));
}

} // namespace lmrk::exchanges
