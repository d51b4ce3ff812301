#pragma once

#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

namespace lmrk::exchanges {

// The download's one failure handler: a failing step is reported as
// "Data transfer error: " + message; a line failure also closes the line and is kept as
// the reason the listing was cut. The download then goes on with the next step.
class DownloadGuard
{
public:
    DownloadGuard(link::HandheldLink &link, link::StatusList &status) : m_link(link), m_status(status) {}

    // Runs one step; true when it succeeded.
    template <typename Step>
    bool operator()(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const text::Failure &failure) {
            if (failure.isLineFailure()) {
                m_link.close();
                if (m_lineFailure.isEmpty())
                    m_lineFailure = failure.message();
            }
            m_lastFailure = failure.message();
            m_status.AddStatus(QStringLiteral("Data transfer error: ") + m_status.failureText(failure), link::StatusKind::Failure);
            m_status.ScrollStatus();
            return false;
        }
    }

    // The message of the first line failure; empty while the line held.
    const QString &lineFailure() const { return m_lineFailure; }

    // The message of the newest failure of either kind; empty while every step succeeded.
    const QString &lastFailure() const { return m_lastFailure; }

private:
    link::HandheldLink &m_link;
    link::StatusList &m_status;
    QString m_lineFailure;
    QString m_lastFailure;
};

} // namespace lmrk::exchanges
