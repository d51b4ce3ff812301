#pragma once

#include "text/Failure.h"

#include <QString>

namespace lmrk::link {

// What a status line tells, so that a front end can choose lines without reading them:
// a step under way, a result, something the user should know, or a failure.
enum class StatusKind { Progress, Information, Warning, Failure };

// The transfer status list as the link and the exchanges see it: lines in the order
// they came, the newest last. Every call comes on the exchange's thread, returns
// without waiting for a person and throws nothing.
class StatusList
{
public:
    virtual ~StatusList() = default;

    // Appends `line` exactly as given (instrument text is plain text, never markup). A
    // host may show it a little later, but never drops or reorders it; it may choose by
    // `kind` which lines it shows at all.
    void AddStatus(const QString &line, StatusKind kind = StatusKind::Information) { addStatusLine(line, kind); }

    // Brings the newest line into view; a host without a view does nothing.
    virtual void ScrollStatus() = 0;

    // Removes every line (a clock sync that cannot open the port starts the list anew).
    virtual void ClearStatus() = 0;

    // The text of `failure` as this front end words it: a host may add its own advice
    // (its menus, its options) to a failure it knows, such as a missing port. The
    // failure's own message by default.
    virtual QString failureText(const text::Failure &failure) const { return failure.message(); }

protected:
    // What AddStatus does in this host.
    virtual void addStatusLine(const QString &line, StatusKind kind) = 0;
};

} // namespace lmrk::link
