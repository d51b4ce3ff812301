#pragma once

#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

// The download's one failure handler: a failing step is reported as
// "Data transfer error: " + message; a line failure also closes the line. The download
// then goes on with the next step.
class DownloadGuard
{
public:
    DownloadGuard(HandheldLink &link, StatusList &status) : m_link(link), m_status(status) {}

    // Runs one step; true when it succeeded.
    template <typename Step>
    bool operator()(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const Failure &failure) {
            if (failure.isLineFailure())
                m_link.close();
            m_status.AddStatus(QStringLiteral("Data transfer error: ") + failure.message());
            m_status.ScrollStatus();
            return false;
        }
    }

private:
    HandheldLink &m_link;
    StatusList &m_status;
};
