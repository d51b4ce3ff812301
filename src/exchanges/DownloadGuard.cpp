/*
 * Records each failure that a guarded step raises and puts it in the status list. A line failure
 * closes the link and keeps only its first message. Any other failure counts as content: the first
 * message is kept with a tally, which contentFailures() folds into one reason.
 */
#include "DownloadGuard.h"

namespace lmrk::exchanges {

void DownloadGuard::report(const text::Failure &failure)
{
    if (failure.isLineFailure()) {
        // Closing the link here is what ListingLines::next checks to end the listing after a
        // failed read.
        m_link.close();
        if (m_lineFailure.isEmpty())
            m_lineFailure = failure.message();
    } else {
        if (m_contentFailures == 0)
            m_firstContentFailure = failure.message();
        ++m_contentFailures;
    }
    m_status.AddStatus(QStringLiteral("Data transfer error: ") + m_status.failureText(failure), link::StatusKind::Failure);
    m_status.ScrollStatus();
}

// The step is a task that has already started; its Failure surfaces at the co_await and is
// reported here instead of passing to the caller.
QCoro::Task<bool> DownloadGuard::awaitStep(QCoro::Task<> step)
{
    try {
        co_await step;
    } catch (const text::Failure &failure) {
        report(failure);
        co_return false;
    }
    co_return true;
}

QString DownloadGuard::contentFailures() const
{
    if (m_contentFailures <= 1)
        return m_firstContentFailure;
    // With three content failures, this gives the first message followed by "; and 2 more that
    // could not be read".
    return m_firstContentFailure + QStringLiteral("; and %1 more that could not be read").arg(m_contentFailures - 1);
}

} // namespace lmrk::exchanges
