#pragma once

#include <QString>
#include <optional>

namespace lmrk::cli {

class StopSignals;

// Asks `question` on the terminal (standard error) and reads one line of standard input,
// with this thread's events running so that a stop signal is heard at once. The line
// without its end (what came before the input ended, which may be nothing); nullopt when
// a stop signal came first, said as "stopped by SIGINT; " + `stopped`.
std::optional<QString> askOnTerminal(const QString &question, StopSignals &stop, const QString &stopped);

} // namespace lmrk::cli
