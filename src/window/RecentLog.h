#pragma once

#include <QStringList>

namespace lmrk::window {

// The last lines the program logged in its own categories (lmrk.link, lmrk.exchanges,
// lmrk.archive, ...), kept in memory for Copy Diagnostics, at every level: also the
// debug lines (ports opened, commands sent, bytes received, time-outs) that the logging
// rules do not print unless asked. install() puts a Qt message handler in place that
// keeps them and hands every message the rules print on to the handler that was there
// before, so nothing is printed any more or any less. Safe to log from any thread.
namespace recentLog {

// Installs the handler once; later calls only change how many lines are kept.
void install(qsizetype lines = 200);

// The lines kept, oldest first: "category: type: message".
QStringList lines();

} // namespace recentLog

} // namespace lmrk::window
