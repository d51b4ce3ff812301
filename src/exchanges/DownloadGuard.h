#pragma once

#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/Failure.h"

#include <QCoroTask>

#include <concepts>
#include <utility>

namespace lmrk::exchanges {

// The download's one failure handler: a failing step is reported as
// "Data transfer error: " + message; a line failure also closes the line and is kept as
// the reason the listing was cut; any other failure is one of content (a field that could
// not be kept), counted for the outcome. The download then goes on with the next step.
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
            report(failure);
            return false;
        }
    }

    // Awaits one step that waits on the line (a coroutine's task, started); true when it
    // succeeded.
    QCoro::Task<bool> awaitStep(QCoro::Task<> step);

    // Runs one step whose content failures are named by `place` ("entry 2 of file 1"), which
    // goes before their message.
    template <typename Step>
    bool at(const QString &place, Step &&step)
    {
        return at([&place] { return place; }, std::forward<Step>(step));
    }

    // The same with the place worked out by `place()` only when a failure is named: a
    // listing's fields are read by the ten thousand, and fail seldom.
    template <std::invocable Place, typename Step>
    bool at(const Place &place, Step &&step)
    {
        return (*this)([&] {
            try {
                step();
            } catch (const text::LineFailure &) {
                throw;
            } catch (const text::Failure &failure) {
                throw text::Failure(place() + QStringLiteral(": ") + failure.message());
            }
        });
    }

    // Reports a failure of content that no step raised, as a failing step reports it.
    void contentFailure(const QString &message) { report(text::Failure(message)); }

    // The message of the first line failure; empty while the line held.
    const QString &lineFailure() const { return m_lineFailure; }

    // The first content failure and how many followed it, as an outcome's reason; empty
    // while every field was kept.
    QString contentFailures() const;

private:
    void report(const text::Failure &failure);

    link::HandheldLink &m_link;
    link::StatusList &m_status;
    QString m_lineFailure;
    QString m_firstContentFailure;
    int m_contentFailures = 0;
};

} // namespace lmrk::exchanges
