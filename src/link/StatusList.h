#pragma once

#include <QString>

// The status list of the window, as the link and the exchanges see it.
class StatusList
{
public:
    virtual ~StatusList() = default;
    virtual void AddStatus(const QString &line) = 0;
    virtual void ScrollStatus() = 0;
    virtual void ClearStatus() = 0;
};
