#pragma once

#include "link/StatusList.h"

#include <QStringList>

// A status list that only records, for tests of the link on its own.
class StatusRecorder : public lmrk::link::StatusList
{
public:
    void ScrollStatus() override {}
    void ClearStatus() override { lines.clear(); }

    QStringList lines;

protected:
    void addStatusLine(const QString &line, lmrk::link::StatusKind) override { lines << line; }
};
