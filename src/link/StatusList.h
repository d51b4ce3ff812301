#pragma once

#include <QString>

namespace lmrk::link {

// The transfer status list as the link and the exchanges see it: lines in the order
// they came, the newest last. Every call comes on the exchange's thread, returns
// without waiting for a person and throws nothing.
class StatusList
{
public:
    virtual ~StatusList() = default;

    // Appends `line` exactly as given (instrument text is plain text, never markup). A
    // host may show it a little later, but never drops or reorders it.
    virtual void AddStatus(const QString &line) = 0;

    // Brings the newest line into view; a host without a view does nothing.
    virtual void ScrollStatus() = 0;

    // Removes every line (a clock sync that cannot open the port starts the list anew).
    virtual void ClearStatus() = 0;
};

} // namespace lmrk::link
