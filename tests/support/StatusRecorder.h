#pragma once

#include "link/StatusList.h"

#include <QStringList>

// A status list that only records, for tests of the link on its own.
class StatusRecorder : public lmrk::link::StatusList
{
public:
    void AddStatus(const QString &line) override { lines << line; }
    void ScrollStatus() override {}
    void ClearStatus() override { lines.clear(); }

    QStringList lines;
};
