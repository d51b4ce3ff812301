#pragma once

#include <QString>

// The archives this process found damaged, refused until it ends, and the SQLite files
// it has checked, each checked once. Any thread may ask.
namespace lmrk::archive {

bool isRefused(const QString &where);
void refuseFromNowOn(const QString &where);
// True the first time it is asked for `path` in this process.
bool firstOpening(const QString &path);

} // namespace lmrk::archive
